/*
 * Converts text to integers, floating point numbers and date-times, and refuses text with anything
 * left over. The plain forms call their Try forms and turn an empty answer into EConvertError.
 * Both integer widths share ParseInteger, which takes the number of bits as an argument.
 * Date-times go through ParseDateTime, which hands one TCursor by reference to ParseDate and then
 * ParseTime; both consume what they recognise, and ParseDateTime checks that the end was reached.
 * The clock is read just for dates whose year is missing or has one or two digits.
 */
#include <velora/platform/parse.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>

#include <velora/platform/clock.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/text.h>

namespace velora {
namespace {

bool IsDigit(char pCh) noexcept { return pCh >= '0' && pCh <= '9'; }

int HexValue(char pCh) noexcept {
  if (IsDigit(pCh)) return pCh - '0';
  if (pCh >= 'a' && pCh <= 'f') return pCh - 'a' + 10;
  if (pCh >= 'A' && pCh <= 'F') return pCh - 'A' + 10;
  return -1;
}

// Sign, then decimal digits or "$"/"0x" hexadecimal. Hexadecimal gives the bit pattern of a
// pInBits-bit integer ("$FFFFFFFF" is -1 as a 32-bit value), as the classic parser does;
// decimal values must fit the signed range.
std::optional<int64_t> ParseInteger(std::string_view pStText, int pInBits) {
  // Leading blanks only, as the classic conversion: "12 " is no integer.
  const std::string text = TrimLeft(pStText);
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = false;
  if (i < text.size() && text[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Nothing follows the sign or prefix: "", "-", "$" and "0x" end here instead of coming out as 0.
  if (i >= text.size()) return std::nullopt;
  // Shifting a 64-bit one by 64 places is undefined, hence the separate case for the full width.
  const uint64_t widthMask = pInBits == 64 ? ~uint64_t{0} : (uint64_t{1} << pInBits) - 1;
  uint64_t magnitude = 0;
  if (hex) {
    for (; i < text.size(); ++i) {
      const int digit = HexValue(text[i]);
      // Tested before the shift, which would push used bits out of the width: for 32 bits
      // "$123456789" is refused at its ninth digit, while leading zeros may go on freely.
      if (digit < 0 || (magnitude >> (pInBits - 4)) != 0) return std::nullopt;
      magnitude = magnitude << 4 | static_cast<uint64_t>(digit);
    }
    // Two's complement in unsigned arithmetic: "-$1" in 32 bits gives 0xFFFFFFFF here, and the
    // sign extension makes it -1.
    uint64_t pattern = (negative ? ~magnitude + 1 : magnitude) & widthMask;
    // Sign-extend the pattern of the target width.
    if (pInBits < 64 && (pattern >> (pInBits - 1)) != 0) pattern |= ~widthMask;
    return static_cast<int64_t>(pattern);
  }
  // The negative side reaches one further: for 32 bits, 2147483648 after a minus and 2147483647
  // otherwise.
  const uint64_t limit = (uint64_t{1} << (pInBits - 1)) - (negative ? 0 : 1);
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return std::nullopt;
    const auto digit = static_cast<uint64_t>(text[i] - '0');
    // Tests the next step before taking it, so that magnitude cannot overflow. With limit
    // 2147483647 and 214748364 read so far, a 7 passes, as (limit - 7) / 10 is 214748364; an 8
    // gives 214748363 and is refused.
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  // Negated while still unsigned, because the magnitude of the lowest 64-bit value, 2^63, has no
  // positive int64_t.
  return negative ? static_cast<int64_t>(~magnitude + 1) : static_cast<int64_t>(magnitude);
}

[[noreturn]] void ThrowNotInteger(std::string_view pStText) {
  throw EConvertError("'" + std::string(pStText) + "' no es un valor entero válido");
}

// ---- Dates ----

struct TCursor {
  // A view: the text it points into must outlive the cursor, as ParseDateTime's trimmed copy does.
  std::string_view FText;
  std::size_t FPos = 0;

  bool AtEnd() const noexcept { return FPos >= FText.size(); }
  bool Take(std::string_view pStToken) noexcept {
    // An empty token is refused, since it would match anywhere without moving the cursor. A failed
    // match leaves FPos alone.
    if (pStToken.empty() || FText.substr(FPos, pStToken.size()) != pStToken) return false;
    FPos += pStToken.size();
    return true;
  }
  bool TakeText(std::string_view pStToken) noexcept {
    if (pStToken.empty() || !SameText(FText.substr(FPos, pStToken.size()), pStToken)) return false;
    FPos += pStToken.size();
    return true;
  }
  void SkipBlanks() noexcept {
    while (!AtEnd() && static_cast<unsigned char>(FText[FPos]) <= 32) ++FPos;
  }
  // Up to pInMaxDigits decimal digits; false when there are none or too many.
  bool Number(int pInMaxDigits, int& pInValue, int& pInDigits) noexcept {
    pInValue = 0;
    pInDigits = 0;
    while (!AtEnd() && IsDigit(FText[FPos])) {
      // Fails with the first pInMaxDigits digits already consumed, so the caller cannot simply go
      // on from the same cursor.
      if (++pInDigits > pInMaxDigits) return false;
      pInValue = pInValue * 10 + (FText[FPos++] - '0');
    }
    return pInDigits > 0;
  }
};

// Years written with one or two digits fall within 50 years of the current year.
int WindowYear(int pInYear, int pInCurrentYear) noexcept {
  // The window runs from base to base + 99. With 2024 as the current year base is 1974: 80 gives
  // 1980, 74 gives 1974, and 73 gives 1973, which lies below base and becomes 2073.
  const int base = pInCurrentYear - 50;
  int year = base - base % 100 + pInYear;
  if (year < base) year += 100;
  return year;
}

bool ParseDate(TCursor& pCursor, const TFormatSettings& pSettings, TDateTime& pDtResult) {
  int values[3] = {};
  int digits[3] = {};
  int count = 0;
  // The third number may be missing: "5/3" leaves count at 2. With "/" as separator "14:07" stops
  // at count 1 and is refused, which sends ParseDateTime on to read a time alone.
  while (count < 3) {
    if (!pCursor.Number(4, values[count], digits[count])) return false;
    ++count;
    if (count == 3 || !pCursor.Take(pSettings.DateSeparator)) break;
    // A trailing separator ("5/3/") is allowed, as in the classic parser.
    if (pCursor.AtEnd() || !IsDigit(pCursor.FText[pCursor.FPos])) break;
  }
  if (count < 2) return false;
  int year = 0;
  int month = 0;
  int day = 0;
  int yearDigits = 4;
  switch (pSettings.DateOrder) {
    case TDateOrder::DMY:
      day = values[0];
      month = values[1];
      year = values[2];
      yearDigits = digits[2];
      break;
    case TDateOrder::MDY:
      month = values[0];
      day = values[1];
      year = values[2];
      yearDigits = digits[2];
      break;
    case TDateOrder::YMD:
      // Of two numbers the missing one is the year, so month and day each move up one place.
      if (count == 2) {
        month = values[0];
        day = values[1];
      } else {
        year = values[0];
        month = values[1];
        day = values[2];
        yearDigits = digits[0];
      }
      break;
  }
  // The digits as written decide, not the value: "24" goes through the window, while "0024" is
  // passed on as year 24.
  if (count == 2 || yearDigits <= 2) {
    const int currentYear = DecodeDate(Now()).Year;
    year = count == 2 ? currentYear : WindowYear(year, currentYear);
  }
  return TryEncodeDate(year, month, day, pDtResult);
}

// h:n[:s[.zzz]] with an optional am/pm marker; a lone hour needs the marker ("2 pm").
bool ParseTime(TCursor& pCursor, const TFormatSettings& pSettings, TDateTime& pDtResult) {
  int parts[3] = {};
  int count = 0;
  int digits = 0;
  int milliSecond = 0;
  while (count < 3) {
    if (!pCursor.Number(2, parts[count], digits)) return false;
    ++count;
    // A separator taken here demands another number, so "14:07:" fails, unlike a date's trailing
    // separator.
    if (count == 3 || !pCursor.Take(pSettings.TimeSeparator)) break;
  }
  if (count == 3 && (pCursor.Take(pSettings.DecimalSeparator) || pCursor.Take("."))) {
    int fraction = 0;
    if (!pCursor.Number(3, fraction, digits)) return false;
    // Scaled by the digits written: "5" is 500 ms, "05" is 50 and "005" is 5. A fourth digit makes
    // Number fail.
    milliSecond = fraction * (digits == 1 ? 100 : digits == 2 ? 10 : 1);
  }
  pCursor.SkipBlanks();
  int hour = parts[0];
  const bool am = pCursor.TakeText(pSettings.TimeAMString) || pCursor.TakeText("am");
  const bool pm = !am && (pCursor.TakeText(pSettings.TimePMString) || pCursor.TakeText("pm"));
  if (am || pm) {
    if (hour < 1 || hour > 12) return false;
    // The remainder turns 12 into 0 first: 12 am is hour 0, 12 pm is 12 and 2 pm is 14.
    hour = hour % 12 + (pm ? 12 : 0);
  } else if (count == 1) {
    return false;
  }
  return TryEncodeTime(hour, parts[1], parts[2], milliSecond, pDtResult);
}

std::optional<TDateTime> ParseDateTime(std::string_view pStText, const TFormatSettings& pSettings) {
  const std::string text = Trim(pStText);
  if (text.empty()) return std::nullopt;
  TCursor cursor{text};
  TDateTime date;
  TDateTime time;
  // A failed ParseDate may have moved the cursor, so the time alone starts from a fresh one. Once
  // a date has been read there is no way back: a bad remainder refuses the whole text.
  if (ParseDate(cursor, pSettings, date)) {
    cursor.SkipBlanks();
    if (cursor.AtEnd()) return date;
    if (!ParseTime(cursor, pSettings, time)) return std::nullopt;
    cursor.SkipBlanks();
    return cursor.AtEnd() ? std::optional(CombineDateTime(date, time)) : std::nullopt;
  }
  // A time alone, on day zero.
  cursor = TCursor{text};
  if (!ParseTime(cursor, pSettings, time)) return std::nullopt;
  cursor.SkipBlanks();
  return cursor.AtEnd() ? std::optional(time) : std::nullopt;
}

}  // namespace

std::optional<int64_t> TryStrToInt64(std::string_view pStText) noexcept {
  return ParseInteger(pStText, 64);
}

int64_t StrToInt64(std::string_view pStText) {
  const std::optional<int64_t> value = TryStrToInt64(pStText);
  if (!value) ThrowNotInteger(pStText);
  return *value;
}

std::optional<int32_t> TryStrToInt(std::string_view pStText) noexcept {
  const std::optional<int64_t> value = ParseInteger(pStText, 32);
  if (!value) return std::nullopt;
  // Loses nothing: ParseInteger has already held the value to 32 bits and extended its sign.
  return static_cast<int32_t>(*value);
}

int32_t StrToInt(std::string_view pStText) {
  const std::optional<int32_t> value = TryStrToInt(pStText);
  if (!value) ThrowNotInteger(pStText);
  return *value;
}

std::optional<int64_t> TryWholeNumber(std::string_view pStText, int64_t pInMax) noexcept {
  // Without this test an empty text would skip the loop and come out as 0.
  if (pStText.empty() || pInMax < 0) return std::nullopt;
  int64_t value = 0;
  for (const char ch : pStText) {
    if (!IsDigit(ch)) return std::nullopt;
    const int digit = ch - '0';
    if (value > (pInMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<long double> TryStrToFloat(std::string_view pStText,
                                         const TFormatSettings& pSettings) noexcept {
  // Rewritten into the locale-free form that from_chars reads.
  const std::string text = Trim(pStText);
  std::string plain;
  plain.reserve(text.size());
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int mantissaDigits = 0;
  // Decimal exponent of the first significant digit (give or take one), to tell an overflow from
  // an underflow.
  long long magnitude = 0;
  bool significant = false;
  bool point = false;
  // Digits written after the point, to move it into the exponent.
  long long decimals = 0;
  const std::string& separator = pSettings.DecimalSeparator;
  while (i < text.size()) {
    if (IsDigit(text[i])) {
      ++mantissaDigits;
      significant = significant || text[i] != '0';
      if (significant && !point) ++magnitude;
      if (!significant && point) --magnitude;
      if (point) ++decimals;
      plain += text[i++];
    } else if (!point && !separator.empty() && text.compare(i, separator.size(), separator) == 0) {
      point = true;
      plain += '.';
      i += separator.size();
    } else {
      break;
    }
  }
  // Also refuses a lone separator and words such as "inf" and "nan", which from_chars would
  // accept.
  if (mantissaDigits == 0) return std::nullopt;
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    plain += 'e';
    ++i;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      negativeExponent = text[i] == '-';
      plain += text[i++];
    }
    const std::size_t exponentStart = i;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      plain += text[i];
      // Capped so that a long run of exponent digits cannot overflow; plain keeps them all for
      // from_chars.
      exponent = std::min(exponent * 10 + (text[i] - '0'), 1'000'000'000'000LL);
    }
    if (i == exponentStart) return std::nullopt;
    if (negativeExponent) exponent = -exponent;
    magnitude += exponent;
  }
  // Catches a second separator or a grouping mark: with a comma separator "1.234,5" stops at the
  // point.
  if (i != text.size()) return std::nullopt;
  long double value = 0;
  const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  // Comes before the look at error, because from_chars reports the end of the matched text for an
  // out-of-range value too.
  if (end != plain.data() + plain.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    // Too large is no number. Below the normal range from_chars of the standard library refuses
    // even the values the format still holds with fewer digits ("1E-4940"); strtold reads them,
    // and too small for the format reads as zero. The text is given without a point, so that
    // the process locale's decimal separator does not matter.
    if (magnitude > 0) return std::nullopt;
    std::string digits;
    for (const char ch : plain) {
      if (ch == 'e') break;
      if (ch != '.') digits += ch;
    }
    // Dropping the point multiplies by ten for each decimal, which the exponent takes back:
    // "1,5E-4940" becomes "15e-4941".
    digits += 'e' + std::to_string(exponent - decimals);
    value = std::strtold(digits.c_str(), nullptr);
  } else if (error != std::errc{}) {
    return std::nullopt;
  }
  // The sign was kept out of plain, as from_chars takes no leading '+'. "-0" gives negative zero.
  return negative ? -value : value;
}

long double StrToFloat(std::string_view pStText, const TFormatSettings& pSettings) {
  const std::optional<long double> value = TryStrToFloat(pStText, pSettings);
  if (!value) throw EConvertError("'" + std::string(pStText) + "' no es un valor numérico válido");
  return *value;
}

std::optional<TDateTime> TryStrToDateTime(std::string_view pStText,
                                          const TFormatSettings& pSettings) noexcept {
  return ParseDateTime(pStText, pSettings);
}

TDateTime StrToDateTime(std::string_view pStText, const TFormatSettings& pSettings) {
  const std::optional<TDateTime> value = TryStrToDateTime(pStText, pSettings);
  if (!value) throw EConvertError("'" + std::string(pStText) + "' no es una fecha válida");
  return *value;
}

}  // namespace velora

#include <velora/platform/number_format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace velora {
namespace {

// Significant digits the formatter considers, as the classic one does for extended values;
// further digits are written as 0.
constexpr int kMaxSignificant = 18;
constexpr int kGeneralDigits = 15;

constexpr std::array<uint64_t, 20> kPow10 = [] {
  std::array<uint64_t, 20> result{};
  uint64_t value = 1;
  for (auto& item : result) {
    item = value;
    value *= 10;  // wraps after 10^19, never stored
  }
  return result;
}();

// The digits the formatter rounds: the shortest decimal form that reads back as the magnitude,
// FDigits * 10^FPosition in at most 18 digits, FExponent10 the power of ten of the first one.
// Halves are decided on these digits, so 2.675 rounds to 2.68 as written and not as the binary
// neighbour just below the half. A value that is exactly a double is read at double precision
// (at most 17 digits; the values of fields and variants), any other at extended precision, whose
// up to 21 digits are first rounded to 18, halves away from zero.
struct TShortest {
  uint64_t FDigits = 0;
  int FPosition = 0;
  int FExponent10 = 0;
};

TShortest Shortest(long double pExAbs) noexcept {
  char buffer[48];
  const bool isDouble = pExAbs <= std::numeric_limits<double>::max() &&
                        static_cast<long double>(static_cast<double>(pExAbs)) == pExAbs;
  const std::to_chars_result written =
      isDouble
          ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(pExAbs),
                          std::chars_format::scientific)
          : std::to_chars(buffer, buffer + sizeof buffer, pExAbs, std::chars_format::scientific);
  // "d.ddde+XX": the first 18 digits, the (at most 3) further ones, then the exponent.
  TShortest result;
  int count = 0;
  uint64_t rest = 0;
  int restCount = 0;
  const char* cursor = buffer;
  for (; cursor < written.ptr && *cursor != 'e'; ++cursor) {
    if (*cursor == '.') continue;
    const auto digit = static_cast<unsigned>(*cursor - '0');
    if (count < kMaxSignificant) {
      result.FDigits = result.FDigits * 10 + digit;
      ++count;
    } else {
      rest = rest * 10 + digit;
      ++restCount;
    }
  }
  if (cursor + 1 < written.ptr && cursor[1] == '+') ++cursor;
  std::from_chars(cursor + 1, written.ptr, result.FExponent10);
  if (restCount > 0 && rest >= kPow10[restCount] - rest) {
    // 18 nines carry into a 1 and 18 zeros, written one place further up.
    if (++result.FDigits == kPow10[kMaxSignificant]) {
      result.FDigits /= 10;
      ++result.FExponent10;
    }
  }
  result.FPosition = result.FExponent10 + 1 - count;
  return result;
}

// A rounded magnitude: FDigits * 10^FPosition.
struct TDecimal {
  uint64_t FDigits = 0;
  int FPosition = 0;
};

// The digits rounded at the decimal position pInPosition (-2 for hundredths), halves away from
// zero; digits that stop before that position come back as they are.
TDecimal RoundAt(const TShortest& pShortest, int pInPosition) noexcept {
  if (pInPosition <= pShortest.FPosition) return {pShortest.FDigits, pShortest.FPosition};
  const int dropped = pInPosition - pShortest.FPosition;
  // Below a tenth of the unit even the first digit cannot make a half.
  if (dropped > pShortest.FExponent10 + 1 - pShortest.FPosition) return {0, pInPosition};
  const uint64_t unit = kPow10[dropped];
  const uint64_t kept = pShortest.FDigits / unit;
  const uint64_t rest = pShortest.FDigits % unit;
  return {rest >= unit - rest ? kept + 1 : kept, pInPosition};
}

// Rounded at pInDecimals decimals (the digits stop at the 18th significant one anyway).
TDecimal RoundFixed(const TShortest& pShortest, int pInDecimals) noexcept {
  return RoundAt(pShortest, -pInDecimals);
}

// Rounded to exactly pInDigits significant digits (1..18), padded with zeros when the shortest
// form has fewer.
TDecimal RoundSignificant(const TShortest& pShortest, int pInDigits) noexcept {
  const int position = pShortest.FExponent10 + 1 - pInDigits;
  TDecimal result = RoundAt(pShortest, position);
  if (result.FPosition > position) {
    result.FDigits *= kPow10[result.FPosition - position];
    result.FPosition = position;
  } else if (result.FDigits == kPow10[pInDigits]) {
    result.FDigits /= 10;
    ++result.FPosition;
  }
  return result;
}

// Decimal digits of a rounded value, most significant first; positions outside them are 0.
class TDigits {
 public:
  explicit TDigits(const TDecimal& pDecimal) noexcept : FPosition(pDecimal.FPosition) {
    if (pDecimal.FDigits == 0) return;
    FCount =
        static_cast<int>(std::to_chars(FText, FText + sizeof FText, pDecimal.FDigits).ptr - FText);
    FLowest = FPosition;
    for (int i = FCount - 1; i > 0 && FText[i] == '0'; --i) ++FLowest;
  }
  bool IsZero() const noexcept { return FCount == 0; }
  // Digits before the decimal point (0 for a value below 1).
  int IntegerCount() const noexcept { return FCount == 0 ? 0 : std::max(FCount + FPosition, 0); }
  // Decimals up to the last non-zero one.
  int SignificantDecimals() const noexcept { return FCount == 0 ? 0 : std::max(-FLowest, 0); }
  char At(int pInPosition) const noexcept {
    const int index = FCount - 1 - (pInPosition - FPosition);
    return index >= 0 && index < FCount && pInPosition >= FPosition ? FText[index] : '0';
  }
  int Count() const noexcept { return FCount; }
  int Position() const noexcept { return FPosition; }
  const char* Text() const noexcept { return FText; }

 private:
  char FText[24] = {};
  int FCount = 0;
  int FPosition = 0;
  int FLowest = 0;
};

void AppendUnsigned(std::string& pStOut, uint64_t pValue, int pInMinDigits = 1) {
  char buffer[24];
  const int count =
      static_cast<int>(std::to_chars(buffer, buffer + sizeof buffer, pValue).ptr - buffer);
  if (count < pInMinDigits) pStOut.append(static_cast<std::size_t>(pInMinDigits - count), '0');
  pStOut.append(buffer, static_cast<std::size_t>(count));
}

std::string GeneralForm(long double pExValue, const TFormatSettings& pSettings) {
  if (std::isnan(pExValue)) return "NAN";
  if (std::isinf(pExValue)) return pExValue > 0 ? "INF" : "-INF";
  std::string result;
  if (pExValue == 0) return "0";
  if (pExValue < 0) result += '-';
  const TDigits digits(RoundSignificant(Shortest(std::fabs(pExValue)), kGeneralDigits));
  // Digits without trailing zeros.
  int count = digits.Count();
  while (count > 1 && digits.Text()[count - 1] == '0') --count;
  const int exponent10 = digits.Count() - 1 + digits.Position();
  if (exponent10 >= kGeneralDigits || exponent10 < -4) {
    result += digits.Text()[0];
    if (count > 1) {
      result += pSettings.DecimalSeparator;
      result.append(digits.Text() + 1, static_cast<std::size_t>(count - 1));
    }
    result += 'E';
    if (exponent10 < 0) result += '-';
    AppendUnsigned(result, static_cast<uint64_t>(std::abs(exponent10)));
    return result;
  }
  if (exponent10 < 0) {
    result += '0';
    result += pSettings.DecimalSeparator;
    result.append(static_cast<std::size_t>(-exponent10 - 1), '0');
    result.append(digits.Text(), static_cast<std::size_t>(count));
    return result;
  }
  for (int position = exponent10; position >= 0; --position) result += digits.At(position);
  if (count > exponent10 + 1) {
    result += pSettings.DecimalSeparator;
    result.append(digits.Text() + exponent10 + 1, static_cast<std::size_t>(count - exponent10 - 1));
  }
  return result;
}

// ---- Patterns ----

enum class TOpKind : uint8_t { Literal, IntDigit, Point, DecDigit, Exponent };

struct TOp {
  TOpKind FKind;
  uint32_t FStart;   // literal: offset in the section's text pool; digits: placeholder index
  uint32_t FLength;  // literal: length
};

struct TSection {
  std::vector<TOp> FOps;
  std::string FLiterals;
  int FIntCount = 0;  // integer placeholders
  int FMinInt = 0;    // integer digits always written (from the first '0' on)
  int FDecCount = 0;  // decimal placeholders
  int FMinDec = 0;    // decimals always written (up to the last '0')
  bool FGrouping = false;
  bool FEmpty = true;
  bool FExponent = false;
  char FExponentChar = 'E';
  bool FExponentPlus = false;
  int FExponentDigits = 0;
};

struct TPattern {
  std::array<TSection, 3> FSections;
  int FCount = 0;
};

void AddLiteral(TSection& pSection, std::string_view pStText) {
  if (pStText.empty()) return;
  const auto start = static_cast<uint32_t>(pSection.FLiterals.size());
  pSection.FLiterals.append(pStText);
  if (!pSection.FOps.empty() && pSection.FOps.back().FKind == TOpKind::Literal &&
      pSection.FOps.back().FStart + pSection.FOps.back().FLength == start) {
    pSection.FOps.back().FLength += static_cast<uint32_t>(pStText.size());
  } else {
    pSection.FOps.push_back({TOpKind::Literal, start, static_cast<uint32_t>(pStText.size())});
  }
}

// Index just past the quoted text that starts at pInStart; an unclosed quote runs to the end.
std::size_t QuoteEnd(std::string_view pStText, std::size_t pInStart) noexcept {
  const std::size_t close = pStText.find(pStText[pInStart], pInStart + 1);
  return close == std::string_view::npos ? pStText.size() : close + 1;
}

void CompileSection(std::string_view pStText, TSection& pSection) {
  pSection.FEmpty = pStText.empty();
  bool point = false;
  int firstZero = -1;
  for (std::size_t i = 0; i < pStText.size();) {
    const char ch = pStText[i];
    if (ch == '\'' || ch == '"') {
      const std::size_t close = pStText.find(ch, i + 1);
      const std::size_t innerEnd = close == std::string_view::npos ? pStText.size() : close;
      AddLiteral(pSection, pStText.substr(i + 1, innerEnd - i - 1));
      i = close == std::string_view::npos ? pStText.size() : close + 1;
      continue;
    }
    if (!pSection.FExponent) {
      if (ch == '0' || ch == '#') {
        if (point) {
          ++pSection.FDecCount;
          if (ch == '0') pSection.FMinDec = pSection.FDecCount;
          pSection.FOps.push_back(
              {TOpKind::DecDigit, static_cast<uint32_t>(pSection.FDecCount), 0});
        } else {
          if (ch == '0' && firstZero < 0) firstZero = pSection.FIntCount;
          pSection.FOps.push_back(
              {TOpKind::IntDigit, static_cast<uint32_t>(pSection.FIntCount), 0});
          ++pSection.FIntCount;
        }
        ++i;
        continue;
      }
      if (ch == '.') {
        // Only the first point is the decimal separator; later ones are ignored.
        if (!point) pSection.FOps.push_back({TOpKind::Point, 0, 0});
        point = true;
        ++i;
        continue;
      }
      if (ch == ',') {
        if (!point) pSection.FGrouping = true;
        ++i;
        continue;
      }
      if ((ch == 'E' || ch == 'e') && i + 1 < pStText.size() &&
          (pStText[i + 1] == '+' || pStText[i + 1] == '-')) {
        pSection.FExponent = true;
        pSection.FExponentChar = ch;
        pSection.FExponentPlus = pStText[i + 1] == '+';
        i += 2;
        while (i < pStText.size() && pStText[i] == '0') {
          ++pSection.FExponentDigits;
          ++i;
        }
        pSection.FOps.push_back({TOpKind::Exponent, 0, 0});
        continue;
      }
    }
    AddLiteral(pSection, pStText.substr(i, 1));
    ++i;
  }
  pSection.FMinInt = firstZero < 0 ? 0 : pSection.FIntCount - firstZero;
}

void CompilePattern(std::string_view pStPattern, TPattern& pPattern) {
  pPattern = TPattern{};
  std::size_t start = 0;
  std::size_t i = 0;
  while (pPattern.FCount < 3) {
    while (i < pStPattern.size() && pStPattern[i] != ';') {
      i = pStPattern[i] == '\'' || pStPattern[i] == '"' ? QuoteEnd(pStPattern, i) : i + 1;
    }
    CompileSection(pStPattern.substr(start, i - start), pPattern.FSections[pPattern.FCount++]);
    if (i >= pStPattern.size()) break;
    start = ++i;  // sections after the third are ignored
  }
}

// Compiled patterns of this thread, the most recent few.
const TPattern& CompiledPattern(std::string_view pStPattern) {
  struct TEntry {
    std::string FText;
    TPattern FPattern;
    bool FUsed = false;
  };
  // One thread-local object, so that a call looks the thread's storage up once.
  struct TCache {
    std::array<TEntry, 4> FEntries;
    std::size_t FNext = 0;
  };
  thread_local TCache tCache;
  for (TEntry& entry : tCache.FEntries) {
    if (entry.FUsed && entry.FText == pStPattern) return entry.FPattern;
  }
  TEntry& entry = tCache.FEntries[tCache.FNext];
  tCache.FNext = (tCache.FNext + 1) % tCache.FEntries.size();
  entry.FUsed = false;  // stays unusable if compiling throws
  entry.FText.assign(pStPattern);
  CompilePattern(pStPattern, entry.FPattern);
  entry.FUsed = true;
  return entry.FPattern;
}

void WriteSection(const TSection& pSection, const TDigits& pDigits, int pInExponent, bool pBoMinus,
                  const TFormatSettings& pSettings, std::string& pStOut) {
  const int intDigits = pDigits.IntegerCount();
  const int decimals =
      std::min(pSection.FDecCount, std::max(pSection.FMinDec, pDigits.SignificantDecimals()));
  const std::string& thousands = pSettings.ThousandSeparator;
  if (pBoMinus) pStOut += '-';
  bool leadingDone = false;
  auto writeDigit = [&](int pInPosition, char pChDigit) {
    pStOut += pChDigit;
    if (pSection.FGrouping && pInPosition > 0 && pInPosition % 3 == 0) pStOut += thousands;
  };
  // Integer digits beyond the placeholders go where the first placeholder is.
  auto writeLeading = [&] {
    for (int position = intDigits - 1; position >= pSection.FIntCount; --position) {
      writeDigit(position, pDigits.At(position));
    }
    leadingDone = true;
  };
  for (const TOp& op : pSection.FOps) {
    switch (op.FKind) {
      case TOpKind::Literal: pStOut.append(pSection.FLiterals, op.FStart, op.FLength); break;
      case TOpKind::IntDigit: {
        if (!leadingDone) writeLeading();
        const int position = pSection.FIntCount - 1 - static_cast<int>(op.FStart);
        if (position < intDigits) {
          writeDigit(position, pDigits.At(position));
        } else if (position < pSection.FMinInt) {
          writeDigit(position, '0');
        }
        break;
      }
      case TOpKind::Point:
        if (!leadingDone) writeLeading();
        if (decimals > 0) pStOut += pSettings.DecimalSeparator;
        break;
      case TOpKind::DecDigit:
        if (static_cast<int>(op.FStart) <= decimals)
          pStOut += pDigits.At(-static_cast<int>(op.FStart));
        break;
      case TOpKind::Exponent:
        pStOut += pSection.FExponentChar;
        if (pInExponent < 0) {
          pStOut += '-';
        } else if (pSection.FExponentPlus) {
          pStOut += '+';
        }
        AppendUnsigned(pStOut, static_cast<uint64_t>(std::abs(pInExponent)),
                       pSection.FExponentDigits);
        break;
    }
  }
}

// The value (not zero) rounded for a section: fixed, or as mantissa and exponent.
TDecimal RoundForSection(const TSection& pSection, const TShortest& pShortest, int& pInExponent) {
  pInExponent = 0;
  if (!pSection.FExponent) return RoundFixed(pShortest, pSection.FDecCount);
  const int significant = std::clamp(pSection.FIntCount + pSection.FDecCount, 1, kMaxSignificant);
  TDecimal decimal = RoundSignificant(pShortest, significant);
  const int exponent10 = significant - 1 + decimal.FPosition;
  pInExponent = exponent10 - (std::max(pSection.FIntCount, 1) - 1);
  decimal.FPosition -= pInExponent;
  return decimal;
}

}  // namespace

std::string FormatFloat(std::string_view pStPattern, long double pExValue,
                        const TFormatSettings& pSettings) {
  if (std::isnan(pExValue)) return "NAN";
  if (std::isinf(pExValue)) return pExValue > 0 ? "INF" : "-INF";
  if (pStPattern.empty()) return GeneralForm(pExValue, pSettings);
  const TPattern& pattern = CompiledPattern(pStPattern);
  const TSection* section = &pattern.FSections[0];
  bool minus = pExValue < 0;
  // The negative section supplies its own sign text; an empty one falls back to the first.
  if (minus && pattern.FCount >= 2 && !pattern.FSections[1].FEmpty) {
    section = &pattern.FSections[1];
    minus = false;
  }
  if (section->FEmpty) return GeneralForm(pExValue, pSettings);
  TDecimal decimal;
  int exponent = 0;
  if (pExValue != 0) {
    decimal = RoundForSection(*section, Shortest(std::fabs(pExValue)), exponent);
  }
  if (decimal.FDigits == 0) {
    // Zero after rounding: the zero section, else the first; never a minus sign.
    minus = false;
    exponent = 0;
    decimal = {};
    section = pattern.FCount >= 3 && !pattern.FSections[2].FEmpty ? &pattern.FSections[2]
                                                                  : &pattern.FSections[0];
    if (section->FEmpty) return "0";
  }
  // Written straight into the result: short results fit its own small buffer and cost no
  // allocation, and no thread-local buffer has to be looked up (a call each in a shared library).
  std::string result;
  WriteSection(*section, TDigits(decimal), exponent, minus, pSettings, result);
  return result;
}

std::string FloatToStr(long double pExValue, const TFormatSettings& pSettings) {
  return GeneralForm(pExValue, pSettings);
}

std::string IntToStr(int64_t pInValue) {
  char buffer[24];
  const char* end = std::to_chars(buffer, buffer + sizeof buffer, pInValue).ptr;
  return std::string(buffer, static_cast<std::size_t>(end - buffer));
}

}  // namespace velora

#include "platform/number_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace velora {
namespace {

static_assert(std::numeric_limits<long double>::digits == 64,
              "the formatter decodes the 80-bit extended format");

using TUInt128 = unsigned __int128;

// Digits of the value the formatter considers; further digits are written as 0. An extended
// value carries a little over 19 decimal digits, so all 18 are real ones.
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

constexpr std::array<TUInt128, 39> kPow10Wide = [] {
  std::array<TUInt128, 39> result{};
  TUInt128 value = 1;
  for (auto& item : result) {
    item = value;
    value *= 10;
  }
  return result;
}();

// |value| = FMantissa * 2^FExponent2.
struct TBinary {
  uint64_t FMantissa = 0;
  int FExponent2 = 0;
};

TBinary Decompose(long double pExAbs) noexcept {
  unsigned char bytes[sizeof(long double)];
  std::memcpy(bytes, &pExAbs, sizeof bytes);
  uint64_t mantissa = 0;
  uint16_t signExponent = 0;
  std::memcpy(&mantissa, bytes, 8);
  std::memcpy(&signExponent, bytes + 8, 2);
  const int biased = signExponent & 0x7FFF;
  return {mantissa, (biased == 0 ? 1 : biased) - 16383 - 63};
}

// floor(log10 |value|) or one less.
int Exponent10Estimate(const TBinary& pBinary) noexcept {
  const int exponent2 = 63 - std::countl_zero(pBinary.FMantissa) + pBinary.FExponent2;
  return static_cast<int>(std::floor(exponent2 * 0.30102999566398119521));
}

// Unsigned integer of up to 17280 bits: enough for every extended value scaled by the powers of
// ten the formatter uses (the largest is 2^16384 and 5^4969 times a 64-bit mantissa).
class TBigNum {
 public:
  explicit TBigNum(uint64_t pValue) noexcept {
    FLimbs[0] = static_cast<uint32_t>(pValue);
    FLimbs[1] = static_cast<uint32_t>(pValue >> 32);
    FSize = FLimbs[1] != 0 ? 2 : (FLimbs[0] != 0 ? 1 : 0);
  }

  void MulSmall(uint32_t pFactor) noexcept {
    uint64_t carry = 0;
    for (int i = 0; i < FSize; ++i) {
      const uint64_t product = static_cast<uint64_t>(FLimbs[i]) * pFactor + carry;
      FLimbs[i] = static_cast<uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0 && FSize < kLimbs) FLimbs[FSize++] = static_cast<uint32_t>(carry);
  }

  void MulPow5(int pExponent) noexcept {
    constexpr uint32_t kPow5Of13 = 1220703125;
    for (; pExponent >= 13; pExponent -= 13) MulSmall(kPow5Of13);
    uint32_t rest = 1;
    for (; pExponent > 0; --pExponent) rest *= 5;
    MulSmall(rest);
  }

  // Bits shifted beyond the capacity are dropped; callers stay far below it.
  void ShiftLeft(int pBits) noexcept {
    if (FSize == 0 || pBits <= 0) return;
    const int limbShift = pBits / 32;
    const int bitShift = pBits % 32;
    int newSize = std::min(FSize + limbShift + 1, kLimbs);
    for (int i = newSize - 1; i >= 0; --i) {
      const int source = i - limbShift;
      uint64_t high = source >= 0 && source < FSize ? FLimbs[source] : 0;
      uint64_t low = source - 1 >= 0 && source - 1 < FSize ? FLimbs[source - 1] : 0;
      FLimbs[i] = static_cast<uint32_t>(((high << 32 | low) << bitShift) >> 32);
    }
    while (newSize > 0 && FLimbs[newSize - 1] == 0) --newSize;
    FSize = newSize;
  }

  void Add(const TBigNum& pOther) noexcept {
    uint64_t carry = 0;
    const int size = std::max(FSize, pOther.FSize);
    for (int i = 0; i < size; ++i) {
      const uint64_t sum = static_cast<uint64_t>(i < FSize ? FLimbs[i] : 0) +
                           (i < pOther.FSize ? pOther.FLimbs[i] : 0) + carry;
      FLimbs[i] = static_cast<uint32_t>(sum);
      carry = sum >> 32;
    }
    FSize = size;
    if (carry != 0 && FSize < kLimbs) FLimbs[FSize++] = static_cast<uint32_t>(carry);
  }

  void DivSmall(uint32_t pDivisor) noexcept {
    uint64_t remainder = 0;
    for (int i = FSize - 1; i >= 0; --i) {
      const uint64_t current = remainder << 32 | FLimbs[i];
      FLimbs[i] = static_cast<uint32_t>(current / pDivisor);
      remainder = current % pDivisor;
    }
    while (FSize > 0 && FLimbs[FSize - 1] == 0) --FSize;
  }

  void DivPow5(int pExponent) noexcept {
    constexpr uint32_t kPow5Of13 = 1220703125;
    for (; pExponent >= 13; pExponent -= 13) DivSmall(kPow5Of13);
    uint32_t rest = 1;
    for (; pExponent > 0; --pExponent) rest *= 5;
    DivSmall(rest);
  }

  bool Bit(int pIndex) const noexcept {
    const int limb = pIndex / 32;
    return limb < FSize && ((FLimbs[limb] >> (pIndex % 32)) & 1) != 0;
  }

  // The low 64 bits of the value shifted right by pBits.
  uint64_t Low64ShiftedRight(int pBits) const noexcept {
    uint64_t result = 0;
    for (int bit = 0; bit < 64; ++bit) {
      if (Bit(pBits + bit)) result |= uint64_t{1} << bit;
    }
    return result;
  }

 private:
  static constexpr int kLimbs = 540;
  std::array<uint32_t, kLimbs> FLimbs{};
  int FSize = 0;
};

uint64_t RoundAtExact(const TBinary& pBinary, int pInPosition) noexcept {
  const int exponent2 = pBinary.FExponent2;
  if (pInPosition <= 0) {
    // value * 10^K = mantissa * 5^K * 2^(exponent2 + K)
    const int scale = -pInPosition;
    TBigNum scaled(pBinary.FMantissa);
    scaled.MulPow5(scale);
    const int shift = -(exponent2 + scale);
    if (shift <= 0) return scaled.Low64ShiftedRight(0) << -shift;
    return scaled.Low64ShiftedRight(shift) + (scaled.Bit(shift - 1) ? 1 : 0);
  }
  // value / 10^L = N / D with N = mantissa * 2^max(e, 0) and D = 5^L * 2^(L + max(-e, 0));
  // the result is floor((2N + D) / 2D), taken as nested floor divisions.
  const int powerOfTwo = pInPosition + std::max(-exponent2, 0);
  TBigNum scaled(pBinary.FMantissa);
  scaled.ShiftLeft(std::max(exponent2, 0) + 1);
  TBigNum divisor(1);
  divisor.MulPow5(pInPosition);
  divisor.ShiftLeft(powerOfTwo);
  scaled.Add(divisor);
  scaled.DivPow5(pInPosition);
  return scaled.Low64ShiftedRight(powerOfTwo + 1);
}

// floor(|value| / 10^pInPosition + 1/2): the value rounded half away from zero at the decimal
// position pInPosition (-2 for hundredths), exactly. The caller keeps the result below 2^64.
uint64_t RoundAt(const TBinary& pBinary, int pInPosition) noexcept {
  const uint64_t mantissa = pBinary.FMantissa;
  const int exponent2 = pBinary.FExponent2;
  if (pInPosition <= 0 && pInPosition >= -19 && exponent2 < 0) {
    const TUInt128 scaled = static_cast<TUInt128>(mantissa) * kPow10[-pInPosition];
    const int shift = -exponent2;
    if (shift > 128) return 0;
    if (shift == 128) return static_cast<uint64_t>(scaled >> 127);
    return static_cast<uint64_t>(scaled >> shift) + static_cast<uint64_t>((scaled >> (shift - 1)) & 1);
  }
  if (pInPosition > 0 && pInPosition <= 38) {
    TUInt128 divisor = kPow10Wide[pInPosition];
    if (exponent2 >= 0 && exponent2 <= 63) {
      const TUInt128 value = static_cast<TUInt128>(mantissa) << exponent2;
      return static_cast<uint64_t>((value + divisor / 2) / divisor);
    }
    if (exponent2 < 0 && exponent2 > -64 && divisor < (TUInt128{1} << (127 + exponent2))) {
      divisor <<= -exponent2;
      return static_cast<uint64_t>((mantissa + divisor / 2) / divisor);
    }
  }
  return RoundAtExact(pBinary, pInPosition);
}

// A rounded magnitude: FDigits * 10^FPosition.
struct TDecimal {
  uint64_t FDigits = 0;
  int FPosition = 0;
};

// Rounded at pInDecimals decimals or at the 18th significant digit, whichever comes first.
TDecimal RoundFixed(const TBinary& pBinary, int pInDecimals) noexcept {
  int position = std::max(-pInDecimals, Exponent10Estimate(pBinary) + 1 - kMaxSignificant);
  uint64_t digits = RoundAt(pBinary, position);
  if (digits >= kPow10[kMaxSignificant]) digits = RoundAt(pBinary, ++position);
  return {digits, position};
}

// Rounded to exactly pInDigits significant digits (1..18).
TDecimal RoundSignificant(const TBinary& pBinary, int pInDigits) noexcept {
  int position = Exponent10Estimate(pBinary) + 1 - pInDigits;
  uint64_t digits = RoundAt(pBinary, position);
  if (digits >= kPow10[pInDigits]) digits = RoundAt(pBinary, ++position);
  if (digits == kPow10[pInDigits]) {
    digits /= 10;
    ++position;
  }
  return {digits, position};
}

// Decimal digits of a rounded value, most significant first; positions outside them are 0.
class TDigits {
 public:
  explicit TDigits(const TDecimal& pDecimal) noexcept : FPosition(pDecimal.FPosition) {
    if (pDecimal.FDigits == 0) return;
    FCount = static_cast<int>(std::to_chars(FText, FText + sizeof FText, pDecimal.FDigits).ptr - FText);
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
  const int count = static_cast<int>(std::to_chars(buffer, buffer + sizeof buffer, pValue).ptr - buffer);
  if (count < pInMinDigits) pStOut.append(static_cast<std::size_t>(pInMinDigits - count), '0');
  pStOut.append(buffer, static_cast<std::size_t>(count));
}

std::string GeneralForm(long double pExValue, const TFormatSettings& pSettings) {
  if (std::isnan(pExValue)) return "NAN";
  if (std::isinf(pExValue)) return pExValue > 0 ? "INF" : "-INF";
  std::string result;
  if (pExValue == 0) return "0";
  if (pExValue < 0) result += '-';
  const TDigits digits(RoundSignificant(Decompose(std::fabs(pExValue)), kGeneralDigits));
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
          pSection.FOps.push_back({TOpKind::DecDigit, static_cast<uint32_t>(pSection.FDecCount), 0});
        } else {
          if (ch == '0' && firstZero < 0) firstZero = pSection.FIntCount;
          pSection.FOps.push_back({TOpKind::IntDigit, static_cast<uint32_t>(pSection.FIntCount), 0});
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
  thread_local std::array<TEntry, 4> tCache;
  thread_local std::size_t tNext = 0;
  for (TEntry& entry : tCache) {
    if (entry.FUsed && entry.FText == pStPattern) return entry.FPattern;
  }
  TEntry& entry = tCache[tNext];
  tNext = (tNext + 1) % tCache.size();
  entry.FUsed = false;  // stays unusable if compiling throws
  entry.FText.assign(pStPattern);
  CompilePattern(pStPattern, entry.FPattern);
  entry.FUsed = true;
  return entry.FPattern;
}

void WriteSection(const TSection& pSection, const TDigits& pDigits, int pInExponent, bool pBoMinus,
                  const TFormatSettings& pSettings, std::string& pStOut) {
  const int intDigits = pDigits.IntegerCount();
  const int decimals = std::min(pSection.FDecCount, std::max(pSection.FMinDec, pDigits.SignificantDecimals()));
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
      case TOpKind::Literal:
        pStOut.append(pSection.FLiterals, op.FStart, op.FLength);
        break;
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
        if (static_cast<int>(op.FStart) <= decimals) pStOut += pDigits.At(-static_cast<int>(op.FStart));
        break;
      case TOpKind::Exponent:
        pStOut += pSection.FExponentChar;
        if (pInExponent < 0) {
          pStOut += '-';
        } else if (pSection.FExponentPlus) {
          pStOut += '+';
        }
        AppendUnsigned(pStOut, static_cast<uint64_t>(std::abs(pInExponent)), pSection.FExponentDigits);
        break;
    }
  }
}

// The value (not zero) rounded for a section: fixed, or as mantissa and exponent.
TDecimal RoundForSection(const TSection& pSection, const TBinary& pBinary, int& pInExponent) {
  pInExponent = 0;
  if (!pSection.FExponent) return RoundFixed(pBinary, pSection.FDecCount);
  const int significant = std::clamp(pSection.FIntCount + pSection.FDecCount, 1, kMaxSignificant);
  TDecimal decimal = RoundSignificant(pBinary, significant);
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
    decimal = RoundForSection(*section, Decompose(std::fabs(pExValue)), exponent);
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
  // Written into a buffer of this thread so that short results cost no allocation beyond the
  // returned string's own (none for the small-string size).
  thread_local std::string tBuffer;
  tBuffer.clear();
  WriteSection(*section, TDigits(decimal), exponent, minus, pSettings, tBuffer);
  std::string result(tBuffer);
  if (tBuffer.capacity() > 65536) std::string().swap(tBuffer);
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

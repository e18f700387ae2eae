// Drives the number formatter with arbitrary patterns and values. The input is one mode byte,
// the value (8 bytes of a double, or with the mode's low bit set 10 bytes of an extended value,
// any bit pattern) and the pattern as the rest, repeated when the mode asks (Amplified). Every
// value is formatted with the pattern and in the general form, under the invariant settings,
// settings with a comma for decimals and a point for thousands, and multi-byte separators.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include <velora/platform/number_format.h>
#include <velora/platform/parse.h>

namespace {

using velora::TFormatSettings;
using velora::fuzz::Check;

// A pattern of digit placeholders, points and commas, optionally ending in an exponent: its
// result must read back as the value, rounded at the pattern's decimals or, with an exponent, to
// the pattern's number of digits.
struct TPlainPattern {
  bool FPlain = false;
  bool FExponent = false;
  bool FZero = false;  // a '0' placeholder, so that zero is written as a digit
  int FDecimals = 0;
  int FDigits = 0;
};

TPlainPattern ReadPlainPattern(std::string_view pStPattern) {
  TPlainPattern result;
  bool point = false;
  std::size_t i = 0;
  for (; i < pStPattern.size(); ++i) {
    const char ch = pStPattern[i];
    if (ch == '0' || ch == '#') {
      ++result.FDigits;
      result.FZero = result.FZero || ch == '0';
      if (point) ++result.FDecimals;
    } else if (ch == '.') {
      point = true;
    } else if (ch != ',') {
      break;
    }
  }
  if (result.FDigits == 0) return result;
  if (i < pStPattern.size()) {
    if (i + 1 >= pStPattern.size() || (pStPattern[i] != 'E' && pStPattern[i] != 'e') ||
        (pStPattern[i + 1] != '+' && pStPattern[i + 1] != '-')) {
      return result;
    }
    i = pStPattern.find_first_not_of('0', i + 2);
    if (i != std::string_view::npos) return result;
    result.FExponent = true;
  }
  result.FPlain = true;
  return result;
}

std::string WithoutThousands(std::string_view pStText, const TFormatSettings& pSettings) {
  std::string result;
  const std::string& thousands = pSettings.ThousandSeparator;
  for (std::size_t i = 0; i < pStText.size();) {
    if (pStText.compare(i, thousands.size(), thousands) == 0) {
      i += thousands.size();
    } else {
      result += pStText[i++];
    }
  }
  return result;
}

// The least step of the format the value is exact in.
long double DenormMinOf(long double pExValue) {
  const bool isDouble = std::fabs(pExValue) <= std::numeric_limits<double>::max() &&
                        static_cast<long double>(static_cast<double>(pExValue)) == pExValue;
  return isDouble ? std::numeric_limits<double>::denorm_min()
                  : std::numeric_limits<long double>::denorm_min();
}

void CheckGeneralForm(long double pExValue, const TFormatSettings& pSettings) {
  const std::string text = velora::FloatToStr(pExValue, pSettings);
  Check(text == velora::FormatFloat("", pExValue, pSettings), "empty pattern is the general form",
        text);
  Check(text.size() <= 32, "general form is short", text);
  if (std::isnan(pExValue)) return Check(text == "NAN", "NaN text", text);
  if (std::isinf(pExValue))
    return Check(text == (pExValue > 0 ? "INF" : "-INF"), "infinity text", text);
  const std::optional<long double> back = velora::TryStrToFloat(text, pSettings);
  Check(back.has_value(), "general form reads back", text);
  // 15 significant digits, then the nearest value of the format; a value that is exactly a
  // double is written from its double form, which for the smallest doubles has fewer digits.
  const long double tolerance = std::fabs(pExValue) * 1e-14L + DenormMinOf(pExValue);
  Check(std::fabs(*back - pExValue) <= tolerance, "general form keeps 15 digits", text);
}

void CheckPattern(std::string_view pStPattern, long double pExValue,
                  const TFormatSettings& pSettings) {
  const std::string text = velora::FormatFloat(pStPattern, pExValue, pSettings);
  // The result is built from the pattern's own characters, each written at most once, and the
  // digits of the value (up to 4933 before the point) with their grouping.
  const std::size_t widest = std::max(
      {pSettings.DecimalSeparator.size(), pSettings.ThousandSeparator.size(), std::size_t{1}});
  Check(text.size() <= (pStPattern.size() + 4940) * (widest + 1), "result length is bounded", text);
  // A compiled pattern taken from the cache must give the same text.
  Check(velora::FormatFloat(pStPattern, pExValue, pSettings) == text, "same result twice", text);
  if (!std::isfinite(pExValue)) return;
  const TPlainPattern plainPattern = ReadPlainPattern(pStPattern);
  if (!plainPattern.FPlain) return;
  // Rounding at the decimals asked for, or at the 18th significant digit, of the shortest form
  // (within half a unit in the last place of a double); with an exponent, to the pattern's
  // digits (at most 18).
  const long double magnitude = std::fabs(pExValue);
  const long double tolerance =
      (plainPattern.FExponent
           ? 0.5000001L * magnitude * std::pow(10.0L, 1 - std::min(plainPattern.FDigits, 18))
           : 0.5000001L * std::pow(10.0L, -plainPattern.FDecimals)) +
      magnitude * 3e-16L + DenormMinOf(pExValue);
  const std::string plain = WithoutThousands(text, pSettings);
  const std::optional<long double> back = velora::TryStrToFloat(plain, pSettings);
  if (!back) {
    // Rounded at 18 digits the largest values lie beyond the format's maximum, and only '#'
    // placeholders write no digit for a value that rounds to zero ("" or "E+0").
    Check(magnitude >= std::numeric_limits<long double>::max() * (1 - 1e-16L) ||
              (!plainPattern.FZero && magnitude <= tolerance),
          "plain pattern result reads back", text);
    return;
  }
  Check(std::fabs(*back - pExValue) <= tolerance, "plain pattern result is the rounded value",
        text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, std::size_t pSize) {
  velora::fuzz::TInputReader reader(pData, pSize);
  const auto mode = reader.Take<uint8_t>();
  const long double value =
      (mode & 1) != 0 ? reader.TakeExtended() : static_cast<long double>(reader.Take<double>());
  const std::string pattern = velora::fuzz::Amplified(mode, reader.Rest());
  static const TFormatSettings kInvariant = TFormatSettings::Invariant();
  static const TFormatSettings kComma = velora::fuzz::CommaSettings();
  static const TFormatSettings kWide = velora::fuzz::WideSettings();
  for (const TFormatSettings* settings : {&kInvariant, &kComma, &kWide}) {
    CheckGeneralForm(value, *settings);
    CheckPattern(pattern, value, *settings);
  }
  return 0;
}

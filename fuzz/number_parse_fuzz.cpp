// Drives the number parsers with arbitrary text (the whole input). Integers must agree between
// the 32- and 64-bit forms and round-trip through IntToStr; decimal integers must read the same
// as floating point; floating point values must be finite and round-trip through the general
// form and agree with the C library's reading; the plain forms must raise exactly when the Try
// forms refuse.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include <velora/platform/exceptions.h>
#include <velora/platform/number_format.h>
#include <velora/platform/parse.h>
#include <velora/platform/text.h>

namespace {

using velora::TFormatSettings;
using velora::fuzz::Check;

bool IsHexadecimal(std::string_view pStText) {
  return pStText.find_first_of("$xX") != std::string_view::npos;
}

template <typename TParse>
bool Raises(TParse pFnParse) {
  try {
    (void)pFnParse();
    return false;
  } catch (const velora::EConvertError&) {
    return true;
  }
}

void CheckIntegers(std::string_view pStText) {
  const std::optional<int64_t> wide = velora::TryStrToInt64(pStText);
  const std::optional<int32_t> narrow = velora::TryStrToInt(pStText);
  Check(Raises([&] { return velora::StrToInt64(pStText); }) == !wide,
        "StrToInt64 raises iff Try refuses");
  Check(Raises([&] { return velora::StrToInt(pStText); }) == !narrow,
        "StrToInt raises iff Try refuses");
  if (narrow) {
    Check(wide.has_value(), "a 32-bit integer is a 64-bit one", pStText);
    // Hexadecimal gives the bit pattern of the width, so compare the low 32 bits.
    Check(static_cast<int32_t>(static_cast<uint32_t>(*wide)) == *narrow, "32 and 64 bits agree",
          pStText);
    Check(velora::TryStrToInt(velora::IntToStr(*narrow)) == narrow, "32-bit round trip", pStText);
  }
  if (!wide) return;
  const std::string text = velora::IntToStr(*wide);
  Check(velora::TryStrToInt64(text) == wide, "64-bit round trip", text);
  if (IsHexadecimal(pStText)) return;
  const bool fits =
      *wide >= std::numeric_limits<int32_t>::min() && *wide <= std::numeric_limits<int32_t>::max();
  Check(narrow.has_value() == fits, "decimal fits 32 bits iff the 32-bit parse takes it", pStText);
  // Every 64-bit integer is exact in the extended format.
  const std::optional<long double> real =
      velora::TryStrToFloat(pStText, TFormatSettings::Invariant());
  Check(real.has_value() && *real == static_cast<long double>(*wide),
        "decimal integer reads as float", pStText);
}

void CheckFloat(std::string_view pStText, const TFormatSettings& pSettings) {
  const std::optional<long double> value = velora::TryStrToFloat(pStText, pSettings);
  Check(Raises([&] { return velora::StrToFloat(pStText, pSettings); }) == !value,
        "StrToFloat raises iff Try refuses", pStText);
  if (!value) return;
  Check(std::isfinite(*value), "a number read is finite", pStText);
  // The C library reads the same text, with a point for the separator, to the same nearest value
  // (the fuzzer runs in the "C" locale).
  std::string cText = velora::Trim(pStText);
  if (const std::size_t at = cText.find(pSettings.DecimalSeparator); at != std::string::npos) {
    cText.replace(at, pSettings.DecimalSeparator.size(), ".");
  }
  Check(std::strtold(cText.c_str(), nullptr) == *value, "same value as strtold", pStText);
  const std::string text = velora::FloatToStr(*value, pSettings);
  const std::optional<long double> back = velora::TryStrToFloat(text, pSettings);
  Check(back.has_value(), "general form reads back", text);
  const long double tolerance =
      std::fabs(*value) * 1e-14L + std::numeric_limits<long double>::denorm_min();
  Check(std::fabs(*back - *value) <= tolerance, "general form round trip", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, std::size_t pSize) {
  const std::string_view text(reinterpret_cast<const char*>(pData), pSize);
  static const TFormatSettings kInvariant = TFormatSettings::Invariant();
  static const TFormatSettings kComma = velora::fuzz::CommaSettings();
  static const TFormatSettings kWide = velora::fuzz::WideSettings();
  CheckIntegers(text);
  for (const TFormatSettings* settings : {&kInvariant, &kComma, &kWide})
    CheckFloat(text, *settings);
  return 0;
}

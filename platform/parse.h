#pragma once
// Parsers from text. The Try forms answer std::nullopt for bad input and never throw; the plain
// forms raise EConvertError naming the text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <velora/platform/api.h>
#include <velora/platform/format_settings.h>
#include <velora/platform/tdatetime.h>

namespace velora {

// Strict integer: optional leading blanks, optional sign, decimal digits or "$"/"0x"
// hexadecimal; nothing else (no trailing blank: "12 " fails), and the value must fit 64 bits.
VELORA_API std::optional<int64_t> TryStrToInt64(std::string_view pStText) noexcept;
VELORA_API int64_t StrToInt64(std::string_view pStText);
// As above, limited to 32 bits.
VELORA_API std::optional<int32_t> TryStrToInt(std::string_view pStText) noexcept;
VELORA_API int32_t StrToInt(std::string_view pStText);
// A setting's whole number: decimal digits only (no sign, blank or prefix), at most pInMax.
VELORA_API std::optional<int64_t> TryWholeNumber(std::string_view pStText,
                                                 int64_t pInMax = INT64_MAX) noexcept;

// Floating point with the settings' decimal separator: optional blanks around, sign, digits,
// one decimal separator, optional exponent ("1,5E3" with a comma separator). No grouping.
VELORA_API std::optional<long double> TryStrToFloat(
    std::string_view pStText, const TFormatSettings& pSettings = FormatSettings()) noexcept;
VELORA_API long double StrToFloat(std::string_view pStText,
                                  const TFormatSettings& pSettings = FormatSettings());

// Date, time or date and time in the settings' date order and separators: "5/3/2024",
// "05/03/24 14:07", "14:07:30", "5/3" (current year). Two-digit years fall in a window around
// the current year.
VELORA_API std::optional<TDateTime> TryStrToDateTime(
    std::string_view pStText, const TFormatSettings& pSettings = FormatSettings()) noexcept;
VELORA_API TDateTime StrToDateTime(std::string_view pStText,
                                   const TFormatSettings& pSettings = FormatSettings());

}  // namespace velora

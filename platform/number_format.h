#pragma once
// The number formatter.
//
// Pattern language: "0" a digit always written, "#" a digit written only when significant,
// "." the decimal separator (written as the settings'), "," anywhere before it switches on
// thousands grouping, "E+"/"E-" (or "e+"/"e-") an exponent, ";" separates the sections for
// positive, negative and zero values, text in single or double quotes is copied. The value is
// rounded to the pattern's decimals with halves away from zero, a half being judged on the
// shortest decimal digits that read back as the value (those of a double when it is one exactly,
// at most 18 of an extended), not on its binary expansion: 2.675 gives "2.68" with "0.00".
//   FormatFloat("#,##0.00", 1234.5)  -> "1,234.50"
//   FormatFloat("0.00;(0.00)", -2)   -> "(2.00)"
//   FormatFloat("", 0.1)             -> "0.1"   (general form)

#include <cstdint>
#include <string>
#include <string_view>

#include <velora/platform/api.h>
#include <velora/platform/format_settings.h>

namespace velora {

VELORA_API std::string FormatFloat(std::string_view pStPattern, long double pExValue,
                                   const TFormatSettings& pSettings = FormatSettings());

// General form: at most 15 significant digits (rounded from the same shortest digits), no
// grouping, exponent form for magnitudes from 1E15 up and below 1E-4 ("1E15", "1.5E-5"), the
// settings' decimal separator.
VELORA_API std::string FloatToStr(long double pExValue,
                                  const TFormatSettings& pSettings = FormatSettings());

// Plain decimal integer ("-42").
VELORA_API std::string IntToStr(int64_t pInValue);

}  // namespace velora

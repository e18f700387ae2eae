#pragma once
// Small number and text services: the numeric test of a variant, pattern formatting with a
// fallback, a point-decimal form, fixed-length texts, numbers with a chosen separator, the
// words of a phrase and the intersection of two ranges.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <velora/platform/api.h>
#include <velora/platform/variant.h>

namespace velora {

// A range: element 0 the lower end, element 1 the upper end.
using TArrayVar = std::array<Variant, 2>;
// Words in order of appearance.
using TArrayPalabras = std::vector<std::string>;

}  // namespace velora

namespace velora::numbers {

// True when the value converts to a number: numbers, Booleans, dates, unassigned, and texts the
// locale's number parser accepts; null and other texts give false.
VELORA_API bool EsNumero(const Variant& pVrNumero);

// Value written with the number pattern when it is numeric, otherwise Default with the same
// pattern: FormatFloatDef("0", null, 7) is "7".
VELORA_API std::string FormatFloatDef(std::string_view Format, const Variant& Value,
                                      long double Default);

// The general form (15 significant digits) with its first comma replaced by a point, whatever
// the locale: 34.5 gives "34.5".
VELORA_API std::string FStFormatearFlotante(long double PExValFlot);

// The text fitted to exactly pSmLongitud characters. Longer: truncation "D" keeps the first
// characters, "I" the last. Shorter: justification "D" puts the fill in front, "I" after. A text
// of the right length comes back as it is; any other letter gives "". ("12", 5, fill "0", "D")
// gives "00012"; ("12345", 3, truncation "I") gives "345".
VELORA_API std::string CorregirLongitud(int16_t pSmLongitud, std::string_view pStCadena,
                                        char32_t pChTruncamiento, char32_t pChRelleno,
                                        char32_t pChJustificacion);

// Integer part, separator, then exactly pSmDecimales decimals rounded with halves away from
// zero: (123.45, ",", 2) is "123,45", (3, ",", 0) is "3,", (123.45, "", 2) is "12345". A fraction
// that rounds to a whole unit is carried (3.999 with 2 decimals is "4,00"); a negative number
// gets one minus sign in front unless every digit written is zero (-3.05 is "-3,05", -0.001 with
// 2 decimals "0,00"). Fewer than no decimals write no decimal digits and carry nothing
// ((-3.7, ",", -2) is "-3,"). Decimals beyond the 18th are written as zeros; a number whose
// integer part does not fit 64 bits raises ERangeError.
VELORA_API std::string FormatearNumero(long double pExNumero, std::string_view pStSeparador,
                                       int16_t pSmDecimales);

// The words between spaces (code 32 only), as collected; words made only of characters of code
// 32 or below are dropped. "  uno   dos " gives {"uno", "dos"}.
VELORA_API TArrayPalabras SepararPalabras(std::string_view pStFrase);

// The intersection of two ranges by the variant comparison rules: (greater lower end, smaller
// upper end), or two nulls when they do not meet. 1..10 and 5..20 give (5, 10); 1..5 and 5..9
// give (5, 5).
VELORA_API TArrayVar IntersecRangNum(const Variant& pVrRango1Izq, const Variant& pVrRango1Der,
                                     const Variant& pVrRango2Izq, const Variant& pVrRango2Der);

}  // namespace velora::numbers

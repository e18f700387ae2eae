#pragma once
// Rounding of extended numbers: to a multiple of an integer unit, to a power of ten, the
// two-decimal rounding that looks at the third decimal first, and rounding through a pattern.

#include <cstdint>
#include <string_view>

#include <velora/platform/api.h>

namespace velora {

// Rounding mode of RedondearValor.
enum class TTipoRedondeo : uint8_t { trNormal, trPorArriba, trPorAbajo };

}  // namespace velora

namespace velora::numbers {

// The number as a multiple of pNumeroDeRedondeo: nearest with halves up, up or down. Only a
// positive fractional quotient is rounded, so whole multiples and numbers whose quotient is
// negative come back unchanged: 250 by 100 is 300/300/200, -250 by 100 stays -250. A quotient
// beyond the double range is whole already and is kept in extended precision. A unit of 0
// raises EZeroDivide.
VELORA_API long double RedondearValor(long double pNumeroARedondear, int32_t pNumeroDeRedondeo,
                                      TTipoRedondeo pTipoRedondeo);

// pExBase to an integer power as the classic platform builds it: repeated squaring in extended
// precision, and for a negative exponent one divided by the positive power (IntPower(10, -2)
// is 1 / 100, the extended value nearest to 0.01). Beyond the range: infinity, or 0.
VELORA_API long double IntPower(long double pExBase, int32_t pInExponent) noexcept;

// The number as a multiple of 10^p (IntPower(10, p)), halves up; a negative quotient is truncated
// toward zero: 567.891 with p = -2 is 567.89, 150 with p = 2 is 200, -2.5 with p = 0 is -2. A power
// beyond the extended range gives 0 (p too large) or the number itself (p too small), never a NaN.
VELORA_API long double RedondearFloat(long double pExNumero, int16_t pSmPotenciaDiez);

// Two decimals, rounding up a positive number when what lies beyond the hundredths exceeds 0.45
// of a hundredth (12.3449 is 12.35, 12.3444 is 12.34); a negative number is rounded to two
// decimals with halves away from zero (-12.345 is -12.35).
VELORA_API long double RedondearVenez(long double pExNumero);

// The number written with a number pattern and read back with the locale's decimal separator:
// FormatearFloat("0.00", 2.345) is 2.35. Output that is no number (grouping, literal text)
// raises EConvertError.
VELORA_API long double FormatearFloat(std::string_view pStFormato, long double pExNumero);

}  // namespace velora::numbers

#include <velora/gnlibre/numbers/rounding.h>

#include <cmath>

#include <velora/platform/exceptions.h>
#include <velora/platform/format_settings.h>
#include <velora/platform/number_format.h>
#include <velora/platform/parse.h>

namespace velora::numbers {

long double RedondearValor(long double pNumeroARedondear, int32_t pNumeroDeRedondeo,
                           TTipoRedondeo pTipoRedondeo) {
  if (pNumeroDeRedondeo == 0) {
    throw EZeroDivide("División por cero en la función RedondearValor");
  }
  const long double unit = pNumeroDeRedondeo;
  const long double exact = pNumeroARedondear / unit;
  // The quotient is held in double precision; that narrowing decides values at the edges.
  double quotient = static_cast<double>(exact);
  // Beyond the double range the quotient has long been whole: the number is its own multiple.
  if (std::isinf(quotient) && std::isfinite(exact)) return unit * exact;
  const double whole = std::trunc(quotient);
  const double fraction = quotient - whole;
  if (fraction > 0) {
    switch (pTipoRedondeo) {
      case TTipoRedondeo::trNormal: quotient = fraction >= 0.5 ? whole + 1 : whole; break;
      case TTipoRedondeo::trPorArriba: quotient = whole + 1; break;
      case TTipoRedondeo::trPorAbajo: quotient = whole; break;
    }
  }
  return unit * static_cast<long double>(quotient);
}

long double IntPower(long double pExBase, int32_t pInExponent) noexcept {
  // Square-and-multiply over the bits of the exponent, lowest first, as the classic x87 routine
  // does; every power of ten up to 10^27 is exact in the 64-bit significand.
  uint32_t bits = pInExponent < 0 ? 0u - static_cast<uint32_t>(pInExponent)
                                  : static_cast<uint32_t>(pInExponent);
  long double result = 1.0L;
  long double square = pExBase;
  while (bits != 0) {
    if ((bits & 1u) != 0) result *= square;
    bits >>= 1;
    if (bits != 0) square *= square;
  }
  return pInExponent < 0 ? 1.0L / result : result;
}

long double RedondearFloat(long double pExNumero, int16_t pSmPotenciaDiez) {
  // Not pow(10, p): for p = -2 and -3 it is one unit in the last place high, and whole
  // multiples of the unit then come out one digit short (-309 with p = -2 gave -308.99).
  const long double unit = IntPower(10.0L, pSmPotenciaDiez);
  const long double quotient = pExNumero / unit;
  const long double whole = std::trunc(quotient);
  // A unit too small for the extended range leaves no digit to drop; one too large rounds every
  // number to 0 (and 0 x infinity must not make a NaN of it).
  if (!std::isfinite(quotient)) return pExNumero;
  const long double rounded = quotient - whole >= 0.5L ? whole + 1 : whole;
  return rounded == 0 ? 0.0L : rounded * unit;
}

long double RedondearVenez(long double pExNumero) {
  const long double whole = std::trunc(pExNumero);
  const long double hundredths = (pExNumero - whole) * 100;
  const double beyond = static_cast<double>(hundredths - std::trunc(hundredths));
  // The default rounding mode rounds halves to even, as this step requires (rint rather than
  // nearbyint: the inexact flag is of no interest, and saving it costs more than the rest).
  const long double thirdDecimal = std::rint(static_cast<long double>(beyond) * 10);
  long double number = pExNumero;
  if (thirdDecimal >= 5) number = whole + (std::trunc(hundredths) + 1) / 100;
  const long double scaled = number * 100;
  if (std::isinf(scaled) && std::isfinite(number)) return number;  // no decimals that large
  const long double scaledWhole = std::trunc(scaled);
  return (scaledWhole + std::trunc((scaled - scaledWhole) * 2)) / 100;
}

long double FormatearFloat(std::string_view pStFormato, long double pExNumero) {
  return StrToFloat(FormatFloat(pStFormato, pExNumero), FormatSettings());
}

}  // namespace velora::numbers

#include <velora/gnlibre/numbers/rounding.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <velora/platform/exceptions.h>
#include <velora/platform/format_settings.h>
#include "tests/support/expect_raises.h"

namespace velora::numbers {
namespace {

using testing::ExpectRaises;
using enum TTipoRedondeo;

TEST(Rounding, RedondearValorByMode) {
  const struct {
    long double Numero;
    int32_t Unidad;
    long double Normal, Arriba, Abajo;
  } cases[] = {
      {250, 100, 300, 300, 200},
      {201, 100, 200, 300, 200},
      {125, 50, 150, 150, 100},
      {200, 100, 200, 200, 200},
      {-250, 100, -250, -250, -250},  // a negative quotient is never rounded
      {0, 100, 0, 0, 0},
      {1234.5L, 1, 1235, 1235, 1234},
      {0.4L, 1, 0, 1, 0},
      // The quotient is held in double precision, where 2^53 + 0.5 is already whole.
      {9007199254740992.5L, 1, 9007199254740992.0L, 9007199254740992.0L, 9007199254740992.0L},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RedondearValor(c.Numero, c.Unidad, trNormal), c.Normal) << double(c.Numero);
    EXPECT_EQ(RedondearValor(c.Numero, c.Unidad, trPorArriba), c.Arriba) << double(c.Numero);
    EXPECT_EQ(RedondearValor(c.Numero, c.Unidad, trPorAbajo), c.Abajo) << double(c.Numero);
  }
}

// A negative quotient is left alone, but it was held in double precision: the number comes
// back only as nearly as n x q gives it (-2.01 is no double).
TEST(Rounding, RedondearValorLeavesNegativeQuotientsNearlyUnchanged) {
  for (const TTipoRedondeo mode : {trNormal, trPorArriba, trPorAbajo}) {
    EXPECT_NEAR(static_cast<double>(RedondearValor(-201, 100, mode)), -201, 1e-12);
    EXPECT_NEAR(static_cast<double>(RedondearValor(-0.75L, 1, mode)), -0.75, 0);
  }
}

// Far beyond the double range the quotient is whole in extended precision already, so the
// number is its own multiple instead of an infinity.
TEST(Rounding, RedondearValorOfNumbersBeyondTheDoubleRange) {
  const long double huge = std::numeric_limits<double>::max() * 1e10L;
  for (const TTipoRedondeo mode : {trNormal, trPorArriba, trPorAbajo}) {
    EXPECT_EQ(RedondearValor(huge, 1, mode), huge);
    EXPECT_EQ(RedondearValor(-huge, 1, mode), -huge);
    const long double byHundred = RedondearValor(huge, 100, mode);
    EXPECT_TRUE(std::isfinite(byHundred));
    EXPECT_NEAR(static_cast<double>(byHundred / huge), 1.0, 1e-15);
  }
}

TEST(Rounding, RedondearValorByZeroIsADivisionError) {
  for (const TTipoRedondeo mode : {trNormal, trPorArriba, trPorAbajo}) {
    ExpectRaises<EZeroDivide>([&] { RedondearValor(10, 0, mode); },
                              "División por cero en la función RedondearValor");
  }
}

TEST(Rounding, RedondearFloatToPowersOfTen) {
  const struct {
    long double Numero;
    int16_t Potencia;
    double Expected;
  } cases[] = {
      {123.5L, 0, 124},     {2.5L, 0, 3},           {-2.5L, 0, -2},       {150, 2, 200},
      {149.99L, 2, 100},    {567.891L, -2, 567.89}, {-2.679L, -2, -2.67}, {1234567, 3, 1235000},
      {0.0016L, -3, 0.002}, {99.5L, 0, 100},        {0, -2, 0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(static_cast<double>(RedondearFloat(c.Numero, c.Potencia)), c.Expected)
        << double(c.Numero) << " p=" << c.Potencia;
  }
}

TEST(Rounding, IntPowerBuildsPowersOfTenAsTheClassicPlatform) {
  long double exact = 1.0L;
  for (int32_t p = 0; p <= 27; ++p) {
    EXPECT_EQ(IntPower(10.0L, p), exact) << p;
    EXPECT_EQ(IntPower(10.0L, -p), 1.0L / exact) << -p;
    exact *= 10.0L;  // exact up to 10^27 in the 64-bit significand
  }
  EXPECT_EQ(IntPower(10.0L, -2), 1.0L / 100.0L);
  EXPECT_EQ(IntPower(10.0L, -3), 1.0L / 1000.0L);
  EXPECT_EQ(IntPower(2.0L, -16445), 0.0L);  // 2^16445 overflows before the division
  EXPECT_TRUE(std::isinf(IntPower(10.0L, 5000)));
  EXPECT_EQ(IntPower(10.0L, -5000), 0.0L);
}

// Whole multiples of the unit come back unchanged and exact halves go up (a negative half
// toward zero), for every exponent a signed 16-bit value can hold.
TEST(Rounding, RedondearFloatKeepsMultiplesAndRaisesHalvesForEveryExponent) {
  for (int32_t p = INT16_MIN; p <= INT16_MAX; ++p) {
    const long double unit = IntPower(10.0L, p);
    // Where the unit or its multiples leave the normal range nothing exact is left to check.
    if (!std::isnormal(unit) || !std::isnormal(unit / 2) || !std::isfinite(unit * 1048576.0L))
      continue;
    const auto pow = static_cast<int16_t>(p);
    for (const long double factor : {1.0L, 2.0L, 32.0L, 1048576.0L}) {
      const long double multiple = factor * unit;  // exact: a power of two times the unit
      ASSERT_EQ(RedondearFloat(multiple, pow), multiple) << "p=" << p << " x" << double(factor);
      ASSERT_EQ(RedondearFloat(-multiple, pow), -multiple) << "p=" << p << " x" << double(factor);
    }
    ASSERT_EQ(RedondearFloat(unit / 2, pow), unit) << "p=" << p;
    ASSERT_EQ(RedondearFloat(-unit / 2, pow), 0.0L) << "p=" << p;
  }
}

// Decimal multiples: whole numbers are multiples of every negative power, and the halves of a
// positive power are exact in binary.
TEST(Rounding, RedondearFloatOnDecimalMultiplesAndHalves) {
  EXPECT_EQ(RedondearFloat(-309, -2), -309.0L);
  for (const int16_t p : {int16_t{-1}, int16_t{-2}}) {
    for (int32_t m = -100000; m <= 100000; ++m) {
      ASSERT_EQ(RedondearFloat(m, p), static_cast<long double>(m)) << m << " p=" << p;
    }
  }
  long double unit = 1.0L;
  unsigned __int128 fivePower = 1;  // 5^p, the odd part of 10^p
  for (int16_t p = 0; p <= 27; ++p, unit *= 10.0L, fivePower *= 5) {
    for (int32_t k = -1000; k <= 1000; ++k) {
      // k x 10^p and (k + 1/2) x 10^p are 5^p times 2k or 2k + 1, times a power of two: both
      // exact while 5^p (2k + 1) fits the 64-bit significand.
      const unsigned __int128 odd = static_cast<unsigned __int128>(2 * std::abs(k) + 1) * fivePower;
      if (odd >> 64 != 0) continue;
      const long double multiple = k * unit;
      ASSERT_EQ(RedondearFloat(multiple, p), multiple) << k << " p=" << p;
      const long double half = multiple + (k < 0 ? -unit / 2 : unit / 2);
      const long double expected = k < 0 ? multiple : multiple + unit;
      ASSERT_EQ(RedondearFloat(half, p), expected) << k << ".5 p=" << p;
    }
  }
}

// Powers of ten beyond the extended range: every number rounds to 0 when the unit overflows,
// and comes back as it is when the unit is too small to have a digit to drop.
TEST(Rounding, RedondearFloatAtTheEndsOfTheExponentRange) {
  const struct {
    long double Numero;
    int16_t Potencia;
    long double Expected;
  } cases[] = {
      {123.5L, 5000, 0},       {-123.5L, 32767, 0},    {1e4000L, 4000, 1e4000L},
      {123.5L, -5000, 123.5L}, {-2.5L, -32768, -2.5L}, {1.0L, -4940, 1.0L},
      {0, -32768, 0},          {0, 32767, 0},
  };
  for (const auto& c : cases) {
    const long double result = RedondearFloat(c.Numero, c.Potencia);
    ASSERT_FALSE(std::isnan(result)) << double(c.Numero) << " p=" << c.Potencia;
    EXPECT_NEAR(static_cast<double>(result / (c.Expected == 0 ? 1 : c.Expected)),
                c.Expected == 0 ? 0.0 : 1.0, 1e-15)
        << double(c.Numero) << " p=" << c.Potencia;
  }
}

TEST(Rounding, RedondearVenezLooksAtTheThirdDecimal) {
  const struct {
    long double Numero;
    double Expected;
  } cases[] = {
      {12.3456L, 12.35},
      {12.3449L, 12.35},
      {12.3444L, 12.34},
      {12.995L, 13},
      {10, 10},
      {-12.345L, -12.35},
      {-12.3449L, -12.34},
      {0.005L, 0.01},
      {0.0046L, 0.01},
      {0.0044L, 0},
      {1.999L, 2},
      {-1.999L, -2},
      {0, 0},
  };
  const long double largest = std::numeric_limits<long double>::max();
  EXPECT_EQ(RedondearVenez(largest), largest);
  EXPECT_EQ(RedondearVenez(-largest), -largest);
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(static_cast<double>(RedondearVenez(c.Numero)), c.Expected) << double(c.Numero);
  }
}

TEST(Rounding, FormatearFloatRoundsThroughThePattern) {
  TFormatSettings comma = TFormatSettings::Invariant();
  comma.DecimalSeparator = ",";
  comma.ThousandSeparator = ".";
  for (const TFormatSettings& settings : {TFormatSettings::Invariant(), comma}) {
    const TScopedFormatSettings locale(settings);
    const struct {
      const char* Pattern;
      long double Numero;
      double Expected;
    } cases[] = {
        {"0", 2.5L, 3},        {"0", -2.5L, -3},          {"0.00", 2.346L, 2.35},
        {"0.0", -0.06L, -0.1}, {"0.00", 1234.5L, 1234.5}, {"0.##", 0.125L, 0.13},
        {"", 0.1L, 0.1},
    };
    for (const auto& c : cases) {
      EXPECT_DOUBLE_EQ(static_cast<double>(FormatearFloat(c.Pattern, c.Numero)), c.Expected)
          << c.Pattern << " " << double(c.Numero) << " sep " << settings.DecimalSeparator;
    }
  }
}

TEST(Rounding, FormatearFloatOfUnreadableOutputIsAConversionError) {
  const TScopedFormatSettings locale(TFormatSettings::Invariant());
  for (const char* pattern : {"#,##0.00", "'USD' 0", "0;0;'cero'"}) {
    EXPECT_THROW(FormatearFloat(pattern, pattern[0] == '0' ? 0.0L : 1234.5L), EConvertError)
        << pattern;
  }
}

}  // namespace
}  // namespace velora::numbers

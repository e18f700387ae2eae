#include "platform/number_format.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace velora {
namespace {

TFormatSettings PointSettings() { return TFormatSettings{}; }

TFormatSettings CommaSettings() {
  TFormatSettings settings;
  settings.DecimalSeparator = ",";
  settings.ThousandSeparator = ".";
  return settings;
}

struct TPatternCase {
  const char* FPattern;
  long double FValue;
  const char* FExpected;
};

TEST(FormatFloat, PatternTable) {
  const TPatternCase cases[] = {
      // Rounding, halves away from zero.
      {"0", 2.5L, "3"},
      {"0", -2.5L, "-3"},
      {"0", 0.5L, "1"},
      {"0", 1.5L, "2"},
      {"0", -0.5L, "-1"},
      {"0", 0.49999999999999999L, "0"},
      {"0.00", 1234.005L, "1234.01"},
      {"0.00", 0.125L, "0.13"},
      {"0.00", -0.125L, "-0.13"},
      // The exact binary value decides: 2.675 and 1.005 lie just below the half both as double
      // and as extended; 0.045 is below as double and above as extended; 2.345 above in both.
      {"0.00", 2.675, "2.67"},
      {"0.00", 2.675L, "2.67"},
      {"0.00", 1.005, "1.00"},
      {"0.00", 1.005L, "1.00"},
      {"0.00", 0.285, "0.28"},
      {"0.00", 0.045, "0.04"},
      {"0.00", 0.045L, "0.05"},
      {"0.00", 2.345, "2.35"},
      {"0.00", 2.345L, "2.35"},
      {"0.00", 1.115L, "1.12"},
      {"0.00", 1.115, "1.11"},
      // Grouping.
      {"#,##0.00", 1234567.891L, "1,234,567.89"},
      {"#,##0.00", 1234.5L, "1,234.50"},
      {"#,##0.00", 0.5L, "0.50"},
      {"#,##0.00", -1234567.891L, "-1,234,567.89"},
      {"#,##0", 999.5L, "1,000"},
      {"#,##0", 0, "0"},
      {"#,##0", 123, "123"},
      {"#,###", 1234567, "1,234,567"},
      {"000,000", 5, "000,005"},
      {"0,", 1234567, "1,234,567"},
      {"0.00,0", 1234.5, "1234.500"},
      // Sections.
      {"0.00;(0.00)", -2, "(2.00)"},
      {"0.00;(0.00)", 2, "2.00"},
      {"0.00;(0.00);'cero'", 0, "cero"},
      {"0.00;(0.00);cero", -0.001L, "cero"},
      {"0.00;(0.00);cero", 0.004L, "cero"},
      {"0.00;(0.00);cero", 0.0051L, "0.01"},
      {"0.00;(0.00)", -0.001L, "0.00"},
      {"0.00;;Zero", -5, "-5.00"},
      {"0.00;;Zero", 0, "Zero"},
      {"0.00;(0.00);", 0, "0.00"},
      {"0;0.000", -0.001L, "0.001"},
      {"0.000;0", -0.001L, "0.000"},
      {"0;(0);z;extra;more", -5, "(5)"},
      {"0;(0);z;extra;more", 0, "z"},
      {"0;'a;b'", -5, "a;b"},
      {"0;'a;b';'c;d'", 0, "c;d"},
      // No minus for values that round to zero.
      {"0.00", -0.001L, "0.00"},
      {"0", -0.4L, "0"},
      {"0", -0.0L, "0"},
      // Optional digits.
      {"#", 0, ""},
      {"#", 5, "5"},
      {"#.##", 0.5L, ".5"},
      {"#.##", 0, ""},
      {"0.##", 5, "5"},
      {"0.##", 5.1L, "5.1"},
      {"0.0#", 1.25L, "1.25"},
      {"0.0#", 1.2L, "1.2"},
      {"0.#0", 1.5L, "1.50"},
      {"000", 5, "005"},
      {"#0#", 5, "05"},
      {".00", 12.5L, "12.50"},
      {"0.", 5, "5"},
      {"0.0.0", 1.23L, "1.23"},
      // Exponents.
      {"0.00E+00", 1234, "1.23E+03"},
      {"0.00E+00", 0.000123L, "1.23E-04"},
      {"0.00E-00", 1234, "1.23E03"},
      {"0.00e-0", 0.000123L, "1.23e-4"},
      {"0.00E+00", -1234, "-1.23E+03"},
      {"0.00E+00", 0, "0.00E+00"},
      {"0.00E+00", 9.999L, "1.00E+01"},
      {"0.###E+0", 1e100L, "1E+100"},
      {"00.0E+00", 1234, "12.3E+02"},
      {"0E+0", 5, "5E+0"},
      {"0.00E+", 1234, "1.23E+3"},
      {"0E+00 'x'", 1234, "1E+03 x"},
      // Literal text.
      {"'Total: '0.00", 5, "Total: 5.00"},
      {"'Total: '0.00", -5, "-Total: 5.00"},
      {"\"x\"0", 5, "x5"},
      {"0 'kg'", 12, "12 kg"},
      {"00-00", 1234, "12-34"},
      {"00-00", 123456, "1234-56"},
      {"0.00%", 12.5L, "12.50%"},
      {"$#,##0.00", 1234.5L, "$1,234.50"},
      {"0'abc", 5, "5abc"},
      {"0\"", 5, "5"},
      {"''0", 5, "5"},
      {"0E", 5, "5E"},
      {"abc", 5, "abc"},
      // Digits beyond the 18th significant one are zeros.
      {"0.000000000000000000000000", 0.1L, "0.100000000000000000000000"},
      {"0.000000000000000000000000", 0.1, "0.100000000000000006000000"},
      {"0", 1e20L, "100000000000000000000"},
      {"0", 123456789012345678901234567890.0L, "123456789012345679000000000000"},
      {"0.00", 1234567890123456.789L, "1234567890123456.79"},
      {"0.00", 12345678901234567.89L, "12345678901234567.90"},
      {"0.##", 12345678901234567.89L, "12345678901234567.9"},
      {"0", 9999999999999999999.0L, "10000000000000000000"},
      // Not numbers.
      {"0.00", std::numeric_limits<long double>::quiet_NaN(), "NAN"},
      {"0.00", std::numeric_limits<long double>::infinity(), "INF"},
      {"0.00", -std::numeric_limits<long double>::infinity(), "-INF"},
      // Empty pattern or first section: the general form.
      {"", 0.1L, "0.1"},
      {";(0)", 2.5L, "2.5"},
      {";(0)", -2.5L, "(3)"},
      {";(0)", -0.1L, "0"},
  };
  for (const TPatternCase& item : cases) {
    EXPECT_EQ(FormatFloat(item.FPattern, item.FValue, PointSettings()), item.FExpected)
        << "pattern \"" << item.FPattern << "\" value " << static_cast<double>(item.FValue);
  }
}

TEST(FormatFloat, UsesTheSettingsSeparators) {
  const TPatternCase cases[] = {
      {"#,##0.00", 1234567.891L, "1.234.567,89"},
      {"0.00", 2.5L, "2,50"},
      {"0.00E+00", 1234, "1,23E+03"},
      {"", 34.5L, "34,5"},
  };
  for (const TPatternCase& item : cases) {
    EXPECT_EQ(FormatFloat(item.FPattern, item.FValue, CommaSettings()), item.FExpected)
        << item.FPattern;
  }
  TFormatSettings wide;
  wide.DecimalSeparator = "\xd9\xab";  // a two-byte separator
  wide.ThousandSeparator = " ";
  EXPECT_EQ(FormatFloat("#,##0.00", 1234567.891L, wide), "1 234 567\xd9\xab" "89");
  wide.ThousandSeparator = "";
  EXPECT_EQ(FormatFloat("#,##0", 1234567, wide), "1234567");
}

TEST(FormatFloat, AgreesWithExactDecimalsOnRandomValues) {
  // glibc prints the exact binary value with enough digits; halves then round away from zero.
  std::mt19937_64 random(20240305);
  std::uniform_real_distribution<double> magnitude(0, 1e7);
  for (int i = 0; i < 20000; ++i) {
    double value = magnitude(random);
    if (i % 3 == 0) value = std::round(value * 1000) / 1000;  // many values near a half
    if (i % 2 == 0) value = -value;
    char exact[128];
    std::snprintf(exact, sizeof exact, "%.60f", std::fabs(value));
    std::string text(exact);
    const std::size_t point = text.find('.');
    const bool up = text[point + 3] >= '5';
    long long cents = std::stoll(text.substr(0, point) + text.substr(point + 1, 2)) + (up ? 1 : 0);
    std::string expected = std::to_string(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") +
                           std::to_string(cents % 100);
    if (value < 0 && cents != 0) expected = "-" + expected;
    ASSERT_EQ(FormatFloat("0.00", value, PointSettings()), expected) << exact;
  }
}

TEST(FormatFloat, HugeAndTinyValuesDoNotBreak) {
  const std::string huge = FormatFloat("#,##0.00", 1e4000L, PointSettings());
  EXPECT_EQ(huge.substr(0, 6), "10,000");
  EXPECT_EQ(huge.size(), 4001u + 1333u + 3u);
  EXPECT_EQ(huge.substr(huge.size() - 3), ".00");
  EXPECT_EQ(FormatFloat("0.00E+0000", LDBL_MAX, PointSettings()), "1.19E+4932");
  EXPECT_EQ(FormatFloat("0.00E+0", LDBL_TRUE_MIN, PointSettings()), "3.65E-4951");
  EXPECT_EQ(FormatFloat("0.00", LDBL_TRUE_MIN, PointSettings()), "0.00");
  EXPECT_EQ(FormatFloat("0.00", -LDBL_TRUE_MIN, PointSettings()), "0.00");
  const std::string manyDecimals(6000, '0');
  const std::string tiny = FormatFloat("0." + manyDecimals, 1e-4940L, PointSettings());
  EXPECT_EQ(tiny.size(), 6002u);
  // 1e-4940 is subnormal in extended precision: 9.99999999996053...E-4941.
  EXPECT_EQ(tiny.substr(2, 4940), std::string(4940, '0'));
  EXPECT_EQ(tiny.substr(4942, 13), "9999999999960");
}

TEST(FormatFloat, LongPatternsWork) {
  std::string pattern(5000, '#');
  pattern += "0.00";
  EXPECT_EQ(FormatFloat(pattern, 12.5L, PointSettings()), "12.50");
  std::string literal = "'" + std::string(3000, 'x') + "'0";
  EXPECT_EQ(FormatFloat(literal, 7, PointSettings()), std::string(3000, 'x') + "7");
  std::string sections;
  for (int i = 0; i < 1000; ++i) sections += "0;";
  EXPECT_EQ(FormatFloat(sections, -3, PointSettings()), "3");
}

TEST(FormatFloat, AlternatingPatternsStayApart) {
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(FormatFloat("0.0", 1.25L, PointSettings()), "1.3");
    EXPECT_EQ(FormatFloat("0.000", 1.25L, PointSettings()), "1.250");
    EXPECT_EQ(FormatFloat("#,##0", 1250, PointSettings()), "1,250");
    EXPECT_EQ(FormatFloat("0", 1.25L, PointSettings()), "1");
    EXPECT_EQ(FormatFloat("0E+0", 1250, PointSettings()), "1E+3");
  }
}

struct TGeneralCase {
  long double FValue;
  const char* FExpected;
};

TEST(FloatToStr, GeneralForm) {
  const TGeneralCase cases[] = {
      {0, "0"},
      {-0.0L, "0"},
      {0.1, "0.1"},
      {0.1L, "0.1"},
      {1.0 / 3.0, "0.333333333333333"},
      {2.0L / 3.0L, "0.666666666666667"},
      {100, "100"},
      {-2.5L, "-2.5"},
      {34.5, "34.5"},
      {123456789012345.0L, "123456789012345"},
      {999999999999999.0L, "999999999999999"},
      {999999999999999.9L, "1E15"},
      {1e15L, "1E15"},
      {-1e15L, "-1E15"},
      {123456789012345678.0L, "1.23456789012346E17"},
      {0.0001L, "0.0001"},
      {0.00012345L, "0.00012345"},
      {0.00001L, "1E-5"},
      {1.5e-7L, "1.5E-7"},
      {1e100, "1E100"},
      {1e-320, "9.99988867182683E-321"},  // 2024 units of the smallest subnormal double
      {1e4000L, "1E4000"},
      {LDBL_MAX, "1.18973149535723E4932"},
      {LDBL_TRUE_MIN, "3.64519953188247E-4951"},
      {0.30000000000000004, "0.3"},
      {1234567.891, "1234567.891"},
      {std::numeric_limits<long double>::quiet_NaN(), "NAN"},
      {std::numeric_limits<long double>::infinity(), "INF"},
      {-std::numeric_limits<long double>::infinity(), "-INF"},
  };
  for (const TGeneralCase& item : cases) {
    EXPECT_EQ(FloatToStr(item.FValue, PointSettings()), item.FExpected)
        << static_cast<double>(item.FValue);
  }
  EXPECT_EQ(FloatToStr(34.5L, CommaSettings()), "34,5");
  EXPECT_EQ(FloatToStr(1.5e-7L, CommaSettings()), "1,5E-7");
}

TEST(FloatToStr, FifteenDigitsOfRandomValues) {
  std::mt19937_64 random(7);
  std::uniform_int_distribution<int> exponent(-30, 30);
  std::uniform_real_distribution<double> mantissa(1, 10);
  for (int i = 0; i < 5000; ++i) {
    const double value = mantissa(random) * std::pow(10.0, exponent(random));
    const std::string text = FloatToStr(value, PointSettings());
    // Reference: 41 digits from printf, rounded by hand at the 15th, halves away from zero.
    char exact[80];
    std::snprintf(exact, sizeof exact, "%.40e", value);
    const std::string digits = std::string(1, exact[0]) + std::string(exact + 2, 15);
    const long long rounded = std::stoll(digits.substr(0, 15)) + (digits[15] >= '5' ? 1 : 0);
    const std::string reference = std::to_string(rounded) + "e" +
                                  std::to_string(std::stoi(std::strchr(exact, 'e') + 1) - 14);
    EXPECT_EQ(std::stod(text), std::stod(reference)) << text << " " << exact;
    EXPECT_LE(text.size(), 22u);
  }
}

TEST(IntToStr, PlainDecimal) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(-42), "-42");
  EXPECT_EQ(IntToStr(std::numeric_limits<int64_t>::max()), "9223372036854775807");
  EXPECT_EQ(IntToStr(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
}

}  // namespace
}  // namespace velora

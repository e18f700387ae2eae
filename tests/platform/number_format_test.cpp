/*
 * Checks how numbers become text through patterns, in the general form and as plain integers,
 * using tables of expected texts and random values. Rounding works on decimal digits, with halves
 * going away from zero. For the random values, expected results come from a separate reference:
 * printf and strtod find the shortest digits, which are then rounded as text, so a mistake in the
 * formatter is not repeated in the expectation. Further tests use the extremes of the extended
 * range and patterns thousands of characters long. The expected texts assume the 80-bit extended
 * long double.
 */
#include <velora/platform/number_format.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>

namespace velora {
namespace {

// The tables count on the default settings having "." for decimals and "," for thousands.
TFormatSettings PointSettings() { return TFormatSettings{}; }

TFormatSettings CommaSettings() {
  TFormatSettings settings;
  settings.DecimalSeparator = ",";
  settings.ThousandSeparator = ".";
  return settings;
}

struct TPatternCase {
  const char* FPattern;
  // A table value written without the L suffix is first rounded to double and then widened, so
  // 2.675 and 2.675L arrive as different numbers; the table holds both kinds on purpose.
  long double FValue;
  const char* FExpected;
};

// Sections are for positive, negative and zero values, and rounding can change the choice. With
// "0;0.000", -0.001 stays nonzero in the second section and gives "0.001", without a minus because
// the section stands for the sign. With "0.000;0" it rounds to zero there, so it is written as a
// zero by the first section: "0.000". An empty second section falls back to the first one with a
// minus, as "0.00;;Zero" does for -5.
TEST(FormatFloat, PatternTable) {
  // Digits fill the placeholders from the decimal point outwards, and surplus integer digits go
  // out at the first one: "00-00" turns 123456 into "1234-56". A minus goes before everything,
  // literal text included. With an exponent, the integer placeholders set how many digits stand
  // before the point, so "00.0E+00" writes 1234 as "12.3E+02"; a carry raises the exponent, as
  // 9.999 shows with "1.00E+01".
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
      // Halves are decided on the shortest digits that read back as the value, not on its
      // binary tail: 2.675 and 1.005 lie just below the half in binary but are written so.
      {"0.00", 2.675, "2.68"},
      {"0.00", 2.675L, "2.68"},
      {"0.00", 1.005, "1.01"},
      {"0.00", 1.005L, "1.01"},
      {"0.00", 0.285, "0.29"},
      {"0.00", 0.045, "0.05"},
      {"0.00", 0.045L, "0.05"},
      {"0.00", 2.345, "2.35"},
      {"0.00", 2.345L, "2.35"},
      {"0.00", 1.115L, "1.12"},
      {"0.00", 1.115, "1.12"},
      {"0.00", -1.005, "-1.01"},
      {"0.0", 0.05, "0.1"},
      {"0.0", 0.25, "0.3"},
      {"0.0", -0.25, "-0.3"},
      {"0", 0.5000000000000001, "1"},
      {"0", 0.49999999999999994, "0"},
      {"0.00", 0.004999999999999999, "0.00"},
      {"0.00", 0.005, "0.01"},
      {"0.000", 1.0005, "1.001"},
      {"0.00", 1234567.125, "1234567.13"},
      {"0.00", 9837012.985, "9837012.99"},
      // A value that is no double is read at extended precision: its shortest digits are longer.
      {"0.00", 1.0L / 3.0L, "0.33"},
      {"0.0000000000000000000", 1.0L / 3.0L, "0.3333333333333333330"},
      {"0.0000000000000000", 1.0 / 3.0, "0.3333333333333333"},
      // An extended value is considered to 18 digits, so one just below a half still makes it.
      {"0.00", std::nextafter(1.005L, 0.0L), "1.01"},
      {"0.00", std::nextafter(2.675L, 0.0L), "2.68"},
      {"0", std::nextafter(2.5L, 0.0L), "3"},
      {"0.00", 1.00499999999999L, "1.00"},
      {"0.00000000000000000", 0.99999999999999999999L, "1.00000000000000000"},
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
      {"0.00", -0.0, "0.00"},
      {"0.00;(0.00)", -0.0, "0.00"},
      {"0.00;(0.00);'cero'", -0.0, "cero"},
      {"0.00E+00", -0.0, "0.00E+00"},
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
      {"0.00E+00", 1.005, "1.01E+00"},
      {"0.0E+0", 2.25, "2.3E+0"},
      {"0.0E+0", 0.25, "2.5E-1"},
      {"0E+0", 2.5, "3E+0"},
      {"0E+0", 9.5, "1E+1"},
      {"0.00E+00", -0.000125, "-1.25E-04"},
      {"0.0;0.0E+0", -1234, "1.2E+3"},
      {"0.00e+00", 1234, "1.23e+03"},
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
      {"'a''b'0", 5, "ab5"},
      {"\"it's\" 0", 5, "it's 5"},
      {"'say \"hi\"' 0", 5, "say \"hi\" 5"},
      {"0;\"(\"0\")\"", -5, "(5)"},
      {"0;\"(\"0\")\";\"n;a\"", 0, "n;a"},
      {"'0.00' 0", 7, "0.00 7"},
      {"\"#,##0\" #,##0", 1234, "#,##0 1,234"},
      // Digits beyond the shortest form, and beyond the 18th significant one, are zeros.
      {"0.000000000000000000000000", 0.1L, "0.100000000000000000000000"},
      {"0.000000000000000000000000", 0.1, "0.100000000000000000000000"},
      {"0", 1e20L, "100000000000000000000"},
      {"0", 1e20, "100000000000000000000"},
      {"0.00", 1e15, "1000000000000000.00"},
      {"#,##0.00", 1e15, "1,000,000,000,000,000.00"},
      {"0.00", 1234567890123456.0, "1234567890123456.00"},
      {"0", 1e22, "10000000000000000000000"},
      {"0", 1.25e25, "12500000000000000000000000"},
      {"0", 4503599627370497.5, "4503599627370498"},
      {"0", -4503599627370497.5, "-4503599627370498"},
      {"0.00E+00", 1e15, "1.00E+15"},
      {"0.00E+00", 123456789012345678.0, "1.23E+17"},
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
  // Each row is formatted on its own with the same settings, so rows can be added or moved freely.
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
  // The literal is split because a hex escape takes in as many hex digits as follow: joined up,
  // the 8 and 9 would become part of the escape.
  EXPECT_EQ(FormatFloat("#,##0.00", 1234567.891L, wide),
            "1 234 567\xd9\xab"
            "89");
  // With an empty separator the pattern still asks for grouping, but nothing is put between the
  // groups.
  wide.ThousandSeparator = "";
  EXPECT_EQ(FormatFloat("#,##0", 1234567, wide), "1234567");
}

// Reference digits made independently of the formatter: the fewest significant digits that
// printf writes and strtod reads back as the same double, with the power of ten of the first.
struct TReferenceDigits {
  // Digits alone, without sign or point: 0.285 is held as "285" with the exponent -1.
  std::string FDigits;
  int FExponent10 = 0;
};

// Tries one digit, then two, and so on until the text reads back as the same double. Seventeen
// significant digits, precision 16, are enough for any double, so the loop ends there at the
// latest. The value must be finite, since the text of an infinity or NaN has no exponent to find;
// the sign is dropped and is left to the caller.
TReferenceDigits ShortestReference(double pDoValue) {
  char text[64];
  for (int precision = 0;; ++precision) {
    std::snprintf(text, sizeof text, "%.*e", precision, std::fabs(pDoValue));
    if (std::strtod(text, nullptr) == std::fabs(pDoValue) || precision == 16) break;
  }
  const char* exponent = std::strchr(text, 'e');
  TReferenceDigits result;
  for (const char* cursor = text; cursor < exponent; ++cursor) {
    if (*cursor != '.') result.FDigits += *cursor;
  }
  result.FExponent10 = std::atoi(exponent + 1);
  return result;
}

// The reference digits rounded by hand at a count of significant digits, halves away from zero;
// the rounded digits come back as an integer and its power of ten.
std::pair<long long, int> RoundReference(const TReferenceDigits& pDigits, int pInCount) {
  // For 2.675 at three digits, "2675" is cut to "267", the next digit 5 rounds it up to 268, and
  // the power 0 + 1 - 3 = -2 makes it 2.68. A count of zero keeps no digits but can still round
  // up: 0.005 has the exponent -3, so it becomes 1 with the power -2, or 0.01.
  std::string kept = pDigits.FDigits.substr(0, static_cast<std::size_t>(std::max(pInCount, 0)));
  // Zeros are added when the value has fewer digits than asked for: "5" at three digits becomes
  // "500".
  kept.resize(static_cast<std::size_t>(std::max(pInCount, 0)), '0');
  long long value = kept.empty() ? 0 : std::stoll(kept);
  // A negative count means that the first digit lies more than one place below the last one kept,
  // so the value is under a half and stays zero.
  const bool up = pInCount >= 0 && static_cast<std::size_t>(pInCount) < pDigits.FDigits.size() &&
                  pDigits.FDigits[static_cast<std::size_t>(pInCount)] >= '5';
  return {value + (up ? 1 : 0), pDigits.FExponent10 + 1 - pInCount};
}

TEST(FormatFloat, AgreesWithShortestDigitsOnRandomValues) {
  // A fixed seed makes a failing value come up again on the next run.
  std::mt19937_64 random(20240305);
  std::uniform_real_distribution<double> magnitude(0, 1e7);
  for (int i = 0; i < 20000; ++i) {
    double value = magnitude(random);
    // Rounding to thousandths leaves many values with a last digit of 5, exactly the halves that
    // two decimals have to decide. Plain random values would hardly ever land there.
    if (i % 3 == 0) value = std::round(value * 1000) / 1000;  // many values on a half
    if (i % 2 == 0) value = -value;
    if (value == 0) continue;
    const TReferenceDigits digits = ShortestReference(value);
    // Rounded at the hundredths: the digits up to that place.
    const auto [cents, power] = RoundReference(digits, digits.FExponent10 + 3);
    // The count was the exponent plus 3, meaning the integer digits and two decimals, so the
    // exponent cancels out and the unit is a hundredth for any value.
    ASSERT_EQ(power, -2);
    // 205 hundredths become "2", "." and "05"; without the extra "0" they would read as 2.5.
    std::string expected = std::to_string(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") +
                           std::to_string(cents % 100);
    // A negative value that rounds to zero hundredths is written without a minus, the same rule as
    // in the pattern table.
    if (value < 0 && cents != 0) expected = "-" + expected;
    ASSERT_EQ(FormatFloat("0.00", value, PointSettings()), expected) << digits.FDigits;
  }
}

TEST(FormatFloat, HugeAndTinyValuesDoNotBreak) {
  const std::string huge = FormatFloat("#,##0.00", 1e4000L, PointSettings());
  EXPECT_EQ(huge.substr(0, 6), "10,000");
  // 1e4000 has 4001 integer digits. They form 1333 full groups behind a first group of two, hence
  // 1333 commas, and ".00" adds the last three characters.
  EXPECT_EQ(huge.size(), 4001u + 1333u + 3u);
  EXPECT_EQ(huge.substr(huge.size() - 3), ".00");
  EXPECT_EQ(FormatFloat("0.00E+0000", LDBL_MAX, PointSettings()), "1.19E+4932");
  // The smallest extended value is about 3.6E-4951, but a single digit is enough to read it back,
  // so its shortest form is 4 followed by zeros.
  EXPECT_EQ(FormatFloat("0.00E+0", LDBL_TRUE_MIN, PointSettings()), "4.00E-4951");
  EXPECT_EQ(FormatFloat("0.00", LDBL_TRUE_MIN, PointSettings()), "0.00");
  EXPECT_EQ(FormatFloat("0.00", -LDBL_TRUE_MIN, PointSettings()), "0.00");
  const std::string manyDecimals(6000, '0');
  const std::string tiny = FormatFloat("0." + manyDecimals, 1e-4940L, PointSettings());
  // Two characters for "0." and 6000 decimals, since every "0" in the pattern has to be written.
  EXPECT_EQ(tiny.size(), 6002u);
  // 1e-4940 is subnormal in extended precision, and its shortest form is still "1e-4940".
  EXPECT_EQ(tiny.substr(2, 4939), std::string(4939, '0'));
  // The 1 is the 4940th decimal. After "0." and 4939 zeros it stands at index 4941, and 1060 zeros
  // follow it.
  EXPECT_EQ(tiny.substr(4941), "1" + std::string(6000 - 4940, '0'));
}

TEST(FormatFloat, LongPatternsWork) {
  std::string pattern(5000, '#');
  pattern += "0.00";
  // The 5000 optional places add nothing for a number with two integer digits.
  EXPECT_EQ(FormatFloat(pattern, 12.5L, PointSettings()), "12.50");
  std::string literal = "'" + std::string(3000, 'x') + "'0";
  EXPECT_EQ(FormatFloat(literal, 7, PointSettings()), std::string(3000, 'x') + "7");
  std::string sections;
  for (int i = 0; i < 1000; ++i) sections += "0;";
  // Only the first three sections count. -3 takes the second one, which stands for the sign, so no
  // minus is written.
  EXPECT_EQ(FormatFloat(sections, -3, PointSettings()), "3");
}

TEST(FormatFloat, AlternatingPatternsStayApart) {
  // Patterns of different kinds take turns, so anything one call left behind for the next, such as
  // decimals, grouping or an exponent, would spoil a result in this loop.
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

// The general form keeps up to 15 significant digits and drops trailing zeros. It turns to an
// exponent from 1E15 upwards and below 0.0001, and rounding comes before that choice:
// 999999999999999.9 rounds up to 1E15 and is written that way. The exponent has no plus sign and
// no padding.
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
      {1e-320, "1E-320"},  // a subnormal double: its shortest digits, not its binary tail
      {1e4000L, "1E4000"},
      {LDBL_MAX, "1.18973149535723E4932"},
      {LDBL_TRUE_MIN, "4E-4951"},
      {0.30000000000000004, "0.3"},
      {1234567.891, "1234567.891"},
      {std::numeric_limits<long double>::quiet_NaN(), "NAN"},
      {std::numeric_limits<long double>::infinity(), "INF"},
      {-std::numeric_limits<long double>::infinity(), "-INF"},
  };
  for (const TGeneralCase& item : cases) {
    // The settings are passed with each call, so the result does not depend on the locale of the
    // machine.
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
    double value = mantissa(random) * std::pow(10.0, exponent(random));
    // Every fourth value has 16 digits ending in a 5: a half at the 15th digit as written.
    if (i % 4 == 0) {
      // Gives a 15-digit number from 100000000000000 to 999999999999999. The 5 appended below
      // becomes the 16th digit, just where rounding to 15 has to decide.
      const long long head =
          100'000'000'000'000LL + static_cast<long long>(random() % 900'000'000'000'000ULL);
      value = std::stod(std::to_string(head) + "5e" + std::to_string(exponent(random)));
    }
    const std::string text = FloatToStr(value, PointSettings());
    // Reference: the shortest digits rounded by hand at the 15th, halves away from zero.
    const auto [rounded, power] = RoundReference(ShortestReference(value), 15);
    // Both sides are read back as numbers, because the function may write the plain or the
    // exponent form while the reference is always an integer with an exponent.
    const std::string reference = std::to_string(rounded) + "e" + std::to_string(power);
    EXPECT_EQ(std::stod(text), std::stod(reference)) << text << " " << value;
    // The longest texts here have 20 characters: 15 digits and a point with an exponent such as
    // "E-30", or "0.000" followed by 15 digits.
    EXPECT_LE(text.size(), 22u);
  }
}

TEST(IntToStr, PlainDecimal) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(-42), "-42");
  EXPECT_EQ(IntToStr(std::numeric_limits<int64_t>::max()), "9223372036854775807");
  // The lowest value has no positive counterpart in 64 bits, so a conversion that negates first
  // and then writes the digits would overflow here.
  EXPECT_EQ(IntToStr(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
}

}  // namespace
}  // namespace velora

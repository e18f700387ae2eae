/*
 * Checks how text becomes integers, floats and date-times, using tables of accepted and refused
 * inputs. The Try forms report a refusal as an empty optional, while the plain forms throw
 * EConvertError with a Spanish message that quotes the text. Float and date parsing take their
 * separators, field order and AM/PM words from the TFormatSettings given by the caller, so several
 * tests vary those fields. The date-time tests run under a fixed clock, because a date without a
 * year takes the current one.
 */
#include <velora/platform/parse.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <velora/platform/clock.h>
#include <velora/platform/exceptions.h>
#include "tests/support/expect_raises.h"
#include "tests/support/moment.h"

namespace velora {
namespace {

using testing::ExpectRaises;

// Decimal comma with the point for thousands; the other fields keep their defaults. Setting a
// thousand separator does not make grouped digits acceptable: "1.000,5" is refused below.
TFormatSettings CommaSettings() {
  TFormatSettings settings;
  settings.DecimalSeparator = ",";
  settings.ThousandSeparator = ".";
  return settings;
}

TEST(StrToInt, GoodInputs) {
  // A sign may stand before a hexadecimal prefix, so "-$10" is -16. Decimal text must fit the
  // signed range, but hexadecimal text may fill all 64 bits and is read as a bit pattern, which
  // makes sixteen F digits -1.
  const struct {
    const char* FText;
    int64_t FValue;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"-42", -42},
      {"+7", 7},
      {"  12", 12},
      {"\t\n12", 12},
      {"007", 7},
      {"$FF", 255},
      {"$ff", 255},
      {"0xFF", 255},
      {"0X1a", 26},
      {"-$10", -16},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"$7FFFFFFFFFFFFFFF", std::numeric_limits<int64_t>::max()},
      {"$FFFFFFFFFFFFFFFF", -1},
  };
  for (const auto& item : cases) {
    // An empty optional compares unequal to a number, so a refused text fails here without a
    // separate has_value check.
    EXPECT_EQ(TryStrToInt64(item.FText), item.FValue) << item.FText;
    EXPECT_EQ(StrToInt64(item.FText), item.FValue) << item.FText;
  }
  // The 32-bit form accepts both ends of its range. Hexadecimal turns negative once bit 31 is set,
  // so $7FFFFFFF is still the largest positive value.
  EXPECT_EQ(TryStrToInt("2147483647"), 2147483647);
  EXPECT_EQ(TryStrToInt("-2147483648"), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(TryStrToInt("$FFFFFFFF"), -1);  // the 32-bit pattern, as the classic parser reads it
  EXPECT_EQ(TryStrToInt("$7FFFFFFF"), 2147483647);
  EXPECT_EQ(StrToInt(" -5"), -5);
}

// Trailing blanks are refused here although TryStrToFloat accepts " 3.5 ". Digits must be ASCII,
// and the decimal rows next to the 64-bit limits lie exactly one past each end.
// "$10000000000000000" is 2^64, which needs a 65th bit.
TEST(StrToInt, BadInputsFail) {
  const char* cases[] = {"",
                         "   ",
                         "12 ",  // leading blanks only, as the classic conversion
                         "  12  ",
                         "12\t",
                         "-5 ",
                         "$FF ",
                         "-",
                         "+",
                         "$",
                         "0x",
                         "1.5",
                         "1,5",
                         "12a",
                         "a12",
                         "1 2",
                         "- 1",
                         "--1",
                         "$G",
                         "0xFG",
                         "1e3",
                         "INF",
                         "NAN",
                         "١٢",
                         "9223372036854775808",
                         "-9223372036854775809",
                         "99999999999999999999999",
                         "$10000000000000000"};
  for (const char* text : cases) {
    EXPECT_FALSE(TryStrToInt64(text).has_value()) << text;
    EXPECT_FALSE(TryStrToInt(text).has_value()) << text;
  }
  // Each of these fits 64 bits but not 32: the decimals are one past either end, and $100000000 is
  // 2^32. The narrow form has to refuse them rather than cut them down; $100000000 would otherwise
  // become 0.
  for (const char* text : {"2147483648", "-2147483649", "$100000000"}) {
    EXPECT_FALSE(TryStrToInt(text).has_value()) << text;
    EXPECT_TRUE(TryStrToInt64(text).has_value()) << text;
  }
  ExpectRaises<EConvertError>([&] { StrToInt("abc"); }, "'abc' no es un valor entero válido");
  EXPECT_THROW(StrToInt64("1.5"), EConvertError);
}

// The limit is inclusive and applies to the value, not to the number of digits: "0010" passes with
// a limit of 10. With INT64_MAX as the limit, 9223372036854775808 must be refused without the
// running total overflowing. Signs, blanks and prefixes are refused, unlike in StrToInt.
TEST(TryWholeNumber, OnlyDecimalDigitsUpToTheLimit) {
  const struct {
    std::string_view Text;
    int64_t Max;
    std::optional<int64_t> Value;
  } cases[] = {
      {"0", 10, 0},
      {"0010", 10, 10},
      {"999999999", 999999999, 999999999},
      {"1000000000", 999999999, std::nullopt},
      {"9223372036854775807", INT64_MAX, INT64_MAX},
      {"9223372036854775808", INT64_MAX, std::nullopt},
      {"99999999999999999999999", INT64_MAX, std::nullopt},
      {"", 10, std::nullopt},
      {"+5", 10, std::nullopt},
      {"-5", 10, std::nullopt},
      {" 5", 10, std::nullopt},
      {"5 ", 10, std::nullopt},
      {"0x5", 10, std::nullopt},
      {"five", 10, std::nullopt},
      {"1.5", 10, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(TryWholeNumber(c.Text, c.Max), c.Value) << c.Text;
}

// Digits on one side of the separator are enough, and blanks are allowed at both ends. The
// expected values are long double literals compared exactly, so a result rounded through double
// would fail on 0.1. An exponent too small to represent, as in 1e-6000, gives zero and not a
// refusal.
TEST(StrToFloat, GoodInputs) {
  const struct {
    const char* FText;
    long double FValue;
  } cases[] = {
      {"0", 0},     {"12", 12},     {"-12.5", -12.5L}, {"+0.25", 0.25L},    {" 3.5 ", 3.5L},
      {".5", 0.5L}, {"5.", 5},      {"1e3", 1000},     {"1.5E-3", 0.0015L}, {"2e+2", 200},
      {"-0", 0},    {"1e-6000", 0}, {"0.1", 0.1L},     {"00012.50", 12.5L},
  };
  for (const auto& item : cases) {
    EXPECT_EQ(TryStrToFloat(item.FText, TFormatSettings{}), item.FValue) << item.FText;
  }
  EXPECT_EQ(TryStrToFloat("1,5E3", CommaSettings()), 1500);
  EXPECT_EQ(TryStrToFloat("-12,25", CommaSettings()), -12.25L);
  TFormatSettings wide;
  // The decimal separator is a string and may take more than one byte, so the parser has to match
  // and skip its full length.
  wide.DecimalSeparator = "\xd9\xab";
  // The literal is split because a hexadecimal escape takes in every hex digit that follows;
  // joined up, the 5 would become part of the escape.
  EXPECT_EQ(TryStrToFloat("1\xd9\xab"
                          "5",
                          wide),
            1.5L);
  // Far above the largest double, about 1.8e308, yet a valid long double, so the range check must
  // use the wider type.
  EXPECT_EQ(TryStrToFloat("1e4000", TFormatSettings{}), 1e4000L);
}

// The least values of the extended format have fewer digits; they read as themselves, not as zero.
TEST(StrToFloat, ValuesBelowTheNormalRange) {
  // The texts below spell this value for the 80-bit extended format, so the table relies on long
  // double having that format. The long row moves the point 40 places and raises the exponent from
  // -4951 to -4911, so digits and exponent must be weighed together before deciding that a value
  // underflows.
  constexpr long double kLeast = std::numeric_limits<long double>::denorm_min();
  const struct {
    const char* FText;
    long double FValue;
  } cases[] = {
      {"3.6451995318824746025e-4951", kLeast},
      {"-3.6451995318824746025E-4951", -kLeast},
      {"1e-4940", 1e-4940L},
      {"-2.5E-4945", -2.5E-4945L},
      {"0.00000000000000000000000000000000000000036451995318824746025e-4911", kLeast},
      {"1e-4952", 0},  // below half the least step
  };
  for (const auto& item : cases) {
    EXPECT_EQ(TryStrToFloat(item.FText, TFormatSettings{}), item.FValue) << item.FText;
  }
  EXPECT_EQ(TryStrToFloat("3,6451995318824746025e-4951", CommaSettings()), kLeast);
}

// Overflow is refused, whereas underflow reads as zero. INF, NAN and 0x10, which the C library's
// strtold would accept, are refused too. The last exponent row is too long for a 64-bit integer,
// so reading the exponent must not wrap.
TEST(StrToFloat, BadInputsFail) {
  const char* cases[] = {
      "",     " ",     ".",   "-",     "+.",      "e5",     "1e",
      "1e+",  "1.2.3", "1,5", "1 000", "1,000.5", "abc",    "12a",
      "INF",  "-INF",  "NAN", "nan",   "0x10",    "1e5000", "-1e99999999999999999999",
      "1..2", "1e5.5", "--1"};
  for (const char* text : cases) {
    EXPECT_FALSE(TryStrToFloat(text, TFormatSettings{}).has_value()) << text;
  }
  // With a decimal comma, the point is accepted neither as a decimal mark nor as a grouping mark.
  EXPECT_FALSE(TryStrToFloat("1.5", CommaSettings()).has_value());
  EXPECT_FALSE(TryStrToFloat("1.000,5", CommaSettings()).has_value());
  ExpectRaises<EConvertError>([&] { StrToFloat("abc", TFormatSettings{}); },
                              "'abc' no es un valor numérico válido");
}

// googletest builds a new fixture object for each test, so the clock is in place before the body
// runs. Without it, "5/3" would take the year of the day the tests run.
class StrToDateTimeTest : public ::testing::Test {
 protected:
  // "Now" is 5 March 2024 10:30.
  TScopedClock FClock{
      [] { return CombineDateTime(EncodeDate(2024, 3, 5), EncodeTime(10, 30, 0, 0)); }};
};

using testing::At;

// Two-digit years fall in a hundred-year window that starts 50 years before the clock's 2024: 73
// gives 2073 and 74 gives 1974. Padding matters, since "1" is 2001 but "0001" is year 1. A time
// alone lands on day zero as a bare fraction. For 29/12/1899 06:00 the day is -1 and the time is
// added as a magnitude, giving -1.25.
TEST_F(StrToDateTimeTest, GoodInputsInDayMonthYearOrder) {
  const struct {
    const char* FText;
    TDateTime FValue;
  } cases[] = {
      {"5/3/2024", At(2024, 3, 5)},
      {"05/03/2024", At(2024, 3, 5)},
      {" 05/03/2024 ", At(2024, 3, 5)},
      {"31/12/1899", At(1899, 12, 31)},
      {"1/1/1", At(2001, 1, 1)},
      {"1/1/0001", At(1, 1, 1)},
      {"29/2/2024", At(2024, 2, 29)},
      {"05/03/24", At(2024, 3, 5)},
      {"5/3/73", At(2073, 3, 5)},
      {"5/3/74", At(1974, 3, 5)},
      {"5/3/99", At(1999, 3, 5)},
      {"5/3/00", At(2000, 3, 5)},
      {"5/3", At(2024, 3, 5)},
      {"25/12", At(2024, 12, 25)},
      {"05/03/2024 14:07", At(2024, 3, 5, 14, 7)},
      {"05/03/2024 14:07:30", At(2024, 3, 5, 14, 7, 30)},
      {"05/03/2024 14:07:30.250", At(2024, 3, 5, 14, 7, 30, 250)},
      {"05/03/2024 2:07 pm", At(2024, 3, 5, 14, 7)},
      {"05/03/2024 12:00 AM", At(2024, 3, 5, 0, 0)},
      {"05/03/2024 12:00pm", At(2024, 3, 5, 12, 0)},
      {"14:07", TDateTime(EncodeTime(14, 7, 0, 0))},
      {"14:07:30", TDateTime(EncodeTime(14, 7, 30, 0))},
      {"2 pm", TDateTime(EncodeTime(14, 0, 0, 0))},
      {"0:00", TDateTime(0)},
      {"29/12/1899 06:00", TDateTime(-1.25)},
  };
  for (const auto& item : cases) {
    const std::optional<TDateTime> value = TryStrToDateTime(item.FText, TFormatSettings{});
    // Must stop the test here, because the next line dereferences the optional.
    ASSERT_TRUE(value.has_value()) << item.FText;
    // Tolerates a few last-place units, since the time fraction may be rounded differently on the
    // two sides.
    EXPECT_DOUBLE_EQ(value->Value(), item.FValue.Value()) << item.FText;
  }
}

TEST_F(StrToDateTimeTest, HonoursTheSettingsOrderAndSeparators) {
  TFormatSettings us;
  us.DateOrder = TDateOrder::MDY;
  EXPECT_EQ(TryStrToDateTime("3/5/2024", us), At(2024, 3, 5));
  EXPECT_EQ(TryStrToDateTime("12/25", us), At(2024, 12, 25));
  // The configured order is binding: 25 is no month, and the parser does not try day first
  // instead.
  EXPECT_FALSE(TryStrToDateTime("25/12/2024", us).has_value());
  TFormatSettings iso;
  iso.DateOrder = TDateOrder::YMD;
  iso.DateSeparator = "-";
  EXPECT_EQ(TryStrToDateTime("2024-03-05", iso), At(2024, 3, 5));
  EXPECT_EQ(TryStrToDateTime("24-03-05", iso), At(2024, 3, 5));
  // Without a year, the remaining two fields keep their relative order, here month and then day.
  EXPECT_EQ(TryStrToDateTime("03-05", iso), At(2024, 3, 5));
  EXPECT_FALSE(TryStrToDateTime("2024/03/05", iso).has_value());
  TFormatSettings german = CommaSettings();
  german.DateSeparator = ".";
  german.TimeSeparator = ":";
  EXPECT_EQ(TryStrToDateTime("5.3.2024 14:07", german), At(2024, 3, 5, 14, 7));
  // The fraction of a second uses the decimal separator and is a decimal fraction, so ",5" is 500
  // milliseconds and not 5.
  EXPECT_EQ(TryStrToDateTime("5.3.2024 14:07:30,5", german), At(2024, 3, 5, 14, 7, 30, 500));
  TFormatSettings dotTime;
  dotTime.TimeSeparator = ".";
  EXPECT_EQ(TryStrToDateTime("5/3/2024 14.07", dotTime), At(2024, 3, 5, 14, 7));
  TFormatSettings spanish;
  spanish.TimeAMString = "a. m.";
  spanish.TimePMString = "p. m.";
  // The marker contains points and a blank, so it has to be matched as a whole and not cut at the
  // first space.
  EXPECT_EQ(TryStrToDateTime("5/3/2024 2:07 p. m.", spanish), At(2024, 3, 5, 14, 7));
}

// A lone number is neither a date nor a time, though "2 pm" is accepted above. With a marker the
// hour must be 1 to 12, so "0:00 am" fails while plain "0:00" passes. A fraction of four digits is
// finer than a millisecond and is refused rather than rounded.
TEST_F(StrToDateTimeTest, BadInputsFail) {
  const char* cases[] = {"",
                         " ",
                         "abc",
                         "5",
                         "2024",
                         "12.5",
                         "5-3-2024",
                         "5.3.2024",
                         "32/1/2024",
                         "29/2/2023",
                         "0/1/2024",
                         "1/13/2024",
                         "1/0/2024",
                         "5/3/10000",
                         "5/3/2024 25:00",
                         "5/3/2024 14:60",
                         "5/3/2024 14:07:60",
                         "5/3/2024 13:00 pm",
                         "5/3/2024 0:00 am",
                         "14",
                         "14:",
                         "5/3/2024 x",
                         "5/3/2024 14:07 x",
                         "5//2024",
                         "/5/3",
                         "5/3/2024/1",
                         "00005/3/2024",
                         "5/3/2024 1:2:3:4",
                         "5/3/2024 14:07:30.1234",
                         "5/3/2024T14:07"};
  for (const char* text : cases) {
    EXPECT_FALSE(TryStrToDateTime(text, TFormatSettings{}).has_value()) << text;
  }
  ExpectRaises<EConvertError>([&] { StrToDateTime("x", TFormatSettings{}); },
                              "'x' no es una fecha válida");
}

}  // namespace
}  // namespace velora

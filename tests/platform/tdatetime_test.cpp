/*
 * Fixes the rules of a date-time held as a double, whose whole part counts days from 1899-12-30
 * and whose fraction is the time of day. Before that epoch the fraction is still added as a
 * magnitude, so -1.25 is day -1 at 06:00, and plain addition or subtraction gives wrong results
 * there. The tests cover encoding, decoding, combining, stepping by days and months, and
 * conversion to a linear instant. Impossible input makes the encoders throw, or return false in
 * their Try forms, while decoding a value outside years 1 to 9999 gives zeros.
 */
#include <velora/platform/tdatetime.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <velora/platform/exceptions.h>
#include "tests/support/expect_raises.h"

namespace velora {
namespace {

using testing::ExpectRaises;

TEST(TDateTime, EncodeDateKnownValues) {
  struct Case {
    int Year, Month, Day;
    double Expected;
  };
  // 1900 was not a leap year, so 1 March is 2 + 31 + 28 = 61. The first and last days of the
  // calendar, -693593 and 2958465, are the limits that the decoding tests step past.
  const Case cases[] = {
      {1899, 12, 30, 0},   {1899, 12, 31, 1},   {1900, 1, 1, 2},         {1899, 12, 29, -1},
      {1900, 3, 1, 61},    {2000, 1, 1, 36526}, {2024, 2, 29, 45351},    {2024, 3, 5, 45356},
      {1970, 1, 1, 25569}, {1, 1, 1, -693593},  {9999, 12, 31, 2958465}, {1600, 3, 1, -109511},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeDate(c.Year, c.Month, c.Day).Value(), c.Expected)
        << c.Year << "-" << c.Month << "-" << c.Day;
  }
}

// The messages pad the year to four places and the month and day to two, with a minus sign
// counting as a place, so month -1 appears as "2024--1-05".
TEST(TDateTime, EncodeDateRejectsImpossibleDates) {
  struct Case {
    int Year, Month, Day;
    const char* Message;
  };
  const Case cases[] = {
      {2024, 1, 32, "Fecha inválida: 2024-01-32"},  {2023, 2, 29, "Fecha inválida: 2023-02-29"},
      {1900, 2, 29, "Fecha inválida: 1900-02-29"},  {2024, 4, 31, "Fecha inválida: 2024-04-31"},
      {2024, 0, 1, "Fecha inválida: 2024-00-01"},   {2024, 13, 1, "Fecha inválida: 2024-13-01"},
      {2024, 1, 0, "Fecha inválida: 2024-01-00"},   {0, 1, 1, "Fecha inválida: 0000-01-01"},
      {10000, 1, 1, "Fecha inválida: 10000-01-01"}, {2024, -1, 5, "Fecha inválida: 2024--1-05"},
  };
  for (const Case& c : cases) {
    TDateTime result(123.0);
    EXPECT_FALSE(TryEncodeDate(c.Year, c.Month, c.Day, result));
    EXPECT_EQ(result.Value(), 123.0) << "a failed encoding leaves the result alone";
    ExpectRaises<EConvertError>([&] { EncodeDate(c.Year, c.Month, c.Day); }, c.Message);
  }
}

// A day has 86,400,000 milliseconds, so the last encodable time is 86399999/86400000 and a time of
// day stays below 1.
TEST(TDateTime, EncodeTimeKnownValues) {
  struct Case {
    int Hour, Minute, Second, MilliSecond;
    double Expected;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0.0},
      {6, 0, 0, 0, 0.25},
      {12, 0, 0, 0, 0.5},
      {18, 0, 0, 0, 0.75},
      {0, 0, 0, 1, 1.0 / 86400000.0},
      {23, 59, 59, 999, 86399999.0 / 86400000.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(EncodeTime(c.Hour, c.Minute, c.Second, c.MilliSecond).Value(), c.Expected);
  }
}

// The upper ends are exclusive, so 24:00 and second 60 are refused. Milliseconds are padded to
// three places including the sign, hence "-01".
TEST(TDateTime, EncodeTimeRejectsImpossibleTimes) {
  struct Case {
    int Hour, Minute, Second, MilliSecond;
    const char* Message;
  };
  const Case cases[] = {
      {24, 0, 0, 0, "Hora inválida: 24:00:00.000"},    {-1, 0, 0, 0, "Hora inválida: -1:00:00.000"},
      {0, 60, 0, 0, "Hora inválida: 00:60:00.000"},    {0, 0, 60, 0, "Hora inválida: 00:00:60.000"},
      {0, 0, 0, 1000, "Hora inválida: 00:00:00.1000"}, {0, 0, 0, -1, "Hora inválida: 00:00:00.-01"},
  };
  for (const Case& c : cases) {
    TDateTime result;
    EXPECT_FALSE(TryEncodeTime(c.Hour, c.Minute, c.Second, c.MilliSecond, result));
    ExpectRaises<EConvertError>([&] { EncodeTime(c.Hour, c.Minute, c.Second, c.MilliSecond); },
                                c.Message);
  }
}

// Walks the 3,652,059 days of the calendar with a running day number, so a skipped or repeated
// date shows up at once. ASSERT is used in the loop so that the first mismatch ends the test
// instead of flooding the output.
TEST(TDateTime, EveryDayOfYearsOneTo9999RoundTrips) {
  double expected = EncodeDate(1, 1, 1).Value();
  // The starting week day comes from the function under test, so the loop checks only that the
  // days follow on; DayOfWeekStartsOnSunday checks the actual values.
  int weekDay = DayOfWeek(TDateTime(expected));
  for (int year = 1; year <= 9999; ++year) {
    for (int month = 1; month <= 12; ++month) {
      const int days = DaysInMonth(year, month);
      for (int day = 1; day <= days; ++day) {
        TDateTime value;
        ASSERT_TRUE(TryEncodeDate(year, month, day, value)) << year << "-" << month << "-" << day;
        // Consecutive dates are consecutive day numbers, and the week days follow on.
        ASSERT_EQ(value.Value(), expected) << year << "-" << month << "-" << day;
        ASSERT_EQ(DayOfWeek(value), weekDay);
        const TDateParts parts = DecodeDate(value);
        ASSERT_EQ(parts.Year, year);
        ASSERT_EQ(parts.Month, month);
        ASSERT_EQ(parts.Day, day);
        // Noon decodes to the same day also before the epoch (where it is day - 0.5).
        const TDateParts noon = DecodeDate(CombineDateTime(value, TDateTime(0.5)));
        ASSERT_EQ(noon.Day, day);
        expected += 1;
        // Wraps within 1 to 7: 7 % 7 + 1 is 1, and 6 % 7 + 1 is 7.
        weekDay = weekDay % 7 + 1;
      }
    }
  }
  // After the last pass the counter stands one day beyond the calendar.
  EXPECT_EQ(expected - 1, EncodeDate(9999, 12, 31).Value());
}

// A century year is a leap year when 400 divides it, which separates 2000 from 1900 and 2100. A
// month outside 1 to 12 has 0 days and raises no error.
TEST(TDateTime, DaysInMonthAndLeapYears) {
  struct Case {
    int Year, Month, Days;
  };
  const Case cases[] = {{2024, 2, 29}, {2023, 2, 28}, {2000, 2, 29},  {1900, 2, 28}, {2100, 2, 28},
                        {2024, 1, 31}, {2024, 4, 30}, {2024, 12, 31}, {2024, 0, 0},  {2024, 13, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(DaysInMonth(c.Year, c.Month), c.Days) << c.Year << "/" << c.Month;
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(2023));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2100));
}

TEST(TDateTime, DecodeClassicNegativeValues) {
  struct Case {
    double Value;
    int Year, Month, Day, Hour, Minute;
  };
  // Both -0.5 and 0.5 are noon on 1899-12-30, because day zero has no sign to tell them apart. For
  // -1.75 the day is -1 and the time 0.75, or 18:00. In the last row, 0.6 of a day is 14.4 hours,
  // or 14:24.
  const Case cases[] = {
      {-1.25, 1899, 12, 29, 6, 0}, {-1.75, 1899, 12, 29, 18, 0},  {-0.5, 1899, 12, 30, 12, 0},
      {0.5, 1899, 12, 30, 12, 0},  {-2.0, 1899, 12, 28, 0, 0},    {1.25, 1899, 12, 31, 6, 0},
      {-693593.5, 1, 1, 1, 12, 0}, {45356.6, 2024, 3, 5, 14, 24},
  };
  for (const Case& c : cases) {
    const TDateParts date = DecodeDate(TDateTime(c.Value));
    const TTimeParts time = DecodeTime(TDateTime(c.Value));
    EXPECT_EQ(date.Year, c.Year) << c.Value;
    EXPECT_EQ(date.Month, c.Month) << c.Value;
    EXPECT_EQ(date.Day, c.Day) << c.Value;
    EXPECT_EQ(time.Hour, c.Hour) << c.Value;
    EXPECT_EQ(time.Minute, c.Minute) << c.Value;
  }
}

TEST(TDateTime, DecodeRoundsToTheMillisecondAndRollsOverConsistently) {
  const double ms = 1.0 / 86400000.0;
  struct Case {
    double Value;
    int Day, Hour, Minute, Second, MilliSecond;
  };
  const double base = EncodeDate(2024, 3, 5).Value();
  // Doubles near 45356 lie about 0.6 microseconds apart, fine enough to place a value 0.4 or 0.6
  // ms from a boundary. Date and time must be taken from the same rounded value; rounding the time
  // alone would give the 5th at 00:00, a whole day early.
  const Case cases[] = {
      {base + 0.4 * ms, 5, 0, 0, 0, 0},
      {base + 0.6 * ms, 5, 0, 0, 0, 1},
      {base + 1 - 0.4 * ms, 6, 0, 0, 0, 0},  // rounds to 24:00: the next day at midnight
      {base + 1 - 0.6 * ms, 5, 23, 59, 59, 999},
      {base + 0.5, 5, 12, 0, 0, 0},
      {base + EncodeTime(14, 7, 30, 250).Value(), 5, 14, 7, 30, 250},
  };
  for (const Case& c : cases) {
    const TDateTime value(c.Value);
    const TDateParts date = DecodeDate(value);
    const TTimeParts time = DecodeTime(value);
    EXPECT_EQ(date.Day, c.Day) << c.Value;
    EXPECT_EQ(time.Hour, c.Hour) << c.Value;
    EXPECT_EQ(time.Minute, c.Minute) << c.Value;
    EXPECT_EQ(time.Second, c.Second) << c.Value;
    EXPECT_EQ(time.MilliSecond, c.MilliSecond) << c.Value;
    // DateOf and TimeOf split the same way.
    EXPECT_EQ(DecodeDate(DateOf(value)).Day, c.Day);
    EXPECT_EQ(DecodeTime(TimeOf(value)).MilliSecond, c.MilliSecond);
    EXPECT_EQ(DayOfWeek(value), DayOfWeek(DateOf(value)));
  }
  // Before the epoch a fraction near a whole day rolls forward too: -1.99999999... is the
  // midnight that starts 1899-12-30.
  const TDateTime nearMidnight(-2.0 + 0.3 * ms);
  EXPECT_EQ(DecodeDate(nearMidnight).Day, 30);
  EXPECT_EQ(DecodeTime(nearMidnight).Hour, 0);
}

// The last two values lie one day outside either end of the calendar. NaN, the infinities and
// 1e300 do not fit an integer day number, and converting them to one is undefined in C++, so the
// range has to be checked first.
TEST(TDateTime, DecodeOutsideTheCalendarGivesZeros) {
  const double cases[] = {std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          1e300,
                          -1e300,
                          -693594.0,
                          2958466.0};
  for (double value : cases) {
    const TDateParts date = DecodeDate(TDateTime(value));
    EXPECT_EQ(date.Year, 0) << value;
    EXPECT_EQ(date.Month, 0) << value;
    EXPECT_EQ(date.Day, 0) << value;
    // Even here the week day stays within 1 to 7, unlike the date parts, which become zero.
    EXPECT_LT(DayOfWeek(TDateTime(value)), 8);
    EXPECT_GT(DayOfWeek(TDateTime(value)), 0);
  }
  EXPECT_EQ(DecodeTime(TDateTime(std::numeric_limits<double>::quiet_NaN())).Hour, 0);
}

// The result takes the whole part of the date and the fraction of the time, dropping the rest:
// -1.9 with 0.25 gives -1.25, and 10 with 3.5 gives 10.5. The date decides the sign, so -3 gives
// -3.25 whether the time is 0.25 or -0.25.
TEST(TDateTime, CombineDateTimeFollowsTheClassicConvention) {
  struct Case {
    double Date, Time, Expected;
  };
  const Case cases[] = {
      {-1, 0.25, -1.25}, {-1.9, 0.25, -1.25}, {45356, 0.5, 45356.5}, {45356.9, 0.25, 45356.25},
      {0, 0.75, 0.75},   {-2, 0, -2},         {10, 3.5, 10.5},       {-3, -0.25, -3.25},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(CombineDateTime(TDateTime(c.Date), TDateTime(c.Time)).Value(), c.Expected)
        << c.Date << " + " << c.Time;
  }
}

// An instant is linear: -1.25 is day -1 plus 0.25, or -0.75. Going back, -0.75 lies in day -1 with
// 0.25 left over, which gives -1.25 again. For -1e-20 the part left over rounds to 1.0, which has
// to carry into day 0.
TEST(TDateTime, InstantConversions) {
  struct Case {
    double Classic, Instant;
  };
  const Case cases[] = {{-1.25, -0.75}, {-1.75, -0.25}, {-2.0, -2.0},        {0.0, 0.0},
                        {1.25, 1.25},   {-10.5, -9.5},  {45356.25, 45356.25}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(ToInstant(TDateTime(c.Classic)), c.Instant) << c.Classic;
    EXPECT_DOUBLE_EQ(FromInstant(c.Instant).Value(), c.Classic) << c.Instant;
  }
  // A negative instant too small to leave a fraction is the following midnight, not a day early.
  EXPECT_EQ(FromInstant(-1e-20).Value(), 0.0);
  EXPECT_EQ(FromInstant(-5.0 - 1e-20).Value(), -5.0);
}

// The step applies to the linear instant: -1.25 is -0.75, and two days later is 1.25, still 06:00.
// Adding 2 to the raw value would give 0.75, which is 18:00 on the wrong day.
TEST(TDateTime, IncDayKeepsTheTimeOfDayAcrossTheEpoch) {
  struct Case {
    double Start, Days, Expected;
  };
  const Case cases[] = {
      {-1.25, 1, 0.25},        {-1.25, 2, 1.25},    {0.25, -1, -1.25}, {-1.25, -1, -2.25},
      {45356.75, 2, 45358.75}, {-1.25, 0.5, -1.75}, {1.0, -0.5, 0.5},  {0.25, -0.5, -1.75},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(IncDay(TDateTime(c.Start), c.Days).Value(), c.Expected)
        << c.Start << " + " << c.Days;
  }
}

TEST(TDateTime, IncMonthClampsTheDayAndKeepsTheTime) {
  const auto at = [](int pInYear, int pInMonth, int pInDay, int pInHour = 0, int pInMinute = 0) {
    return CombineDateTime(EncodeDate(pInYear, pInMonth, pInDay),
                           EncodeTime(pInHour, pInMinute, 0, 0));
  };
  // The day is clamped to the length of the target month, so 31 January 2023 becomes 28 February.
  // The count 119987 is 9998 * 12 + 11, the full span from January of year 1 to December 9999, so
  // those two rows just reach the limits.
  const struct {
    TDateTime Start;
    int Months;
    TDateTime Expected;
  } cases[] = {
      {at(2023, 1, 31, 10, 30), 1, at(2023, 2, 28, 10, 30)},
      {at(2024, 1, 31, 10, 30), 1, at(2024, 2, 29, 10, 30)},
      {at(2024, 2, 29), 12, at(2025, 2, 28)},
      {at(2024, 3, 31, 23, 59), -1, at(2024, 2, 29, 23, 59)},
      {at(2024, 1, 15), 25, at(2026, 2, 15)},
      {at(2024, 1, 15), -13, at(2022, 12, 15)},
      {at(2024, 5, 31), 0, at(2024, 5, 31)},
      {at(2024, 12, 31), 1, at(2025, 1, 31)},
      {at(1, 1, 1), 119987, at(9999, 12, 1)},
      {at(9999, 12, 31), -119987, at(1, 1, 31)},
      {TDateTime(-1.25), 1, TDateTime(30.25)},  // 1899-12-29 06:00 -> 1900-01-29 06:00
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IncMonth(c.Start, c.Months), c.Expected) << c.Start.Value() << " " << c.Months;
  }
  // Without a count, the step is one month.
  EXPECT_EQ(IncMonth(at(2024, 1, 31)), at(2024, 2, 29));
}

// The message gives the raw day number and a signed month count. INT32_MAX added to a month index
// exceeds 32 bits, so the sum must not wrap back into the calendar.
TEST(TDateTime, IncMonthOutsideTheCalendarFails) {
  const struct {
    TDateTime Start;
    int Months;
    const char* Message;
  } cases[] = {
      {EncodeDate(9999, 12, 1), 1, "Fecha fuera del calendario para IncMonth: 2958435 +1 meses"},
      {EncodeDate(1, 1, 31), -1, "Fecha fuera del calendario para IncMonth: -693563 -1 meses"},
      {TDateTime(1e300), 1,
       "Fecha fuera del calendario para IncMonth: 1.0000000000000001e+300 +1 meses"},
      {EncodeDate(2024, 1, 1), INT32_MAX,
       "Fecha fuera del calendario para IncMonth: 45292 +2147483647 meses"},
  };
  for (const auto& c : cases) {
    ExpectRaises<EConvertError>([&] { IncMonth(c.Start, c.Months); }, c.Message);
  }
}

// The distance is measured between instants: -1.25 to 0.25 is -0.75 to 0.25, one day, where raw
// subtraction gives 1.5. From -1.75 to -1.25 the raw difference even has the wrong sign, because
// 18:00 comes after 06:00.
TEST(TDateTime, DaysBetweenIsTheRealDistance) {
  struct Case {
    double From, To, Expected;
  };
  const Case cases[] = {
      {-1.25, 0.25, 1.0}, {0.25, -1.25, -1.0},     {-1.75, -1.25, -0.5},
      {-2.0, 0.0, 2.0},   {45356.0, 45358.5, 2.5},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(DaysBetween(TDateTime(c.From), TDateTime(c.To)), c.Expected)
        << c.From << " -> " << c.To;
  }
}

TEST(TDateTime, DayOfWeekStartsOnSunday) {
  struct Case {
    int Year, Month, Day, WeekDay;
  };
  const Case cases[] = {{1899, 12, 30, 7}, {1899, 12, 31, 1}, {2024, 3, 5, 3},  {2000, 1, 1, 7},
                        {1, 1, 1, 2},      {1899, 12, 29, 6}, {9999, 12, 31, 6}};
  for (const Case& c : cases) EXPECT_EQ(DayOfWeek(EncodeDate(c.Year, c.Month, c.Day)), c.WeekDay);
  // The fraction must not move the day: -1.25 belongs to day -1, a Friday, while rounding down to
  // -2 would give Thursday, 5.
  EXPECT_EQ(DayOfWeek(TDateTime(-1.25)), 6);
}

}  // namespace
}  // namespace velora

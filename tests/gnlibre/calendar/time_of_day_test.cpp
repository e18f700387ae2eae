/*
 * Tests the text for the time between two moments and the arithmetic that adds an amount to one
 * field of a time of day. TimeEllapsed splits a difference into days, hours, minutes and seconds,
 * dropping fractions of a second. SumaATiempo works on the time alone, ignores the date, and
 * carries or borrows between fields, but raises when the result leaves the day.
 */
#include <velora/gnlibre/calendar/time_of_day.h>

#include <gtest/gtest.h>

#include <velora/platform/exceptions.h>
#include "tests/support/expect_raises.h"

namespace velora::calendar {
namespace {

using testing::ExpectRaises;

// Gives a bare time with no day part; cases that need a date join one to it with CombineDateTime.
TDateTime Hora(int pInHour, int pInMinute, int pInSecond = 0, int pInMilliSecond = 0) {
  return EncodeTime(pInHour, pInMinute, pInSecond, pInMilliSecond);
}

TEST(TimeOfDay, TimeEllapsedTexts) {
  const TDateTime noon = CombineDateTime(EncodeDate(2024, 3, 5), Hora(12, 0));
  const double day = 1.0;
  // Each field is cut toward zero and carries its own sign, so 13:30 back to 12:00 reads -1H:-30M
  // and 4.9 seconds read 4S.
  const struct {
    TDateTime Ini, Fin;
    const char* Expected;
  } cases[] = {
      {noon, noon, "0D:0H:0M:0S."},
      {noon, CombineDateTime(EncodeDate(2024, 3, 5), Hora(13, 30)), "0D:1H:30M:0S."},
      {noon, TDateTime(noon.Value() + day + 2.0 / 24 + 3.0 / 1440 + 4.9 / 86400), "1D:2H:3M:4S."},
      {CombineDateTime(EncodeDate(2024, 3, 5), Hora(13, 30)), noon, "0D:-1H:-30M:0S."},
      {TDateTime(noon.Value() + day + 0.125), noon, "-1D:-3H:0M:0S."},
      {noon, TDateTime(noon.Value() + 400), "400D:0H:0M:0S."},
      {noon, TDateTime(noon.Value() + 59.999 / 86400), "0D:0H:0M:59S."},
      // One second on the clock whose difference as day counts is a hair below it.
      {CombineDateTime(EncodeDate(2023, 3, 5), Hora(0, 1)),
       CombineDateTime(EncodeDate(2023, 3, 5), Hora(0, 1, 1)), "0D:0H:0M:0S."},
      // The real distance before the epoch: 18:00 of 29 December 1899 to 06:00 of the 30th.
      {TDateTime(-1.75), TDateTime(0.25), "0D:12H:0M:0S."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TimeEllapsed(c.Ini, c.Fin), c.Expected) << c.Ini.Value() << " " << c.Fin.Value();
  }
}

TEST(TimeOfDay, TimeEllapsedRejectsSpansBeyond64BitMilliseconds) {
  // 1e300 days are about 8.6e307 milliseconds, still finite as a double but far beyond the roughly
  // 9.2e18 a signed 64-bit integer holds.
  ExpectRaises<ERangeError>([&] { TimeEllapsed(TDateTime(0), TDateTime(1e300)); },
                            "Intervalo fuera de rango para la función TimeEllapsed");
}

TEST(TimeOfDay, SumaATiempoAddsToOneFieldAndCarries) {
  // Carry example: 10:15:59.800 plus 1500 ms makes 2300 ms, which leaves 300 and carries 2
  // seconds; 61 seconds leave 1 and carry a minute, giving 10:16:01.300. In the last case -1.25 is
  // 06:00, because the fraction of a negative value still counts forward from midnight.
  const struct {
    int16_t Cantidad;
    char32_t Unidad;
    TDateTime Tiempo;
    TDateTime Expected;
  } cases[] = {
      {90, U'm', Hora(10, 15), Hora(11, 45)},
      {90, U'M', Hora(10, 15), Hora(11, 45)},
      {1500, U'L', Hora(10, 15, 59, 800), Hora(10, 16, 1, 300)},
      {1500, U'l', Hora(10, 15, 59, 800), Hora(10, 16, 1, 300)},
      {3, U'h', Hora(20, 59, 59, 999), Hora(23, 59, 59, 999)},
      {3661, U'S', Hora(0, 0), Hora(1, 1, 1)},
      {32767, U'L', Hora(0, 0), Hora(0, 0, 32, 767)},
      {1, U'L', Hora(23, 59, 59, 998), Hora(23, 59, 59, 999)},
      // Negative amounts borrow from the higher fields.
      {-30, U'M', Hora(10, 15), Hora(9, 45)},
      {-1, U'L', Hora(10, 0), Hora(9, 59, 59, 999)},
      {-10, U'H', Hora(10, 0), Hora(0, 0)},
      // The date is dropped; an unknown unit changes nothing else.
      {5, U'X', CombineDateTime(EncodeDate(2024, 3, 2), Hora(10, 15)), Hora(10, 15)},
      {5, U'H', CombineDateTime(EncodeDate(2024, 3, 2), Hora(10, 15)), Hora(15, 15)},
      {0, U'H', TDateTime(-1.25), Hora(6, 0)},
  };
  for (const auto& c : cases) {
    const TDateTime result = SumaATiempo(c.Cantidad, c.Unidad, c.Tiempo);
    // The tolerance is in days: 1e-12 is less than a microsecond, so a result wrong by one
    // millisecond still fails.
    EXPECT_NEAR(result.Value(), c.Expected.Value(), 1e-12)
        << c.Cantidad << " " << static_cast<char>(c.Unidad) << " " << c.Tiempo.Value();
  }
}

TEST(TimeOfDay, SumaATiempoOutsideTheDayIsAConversionError) {
  // The message shows the time that was reached, not the input: 21 + 5 gives 26:00. A negative
  // result has one sign in front, so 10:30 less 11 hours is -0:30. Exactly 24:00:00.000 is already
  // outside the day.
  const struct {
    int16_t Cantidad;
    char32_t Unidad;
    TDateTime Tiempo;
    const char* Message;
  } cases[] = {
      {5, U'H', Hora(21, 0), "Hora inválida para la función SumaATiempo: 26:00:00.000"},
      {1, U'L', Hora(23, 59, 59, 999), "Hora inválida para la función SumaATiempo: 24:00:00.000"},
      {32767, U'H', Hora(0, 0), "Hora inválida para la función SumaATiempo: 32767:00:00.000"},
      {-1, U'L', Hora(0, 0), "Hora inválida para la función SumaATiempo: -0:00:00.001"},
      {-11, U'h', Hora(10, 30), "Hora inválida para la función SumaATiempo: -0:30:00.000"},
  };
  for (const auto& c : cases) {
    ExpectRaises<EConvertError>([&] { SumaATiempo(c.Cantidad, c.Unidad, c.Tiempo); }, c.Message);
  }
}

}  // namespace
}  // namespace velora::calendar

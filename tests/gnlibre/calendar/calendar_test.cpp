/*
 * Checks the calendar functions: parts of a date, bounds of its month and year, adding an amount
 * of some unit, and counting days in ordinary or commercial reckoning, where a month has 30 days.
 * Tables fix the edge cases, mostly compared as text through Texto(); the wider tests set the
 * library against a separate reference, such as a plain loop or a TNaiveDate advanced in step with
 * the day number. Day 0 is 30 December 1899 and the fraction is the time of day. Refusals go
 * through ExpectRaises, which is given the exception type and the message.
 */
#include <velora/gnlibre/calendar/calendar.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include <velora/platform/exceptions.h>
#include "tests/support/expect_raises.h"
#include "tests/support/moment.h"

namespace velora::calendar {
namespace {

using testing::At;
using testing::ExpectRaises;

// Writes a moment down to the minute, so an expected "00:00" also checks that the time of day was
// dropped. Seconds do not appear, and a difference in them would go unnoticed. A four-digit year
// gives 16 characters, well within the buffer.
std::string Texto(TDateTime pDtValue) {
  const TDateParts date = DecodeDate(pDtValue);
  const TTimeParts time = DecodeTime(pDtValue);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", date.Year, date.Month, date.Day,
                time.Hour, time.Minute);
  return text;
}

TEST(Calendar, EsBisiestoFollowsTheGregorianRule) {
  // The century years matter most: 1900 and 2100 divide by 100 but not by 400 and are ordinary,
  // while 1600 and 2000 are leap years.
  const struct {
    uint16_t Year;
    bool Leap;
  } cases[] = {{2024, true}, {2000, true}, {2023, false}, {1900, false}, {2100, false},
               {1600, true}, {1, false},   {4, true},     {9996, true}};
  for (const auto& c : cases) EXPECT_EQ(EsBisiesto(c.Year), c.Leap) << c.Year;
}

TEST(Calendar, DatePartsIncludingDatesBeforeTheEpoch) {
  // Before day 0 the whole part gives the day and the size of the fraction gives the time: -1.25
  // is day -1 at 06:00, the 29th. Rounding down to -2 would give the 28th.
  const struct {
    TDateTime Value;
    uint16_t Year, Month, Day;
  } cases[] = {
      {At(2024, 3, 5, 14, 7), 2024, 3, 5},
      {TDateTime(-1.25), 1899, 12, 29},  // 06:00 of the day before the epoch
      {TDateTime(0.0), 1899, 12, 30},
      {At(1, 1, 1), 1, 1, 1},
      {At(9999, 12, 31, 23, 59), 9999, 12, 31},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Year(c.Value), c.Year) << c.Value.Value();
    EXPECT_EQ(Month(c.Value), c.Month) << c.Value.Value();
    EXPECT_EQ(Day(c.Value), c.Day) << c.Value.Value();
  }
}

TEST(Calendar, PeriodBoundsAreAtMidnight) {
  // Each bound falls at midnight even when the value has a time of day. December 9999 needs care
  // because its last day cannot be found by way of the following month, which lies outside the
  // calendar.
  const struct {
    TDateTime Value;
    const char* Enero;
    const char* Diciembre;
    const char* Primero;
    const char* Ultimo;
  } cases[] = {
      {At(2023, 2, 10, 18, 30), "2023-01-01 00:00", "2023-12-31 00:00", "2023-02-01 00:00",
       "2023-02-28 00:00"},
      {At(2024, 2, 10), "2024-01-01 00:00", "2024-12-31 00:00", "2024-02-01 00:00",
       "2024-02-29 00:00"},
      {At(2024, 12, 31), "2024-01-01 00:00", "2024-12-31 00:00", "2024-12-01 00:00",
       "2024-12-31 00:00"},
      {At(2024, 4, 30, 23, 0), "2024-01-01 00:00", "2024-12-31 00:00", "2024-04-01 00:00",
       "2024-04-30 00:00"},
      // The last month there is still has a last day.
      {At(9999, 12, 5), "9999-01-01 00:00", "9999-12-31 00:00", "9999-12-01 00:00",
       "9999-12-31 00:00"},
      {TDateTime(-1.25), "1899-01-01 00:00", "1899-12-31 00:00", "1899-12-01 00:00",
       "1899-12-31 00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Texto(EneroPrimero(c.Value)), c.Enero);
    EXPECT_EQ(Texto(DiciembreUltimo(c.Value)), c.Diciembre);
    EXPECT_EQ(Texto(PrimerDiaDelMes(c.Value)), c.Primero);
    EXPECT_EQ(Texto(UltimoDiaDelMes(c.Value)), c.Ultimo);
  }
}

TEST(Calendar, UltimoDiaDelMesMatchesEveryMonth) {
  // A step of 7 shares no factor with the 400-year leap cycle, so the years tried fall on every
  // position in that cycle.
  for (int year = 1; year <= 9999; year += 7) {
    for (int month = 1; month <= 12; ++month) {
      const TDateTime last = UltimoDiaDelMes(At(year, month, 1));
      EXPECT_EQ(last, EncodeDate(year, month, DaysInMonth(year, month))) << year << "/" << month;
    }
  }
}

TEST(Calendar, CommercialDayLimits) {
  // Both functions change the day through their reference parameter. ValidarLimFecCalComInic
  // lowers 31 to 30 and leaves February alone; ValidarLimFecCalCom also raises the last day of
  // February to 30. So 29 February 2024 stays 29 as a start and becomes 30 as an end.
  const struct {
    uint16_t Year, Month, Day;
    uint16_t Start;  // after ValidarLimFecCalComInic
    uint16_t End;    // after ValidarLimFecCalCom
  } cases[] = {
      {2024, 1, 31, 30, 30}, {2024, 1, 30, 30, 30}, {2024, 3, 15, 15, 15},  {2024, 2, 29, 29, 30},
      {2024, 2, 28, 28, 28},  // leap year: 28 is no month end
      {2023, 2, 28, 28, 30}, {2023, 2, 27, 27, 27}, {2024, 12, 31, 30, 30}, {2024, 4, 30, 30, 30},
  };
  for (const auto& c : cases) {
    uint16_t year = c.Year, month = c.Month, day = c.Day;
    ValidarLimFecCalComInic(year, month, day);
    EXPECT_EQ(day, c.Start) << c.Year << "/" << c.Month << "/" << c.Day;
    EXPECT_EQ(year, c.Year);
    EXPECT_EQ(month, c.Month);
    // Loaded again, because the first call may have changed the day.
    year = c.Year, month = c.Month, day = c.Day;
    ValidarLimFecCalCom(year, month, day);
    EXPECT_EQ(day, c.End) << c.Year << "/" << c.Month << "/" << c.Day;
    EXPECT_EQ(year, c.Year);
    EXPECT_EQ(month, c.Month);
  }
}

TEST(Calendar, EncodeDateCNormalisesMonthAndClampsDay) {
  // The month is brought into range first and the day is then limited to the month reached: month
  // 14 of 2023 is February 2024, a leap year, so day 29 stands. Month 0 is December of the year
  // before, and -12 is December two years before.
  const struct {
    int16_t Ano, Mes, Dia;
    const char* Expected;
  } cases[] = {
      {2024, 2, 31, "2024-02-29 00:00"},  {2023, 2, 30, "2023-02-28 00:00"},
      {2024, 4, 31, "2024-04-30 00:00"},  {2024, 13, 5, "2025-01-05 00:00"},
      {2024, 0, 15, "2023-12-15 00:00"},  {2024, -12, 1, "2022-12-01 00:00"},
      {2024, -11, 1, "2023-01-01 00:00"}, {2024, 24, 1, "2025-12-01 00:00"},
      {2024, 25, 1, "2026-01-01 00:00"},  {2023, 14, 29, "2024-02-29 00:00"},
      {2024, 1, 31, "2024-01-31 00:00"},  {2024, 6, 31, "2024-06-30 00:00"},
      {1900, 2, 29, "1900-02-28 00:00"},  {2000, 2, 30, "2000-02-29 00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Texto(EncodeDateC(c.Ano, c.Mes, c.Dia)), c.Expected)
        << c.Ano << "/" << c.Mes << "/" << c.Dia;
  }
}

// The month rule as stated: step the year by the sign of the month until the month is in range.
TEST(Calendar, EncodeDateCMonthRuleOverAWideRange) {
  for (int mes = -400; mes <= 400; ++mes) {
    // Year 5000 leaves room on both sides, since 400 months are under 34 years, and day 10 exists
    // in every month, so no limit on the day can hide a wrong month.
    int year = 5000, month = mes;
    const int sign = month > 0 ? 1 : -1;
    // The sign is fixed by the starting month, and steps of 12 cannot jump over the range 1 to 12.
    // For example 25 becomes 13 and then 1, two years on; 0 becomes 12, one year back.
    while (month < 1 || month > 12) {
      year += sign;
      month -= 12 * sign;
    }
    EXPECT_EQ(EncodeDateC(5000, static_cast<int16_t>(mes), 10), EncodeDate(year, month, 10)) << mes;
  }
}

TEST(Calendar, EncodeDateCRejectsImpossibleDates) {
  // Only days up to 31 are limited to the end of the month; 32, 0 and negative days are refused.
  // The message names the year and month after normalising, so month 13 of 9999 is reported as
  // month 1 of 10000.
  const struct {
    int16_t Ano, Mes, Dia;
    const char* Message;
  } cases[] = {
      {2024, 1, 32, "Fecha inválida para la función EncodeDateC: año 2024, mes 1, día 32"},
      {2024, 1, 0, "Fecha inválida para la función EncodeDateC: año 2024, mes 1, día 0"},
      {2024, 3, -1, "Fecha inválida para la función EncodeDateC: año 2024, mes 3, día -1"},
      {10000, 1, 1, "Fecha inválida para la función EncodeDateC: año 10000, mes 1, día 1"},
      {9999, 13, 1, "Fecha inválida para la función EncodeDateC: año 10000, mes 1, día 1"},
      {1, 0, 1, "Fecha inválida para la función EncodeDateC: año 0, mes 12, día 1"},
  };
  for (const auto& c : cases) {
    ExpectRaises<EConvertError>([&] { EncodeDateC(c.Ano, c.Mes, c.Dia); }, c.Message);
  }
}

TEST(Calendar, SumaAFechaUnits) {
  // D adds days and S weeks of seven days, and both keep the time of day; M, A and Y move by
  // months or years and give midnight. Ajuste adds one more day, so an amount of 0 from 2 March
  // gives 3 March. 32767 months are 2730 years and 7 months, which takes December 5000 to July
  // 7731. Before the epoch plain subtraction fails: 0.25 - 1 is -0.75, which reads as 18:00,
  // whereas 06:00 of the day before is -1.25.
  const struct {
    int16_t Cantidad;
    char32_t Unidad;
    TDateTime Fecha;
    bool Ajuste;
    const char* Expected;
  } cases[] = {
      {1, U'M', At(2023, 1, 31), false, "2023-02-28 00:00"},
      {1, U'M', At(2024, 1, 31), false, "2024-02-29 00:00"},
      {1, U'A', At(2024, 2, 29), false, "2025-02-28 00:00"},
      {1, U'Y', At(2024, 2, 29), false, "2025-02-28 00:00"},
      {-1, U'M', At(2024, 3, 31), false, "2024-02-29 00:00"},
      {1, U'M', At(2024, 1, 31), true, "2024-03-01 00:00"},
      {2, U'D', At(2024, 5, 10, 18, 30), false, "2024-05-12 18:30"},
      {1, U'M', At(2024, 5, 10, 18, 30), false, "2024-06-10 00:00"},
      {1, U'A', At(2024, 5, 10, 18, 30), false, "2025-05-10 00:00"},
      {2, U'S', At(2024, 5, 10, 18, 30), false, "2024-05-24 18:30"},
      {-3, U'D', At(2024, 3, 2, 6, 0), false, "2024-02-28 06:00"},
      {0, U'D', At(2024, 3, 2, 6, 0), true, "2024-03-03 06:00"},
      {12, U'M', At(2023, 12, 31), false, "2024-12-31 00:00"},
      {-13, U'M', At(2024, 1, 15), false, "2022-12-15 00:00"},
      // Lower-case units are accepted.
      {1, U'a', At(2023, 6, 1), false, "2024-06-01 00:00"},
      {1, U'y', At(2023, 6, 1), false, "2024-06-01 00:00"},
      {1, U'm', At(2023, 6, 1), false, "2023-07-01 00:00"},
      {1, U's', At(2023, 6, 1), false, "2023-06-08 00:00"},
      {1, U'd', At(2023, 6, 1), false, "2023-06-02 00:00"},
      // A large month amount moves whole years without wrapping around.
      {32767, U'M', At(5000, 12, 15), false, "7731-07-15 00:00"},
      // Before the epoch the time of day is kept as well.
      {1, U'D', TDateTime(-1.25), false, "1899-12-30 06:00"},
      {-1, U'D', TDateTime(0.25), false, "1899-12-29 06:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Texto(SumaAFecha(c.Cantidad, c.Unidad, c.Fecha, c.Ajuste)), c.Expected)
        << c.Cantidad << " " << static_cast<char>(c.Unidad) << " " << Texto(c.Fecha);
  }
}

TEST(Calendar, SumaAFechaRejectsUnknownUnitsAndImpossibleDates) {
  for (const char32_t unidad : {U'q', U'X', U'h', U'\0', U'Á'}) {
    for (const bool comercial : {false, true}) {
      // Traced as a number, because some of these units have no printable single character.
      SCOPED_TRACE(::testing::Message() << static_cast<uint32_t>(unidad));
      ExpectRaises<Exception>(
          [&] {
            if (comercial) {
              SumaAFechaComerc(1, unidad, At(2024, 1, 1), false, U'C');
            } else {
              SumaAFecha(1, unidad, At(2024, 1, 1), false);
            }
          },
          "Unidad de Tiempo inválida para la función SumaAFecha");
    }
  }
  // The unit is valid in these calls, but the result would fall after year 9999 or before year 1.
  // The commercial function refuses it too, as it treats years in the ordinary way.
  EXPECT_THROW(SumaAFecha(1, U'A', At(9999, 6, 1), false), EConvertError);
  EXPECT_THROW(SumaAFecha(1, U'M', At(9999, 12, 1), false), EConvertError);
  EXPECT_THROW(SumaAFecha(-1, U'M', At(1, 1, 1), false), EConvertError);
  EXPECT_THROW(SumaAFechaComerc(32767, U'A', At(2024, 6, 1), false, U'C'), EConvertError);
}

TEST(Calendar, SumaAFechaComercCostsADayPer31st) {
  // With unit D and exactly U'C', each 31st from the base to the plain target, both included,
  // costs one extra day. 29 January plus 5 is 3 February; the 31st lies between, so the answer is
  // the 4th. From 1 January 2024, 365 days reach 31 December and pass seven 31sts, giving 7
  // January 2025. A negative amount adds nothing.
  const struct {
    int16_t Cantidad;
    char32_t Unidad;
    TDateTime Fecha;
    bool Ajuste;
    char32_t Tipo;
    const char* Expected;
  } cases[] = {
      {5, U'D', At(2024, 1, 29), false, U'C', "2024-02-04 00:00"},
      {5, U'd', At(2024, 1, 29), false, U'C', "2024-02-04 00:00"},
      {5, U'D', At(2024, 1, 29), false, U'c', "2024-02-03 00:00"},
      {5, U'D', At(2024, 1, 29), false, U'O', "2024-02-03 00:00"},
      {1, U'D', At(2024, 1, 30), false, U'C', "2024-02-01 00:00"},  // target on the 31st
      {0, U'D', At(2024, 1, 31), false, U'C', "2024-02-01 00:00"},  // base on the 31st
      {0, U'D', At(2024, 1, 30), true, U'C', "2024-02-01 00:00"},   // shifted onto it
      {1, U'D', At(2024, 2, 28, 9, 15), false, U'C', "2024-02-29 09:15"},
      {365, U'D', At(2024, 1, 1), false, U'C', "2025-01-07 00:00"},  // seven 31sts
      {-5, U'D', At(2024, 2, 3), false, U'C', "2024-01-29 00:00"},   // no walk backwards
      // Only days are commercial; other units are ordinary.
      {1, U'M', At(2024, 1, 31), false, U'C', "2024-02-29 00:00"},
      {1, U'S', At(2024, 1, 29), false, U'C', "2024-02-05 00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Texto(SumaAFechaComerc(c.Cantidad, c.Unidad, c.Fecha, c.Ajuste, c.Tipo)), c.Expected)
        << c.Cantidad << " " << Texto(c.Fecha) << " " << static_cast<char>(c.Tipo);
  }
}

// The 31sts are counted by the month, not day by day: compare with the walk itself.
TEST(Calendar, SumaAFechaComercMatchesTheDailyWalk) {
  for (TDateTime base = At(1995, 11, 3); base < At(2005, 3, 1); base = IncDay(base, 5)) {
    for (int16_t amount = 0; amount <= 70; amount += 3) {
      int count = 0;
      // Step 0 and the last step both count, so a base or a target on a 31st costs its day. The
      // days added for the 31sts are not searched for further ones.
      for (int step = 0; step <= amount; ++step) count += Day(IncDay(base, step)) == 31;
      EXPECT_EQ(SumaAFechaComerc(amount, U'D', base, false, U'C'), IncDay(base, amount + count))
          << Texto(base) << " + " << amount;
    }
  }
}

TEST(Calendar, DiasEntreCommercialAndOrdinary) {
  // Both ends count, so a date to itself is 1 in ordinary reckoning. DiasEntre ignores the order
  // of the dates for "A", whereas DiasEntreConsol keeps the sign: five days back are -5 + 1 = -4.
  // For 23 hours back DiasEntre sees 0 whole days and gives 1, while DiasEntreConsol rounds down
  // to -1 and gives 0. For "C" an end on the last day of February counts as the 30th: from 15 to
  // 28 February 2023 is 30 - 15 + 1 = 16.
  const struct {
    TDateTime Ini, Fin;
    const char* Tipo;
    int16_t Entre;
    int16_t Consol;
  } cases[] = {
      {At(2023, 1, 1), At(2023, 12, 31), "C", 360, 360},
      {At(2023, 1, 1), At(2023, 1, 31), "C", 30, 30},
      {At(2023, 2, 1), At(2023, 2, 28), "C", 30, 30},
      {At(2023, 2, 15), At(2023, 2, 28), "C", 16, 16},
      {At(2023, 1, 31), At(2023, 2, 1), "C", 2, 2},
      {At(2023, 2, 28), At(2023, 3, 1), "C", 4, 4},
      {At(2023, 2, 28), At(2023, 2, 28), "C", 3, 3},
      {At(2023, 2, 28), At(2024, 2, 28), "C", 360, 362},  // the February special case
      {At(2024, 2, 29), At(2025, 2, 27), "C", 360, 361},  // special case, leap start
      {At(2023, 3, 10), At(2023, 3, 5), "C", -4, -4},
      {At(2023, 3, 10), At(2023, 3, 5), "A", 6, -4},
      {At(2023, 3, 5), At(2023, 3, 10), "A", 6, 6},
      {At(2023, 3, 5), At(2023, 3, 5), "A", 1, 1},
      {At(2023, 3, 5, 6, 0), At(2023, 3, 6, 5, 0), "A", 1, 1},
      {At(2023, 3, 6, 5, 0), At(2023, 3, 5, 6, 0), "A", 1, 0},
      {At(2023, 3, 5, 6, 0), At(2023, 3, 5, 18, 0), "C", 1, 1},
      // A time of day defeats the February special case.
      {At(2023, 2, 28, 8, 0), At(2024, 2, 28), "C", 361, 361},
      // True instants before the epoch: 18:00 of 29 December 1899 to 06:00 of the 30th.
      {TDateTime(-1.75), TDateTime(0.25), "A", 1, 1},
      // Only the first character counts, matched exactly.
      {At(2023, 1, 1), At(2023, 12, 31), "Comercial", 360, 360},
      {At(2023, 1, 1), At(2023, 1, 31), "Anual", 31, 31},
      {At(2023, 1, 1), At(2023, 12, 31), "c", 0, 0},
      {At(2023, 1, 1), At(2023, 12, 31), "a", 0, 0},
      {At(2023, 1, 1), At(2023, 12, 31), "X", 0, 0},
      {At(2023, 1, 1), At(2023, 12, 31), "", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DiasEntre(c.Ini, c.Fin, c.Tipo), c.Entre)
        << Texto(c.Ini) << " .. " << Texto(c.Fin) << " " << c.Tipo;
    EXPECT_EQ(DiasEntreConsol(c.Ini, c.Fin, c.Tipo), c.Consol)
        << Texto(c.Ini) << " .. " << Texto(c.Fin) << " " << c.Tipo;
  }
}

TEST(Calendar, DiasEntreRejectsCountsBeyond16Bits) {
  // The century has 36524 days, so the inclusive count is 36525, above the 32767 that fits.
  // Commercially it is 360 * 100 + 1 = 36001, and backwards -36000 + 1 = -35999. In the longest
  // spans 1e15 days would be 8.64e22 milliseconds, beyond a 64-bit integer, yet the message must
  // still give the exact count.
  const struct {
    TDateTime Ini, Fin;
    const char* Tipo;
    bool Consol;
    const char* Message;
  } cases[] = {
      {At(1900, 1, 1), At(2000, 1, 1), "A", false,
       "Número de días fuera de rango para la función DiasEntre: 36525"},
      {At(2000, 1, 1), At(1900, 1, 1), "A", false,
       "Número de días fuera de rango para la función DiasEntre: 36525"},
      {At(1900, 1, 1), At(2000, 1, 1), "A", true,
       "Número de días fuera de rango para la función DiasEntreConsol: 36525"},
      {At(1900, 1, 1), At(2000, 1, 1), "C", false,
       "Número de días fuera de rango para la función DiasEntre: 36001"},
      {At(2000, 1, 1), At(1900, 1, 1), "C", true,
       "Número de días fuera de rango para la función DiasEntreConsol: -35999"},
      // Spans too long to be measured in milliseconds at all.
      {TDateTime(0), TDateTime(1e15), "A", false,
       "Número de días fuera de rango para la función DiasEntre: 1000000000000001"},
      {TDateTime(1e15), TDateTime(0), "A", true,
       "Número de días fuera de rango para la función DiasEntreConsol: -999999999999999"},
  };
  for (const auto& c : cases) {
    ExpectRaises<ERangeError>(
        [&] { c.Consol ? DiasEntreConsol(c.Ini, c.Fin, c.Tipo) : DiasEntre(c.Ini, c.Fin, c.Tipo); },
        c.Message);
  }
  // The largest counts that fit are still answered.
  EXPECT_EQ(DiasEntre(At(2000, 1, 1), IncDay(At(2000, 1, 1), 32766), "A"), 32767);
  // Here the count is -32769 + 1, the lowest 16-bit value; one more day back would be refused.
  EXPECT_EQ(DiasEntreConsol(IncDay(At(2000, 1, 1), 32769), At(2000, 1, 1), "A"), -32768);
}

// The same clock time on two following days is one day apart, also where the two day counts
// lie on either side of a power of two and their difference as doubles is a hair below 1
// (17 and 18 September 1989 are days 32767 and 32768).
TEST(Calendar, EqualClockTimesADayApartCountTwoOrdinaryDays) {
  // The days sit just below powers of two, where the spacing of doubles changes, and around the
  // epoch, where the sign does. Each second of the day is tried, since rounding depends on the
  // fraction.
  for (const double day : {32767.0, 65535.0, 16383.0, 1.0, 0.0, -1.0, -32768.0}) {
    for (int second = 0; second < 86400; ++second) {
      const TDateTime time = EncodeTime(second / 3600, second / 60 % 60, second % 60, 0);
      const TDateTime ini = CombineDateTime(TDateTime(day), time);
      const TDateTime fin = CombineDateTime(TDateTime(day + 1), time);
      // Two is one whole day plus one; cutting a difference slightly below 1 down to 0 would give
      // 1 instead.
      ASSERT_EQ(DiasEntre(ini, fin, "A"), 2) << day << " " << second;
      ASSERT_EQ(DiasEntre(fin, ini, "A"), 2) << day << " " << second;
      ASSERT_EQ(DiasEntreConsol(ini, fin, "A"), 2) << day << " " << second;
      // Backwards the difference is -1, and the inclusive count adds 1 to it.
      ASSERT_EQ(DiasEntreConsol(fin, ini, "A"), 0) << day << " " << second;
    }
  }
}

// Adding n days and counting the days between gives n + 1, on dates across the whole calendar,
// with and without a time of day, before the epoch too.
TEST(Calendar, SumaAFechaAndDiasEntreAgree) {
  // Runs from 1 January of year 1 to 31 December 9999. The quarter in the step moves the time of
  // day through midnight, 06:00, 12:00 and 18:00, fractions a double holds exactly.
  for (double day = -693593; day < 2958465; day += 997.25) {
    const TDateTime base(day);
    for (const int16_t n : {0, 1, 2, 27, 28, 29, 30, 31, 59, 365, 366, 1461, 32766}) {
      // Leaves out targets past the last day of the calendar.
      if (day + n > 2958465) continue;
      const TDateTime later = SumaAFecha(n, U'D', base, false);
      ASSERT_EQ(DiasEntre(base, later, "A"), n + 1) << day << " + " << n;
      ASSERT_EQ(DiasEntre(later, base, "A"), n + 1) << day << " + " << n;
      ASSERT_EQ(DiasEntreConsol(base, later, "A"), n + 1) << day << " + " << n;
      // From the first base this goes back before year 1; moving by days and counting ordinary
      // days are expected to work there too.
      const TDateTime earlier = SumaAFecha(static_cast<int16_t>(-n), U'D', base, false);
      ASSERT_EQ(DiasEntre(earlier, base, "A"), n + 1) << day << " - " << n;
    }
  }
}

// Every month counts 30 commercial days from its first to its last day, every year 360.
TEST(Calendar, CommercialMonthsAndYearsAreUniform) {
  for (int year = 1; year <= 9999; ++year) {
    // Eleven months of 30 days, plus 30 - 1 once 31 December counts as the 30th, plus 1 for the
    // inclusive count.
    ASSERT_EQ(DiasEntre(At(year, 1, 1), At(year, 12, 31), "C"), 360) << year;
    ASSERT_EQ(DiasEntreConsol(At(year, 1, 1), At(year, 12, 31), "C"), 360) << year;
  }
  // The range takes in 1900, 2000 and 2100, so February is tried in century years of both kinds.
  for (int year = 1890; year <= 2110; ++year) {
    for (int month = 1; month <= 12; ++month) {
      const TDateTime first = At(year, month, 1);
      ASSERT_EQ(DiasEntre(first, UltimoDiaDelMes(first), "C"), 30) << year << "/" << month;
      ASSERT_EQ(DiasEntreConsol(first, UltimoDiaDelMes(first), "C"), 30) << year << "/" << month;
    }
  }
}

// A calendar kept by hand, one day at a time, as the reference of the exhaustive checks below.
struct TNaiveDate {
  int Year = 1, Month = 1, Day = 1;

  // Carries its own leap rule and month lengths instead of calling DaysInMonth(), so an error in
  // the library cannot repeat itself in the reference.
  static int DaysIn(int pInYear, int pInMonth) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (pInYear % 4 == 0 && pInYear % 100 != 0) || pInYear % 400 == 0;
    return pInMonth == 2 && leap ? 29 : kDays[pInMonth - 1];
  }
  // Moves to the following day, carrying into the month and then the year: after 31 December the
  // day passes 31, the month passes 12, and the result is 1 January of the next year.
  void Next() {
    if (++Day > DaysIn(Year, Month)) {
      Day = 1;
      if (++Month > 12) {
        Month = 1;
        ++Year;
      }
    }
  }
  // The same day of a month moved by pInMonths, clamped to the end of a shorter month.
  TNaiveDate PlusMonths(int pInMonths) const {
    // Months are numbered from zero, so one division yields both year and month. 31 January 2024
    // plus one month is 2024 * 12 + 0 + 1 = 24289, which is year 2024 and remainder 1, February;
    // the day is then limited to 29.
    const int index = Year * 12 + Month - 1 + pInMonths;
    TNaiveDate moved{index / 12, index % 12 + 1, 1};
    moved.Day = std::min(Day, DaysIn(moved.Year, moved.Month));
    return moved;
  }
};

// Every day of years 1 to 9999, walked by hand from 1 January of year 1 (day -693593): the date
// parts, the encoding, one day, one month and one year later, and the last day of the month as
// its definition builds it (one month on, the first of that month, one day back).
TEST(Calendar, EveryDayOfTheCalendarRoundTrips) {
  TNaiveDate date;
  // The day number and the hand-kept date must advance together; TNaiveDate starts at 1 January of
  // year 1, which is day -693593.
  for (double value = -693593; value <= 2958465; value += 1, date.Next()) {
    const TDateTime fecha(value);
    ASSERT_EQ(Year(fecha), date.Year) << value;
    ASSERT_EQ(Month(fecha), date.Month) << value;
    ASSERT_EQ(Day(fecha), date.Day) << value;
    ASSERT_EQ(EncodeDateC(static_cast<int16_t>(date.Year), static_cast<int16_t>(date.Month),
                          static_cast<int16_t>(date.Day)),
              fecha)
        << value;
    // The last day has no following day to check. Leaving here also skips date.Next(), so the
    // checks after the loop still see 31 December 9999.
    if (value == 2958465) break;
    ASSERT_EQ(SumaAFecha(1, U'D', fecha, false), TDateTime(value + 1)) << value;
    ASSERT_EQ(SumaAFecha(-1, U'D', TDateTime(value + 1), false), fecha) << value;
    // A month after December 9999 lies outside the calendar; the test further down leaves out all
    // of 9999 for the same reason, as a year is added there.
    if (date.Year == 9999 && date.Month == 12) continue;
    const TNaiveDate month = date.PlusMonths(1);
    ASSERT_EQ(SumaAFecha(1, U'M', fecha, false), EncodeDate(month.Year, month.Month, month.Day))
        << value;
    // From 31 January 2024 the steps are 29 February, 1 February and then 31 January again.
    ASSERT_EQ(UltimoDiaDelMes(fecha),
              IncDay(PrimerDiaDelMes(SumaAFecha(1, U'M', fecha, false)), -1))
        << value;
    if (date.Year == 9999) continue;
    const TNaiveDate year = date.PlusMonths(12);
    ASSERT_EQ(SumaAFecha(1, U'A', fecha, false), EncodeDate(year.Year, year.Month, year.Day))
        << value;
  }
  EXPECT_EQ(date.Year, 9999);
  EXPECT_EQ(date.Month, 12);
  EXPECT_EQ(date.Day, 31);
}

// The commercial counts written out step by step on hand-kept dates, against the library, for
// every start day of two centuries and ends up to a little more than a year later.
TEST(Calendar, CommercialCountsFollowTheirRulesOnEveryDay) {
  // Makes the closing day of a month the 30th: 31 goes down, and the last day of February goes up.
  // Other days stay, so 28 February of a leap year remains 28.
  const auto endOfPeriod = [](int pInYear, int pInMonth, int& pInDay) {
    if (pInMonth == 2) {
      if (pInDay == TNaiveDate::DaysIn(pInYear, 2)) pInDay = 30;
    } else if (pInDay == 31) {
      pInDay = 30;
    }
  };
  const auto reference = [&](const TNaiveDate& pIni, const TNaiveDate& pFin, bool pBoConsol) {
    int d1 = pIni.Day, d2 = pFin.Day;
    // The special case is a start on the last day of February and an end one day short of it, as
    // from 28 February 2023 to 28 February 2024. The end is moved on to the last day, and the
    // usual 1 for the inclusive count is left out, which gives exactly 360.
    const bool special = pIni.Month == 2 && pFin.Month == 2 &&
                         d1 == TNaiveDate::DaysIn(pIni.Year, 2) &&
                         d2 + 1 == TNaiveDate::DaysIn(pFin.Year, 2);
    if (special) ++d2;
    // The two functions differ in how they treat the start. The consolidated one only lowers 31 to
    // 30, so in the special case above the start stays at 28 and the count is 360 + 30 - 28 = 362.
    // The other raises a February start only in the special case, so from 28 February 2023 to
    // itself is 30 - 28 + 1 = 3.
    if (pBoConsol) {
      if (d1 == 31) d1 = 30;
    } else if (special || pIni.Month != 2) {
      endOfPeriod(pIni.Year, pIni.Month, d1);
    }
    endOfPeriod(pFin.Year, pFin.Month, d2);
    return 360 * (pFin.Year - pIni.Year) + 30 * (pFin.Month - pIni.Month) + (d2 - d1) +
           (special ? 0 : 1);
  };
  // Must stay in ascending order, because the end date below is only ever walked forward from one
  // offset to the next.
  const int offsets[] = {0, 1, 2, 27, 28, 29, 30, 31, 58, 59, 60, 365, 366};
  TNaiveDate ini{1896, 1, 1};
  for (TDateTime start = EncodeDate(1896, 1, 1); start < EncodeDate(2105, 1, 1);
       start = IncDay(start, 1), ini.Next()) {
    TNaiveDate fin = ini;
    int walked = 0;
    for (const int offset : offsets) {
      for (; walked < offset; ++walked) fin.Next();
      const TDateTime end = IncDay(start, offset);
      ASSERT_EQ(DiasEntre(start, end, "C"), reference(ini, fin, false))
          << Texto(start) << " .. " << Texto(end);
      ASSERT_EQ(DiasEntreConsol(start, end, "C"), reference(ini, fin, true))
          << Texto(start) << " .. " << Texto(end);
      // With the dates exchanged the commercial count runs backwards and may be negative, and the
      // special case is tested on the exchanged pair.
      ASSERT_EQ(DiasEntre(end, start, "C"), reference(fin, ini, false))
          << Texto(end) << " .. " << Texto(start);
      ASSERT_EQ(DiasEntre(start, end, "A"), offset + 1);
      ASSERT_EQ(DiasEntre(end, start, "A"), offset + 1);
      // Backwards the difference is -offset and the inclusive count adds 1, so offset 0 still
      // gives 1.
      ASSERT_EQ(DiasEntreConsol(end, start, "A"), 1 - offset);
    }
  }
}

// Values outside years 1..9999 have no day of the month to count or to move.
TEST(Calendar, DatesOutsideTheCalendarAreRefusedWhereTheyMustBeSplit) {
  // Far beyond day 2958465, the last one in the calendar. NAN is tried as well because each
  // ordered comparison with it is false, so a check of the form "below the first or above the
  // last" would let it pass.
  const TDateTime outside(1e10);
  const TDateTime lastDay = EncodeDate(9999, 12, 31);
  const TDateTime beforeYearOne(-693594);  // 31 December of year 0
  // Calls are stored as functions so that one loop can try functions with different parameters.
  // Each message names the function called and the offending value, which may be the second
  // argument, or a result: the last day plus 5 is reported as 2958470.
  const struct {
    const char* Name;
    std::function<void()> Call;
    const char* Message;
  } cases[] = {
      {"DiasEntre", [&] { DiasEntre(outside, lastDay, "C"); },
       "Fecha fuera del calendario para la función DiasEntre: 10000000000"},
      {"DiasEntreConsol", [&] { DiasEntreConsol(lastDay, TDateTime(NAN), "C"); },
       "Fecha fuera del calendario para la función DiasEntreConsol: nan"},
      {"SumaAFecha", [&] { SumaAFecha(1, U'M', outside, false); },
       "Fecha fuera del calendario para la función SumaAFecha: 10000000000"},
      {"SumaAFechaComerc base", [&] { SumaAFechaComerc(1, U'D', outside, false, U'C'); },
       "Fecha fuera del calendario para la función SumaAFechaComerc: 10000000000"},
      {"SumaAFechaComerc target", [&] { SumaAFechaComerc(5, U'D', lastDay, false, U'C'); },
       "Fecha fuera del calendario para la función SumaAFechaComerc: 2958470"},
      // Date parts and period bounds have no year 0 to answer with.
      {"Year", [&] { Year(outside); },
       "Fecha fuera del calendario para la función Year: 10000000000"},
      {"Month", [&] { Month(beforeYearOne); },
       "Fecha fuera del calendario para la función Month: -693594"},
      {"Day", [&] { Day(TDateTime(NAN)); }, "Fecha fuera del calendario para la función Day: nan"},
      {"EneroPrimero", [&] { EneroPrimero(outside); },
       "Fecha fuera del calendario para la función EneroPrimero: 10000000000"},
      {"DiciembreUltimo", [&] { DiciembreUltimo(beforeYearOne); },
       "Fecha fuera del calendario para la función DiciembreUltimo: -693594"},
      {"PrimerDiaDelMes", [&] { PrimerDiaDelMes(outside); },
       "Fecha fuera del calendario para la función PrimerDiaDelMes: 10000000000"},
      {"UltimoDiaDelMes", [&] { UltimoDiaDelMes(IncDay(lastDay, 1)); },
       "Fecha fuera del calendario para la función UltimoDiaDelMes: 2958466"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Name);
    ExpectRaises<EConvertError>([&] { c.Call(); }, c.Message);
  }
}

}  // namespace
}  // namespace velora::calendar

#pragma once
// Calendar arithmetic of the library: ordinary and commercial (30-day month, 360-day year) day
// counts, date addition with the day clamped to shorter months, date parts and period bounds.
// Everything works on the true instant, so dates before 1899-12-30 behave like later ones.

#include <cstdint>
#include <string_view>

#include <velora/platform/tdatetime.h>

namespace velora::calendar {

// Gregorian leap year: EsBisiesto(2000) and EsBisiesto(2024) hold, EsBisiesto(1900) does not.
bool EsBisiesto(uint16_t Year) noexcept;

// The calendar date of a value, for the operations that must split it. A value outside years
// 1..9999 (or not a number) raises EConvertError
// "Fecha fuera del calendario para la función <pStFunction>: <value>".
TDateParts CalendarParts(TDateTime pDtValue, const char* pStFunction);

// Year, month (1-12) and day (1-31) of a date; a value outside the calendar raises as
// CalendarParts does.
uint16_t Year(TDateTime pTDFecha);
uint16_t Month(TDateTime pTDFecha);
uint16_t Day(TDateTime pTDFecha);

// Bounds of the date's year and month, at midnight; a value outside the calendar raises as
// CalendarParts does.
TDateTime EneroPrimero(TDateTime pDTFecha);
TDateTime DiciembreUltimo(TDateTime pDTFecha);
TDateTime PrimerDiaDelMes(TDateTime pDTFecha);
TDateTime UltimoDiaDelMes(TDateTime pDTFecha);

// A period start in the commercial calendar: day 31 becomes 30; year and month never change.
void ValidarLimFecCalComInic(uint16_t& pWoYear, uint16_t& pWoMonth, uint16_t& pWoDay) noexcept;
// A period end in the commercial calendar: day 31 becomes 30, and the last day of February
// (28, or 29 in a leap year) becomes 30; year and month never change.
void ValidarLimFecCalCom(uint16_t& pWoYear, uint16_t& pWoMonth, uint16_t& pWoDay) noexcept;

// Tolerant encoding at midnight: the month is brought into 1..12 by moving whole years
// (2024/13/5 is 2025-01-05, 2024/0/15 is 2023-12-15) and a day past the end of February or of a
// 30-day month is clamped (2023/2/30 is 2023-02-28). Any other impossible date (day 0, day 32,
// a year outside 1..9999) raises EConvertError.
TDateTime EncodeDateC(int16_t pSmAno, int16_t pSmMes, int16_t pSmDia);

// Adds an amount of a unit to a date, after adding one day first when pBoAjusteUnDia holds.
// Units, in either case: "A"/"Y" years and "M" months (EncodeDateC of the moved date, so the
// result is at midnight), "S" weeks and "D" days (the time of day is kept). Another unit raises
// "Unidad de Tiempo inválida para la función SumaAFecha"; years or months of a value outside
// years 1..9999 raise EConvertError.
TDateTime SumaAFecha(int16_t pSmCantidad, char32_t pChUnidad, TDateTime pTDFecha,
                     bool pBoAjusteUnDia);

// As SumaAFecha, except days with calendar type "C": every 31st met from the base date to the
// target, both included, costs one more day (29 January 2024 + 5 days is 4 February 2024).
// A base or target outside years 1..9999 has no days to walk and raises EConvertError.
TDateTime SumaAFechaComerc(int16_t pSmCantidad, char32_t pChUnidad, TDateTime pTDFecha,
                           bool pBoAjusteUnDia, char32_t pChTipoCalen);

// Days of a period, both ends included. Type "A" (first character): whole days between the two
// moments in either order, measured to the millisecond, plus 1. Type "C": commercial days, 360
// a year and 30 a month, with the end (and a start outside February) moved by
// ValidarLimFecCalCom; from 28 February 2023 to 28 February 2024 counts 360. Any other type,
// or an empty one, gives 0. A count outside the signed 16-bit range raises ERangeError; type
// "C" on a value outside years 1..9999 raises EConvertError.
int16_t DiasEntre(TDateTime pDTFechaIni, TDateTime pDTFechaFin,
                  std::string_view pStTipoDeCalentario);

// As DiasEntre, but "A" is the signed count end - start + 1 (10 March to 5 March is -4), and "C"
// always moves the start with ValidarLimFecCalComInic (28 February 2023 to 28 February 2024
// counts 362).
int16_t DiasEntreConsol(TDateTime pDTFechaIni, TDateTime pDTFechaFin,
                        std::string_view pStTipoDeCalentario);

}  // namespace velora::calendar

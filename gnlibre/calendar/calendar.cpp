#include <velora/gnlibre/calendar/calendar.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include <velora/platform/exceptions.h>

namespace velora::calendar {

namespace {

constexpr char32_t UpperAscii(char32_t pChValue) noexcept {
  return (pChValue >= U'a' && pChValue <= U'z') ? pChValue - (U'a' - U'A') : pChValue;
}

// Encodes at midnight after the month and day clamps of EncodeDateC. Works in int so that a
// month moved by a large amount cannot wrap around and land on a valid but wrong year.
TDateTime EncodeTolerant(int pInYear, int pInMonth, int pInDay, const char* pStFunction) {
  // Month into 1..12 by whole years; the closed form of stepping the year one at a time.
  if (pInMonth > 12) {
    const int years = (pInMonth - 1) / 12;
    pInYear += years;
    pInMonth -= 12 * years;
  } else if (pInMonth < 1) {
    const int years = (12 - pInMonth) / 12;
    pInYear -= years;
    pInMonth += 12 * years;
  }
  if (pInMonth == 2) {
    if (pInDay >= 29 && pInDay <= 31) pInDay = IsLeapYear(pInYear) ? 29 : 28;
  } else if (pInMonth == 4 || pInMonth == 6 || pInMonth == 9 || pInMonth == 11) {
    if (pInDay == 31) pInDay = 30;
  }
  TDateTime result;
  if (!TryEncodeDate(pInYear, pInMonth, pInDay, result)) {
    throw EConvertError(std::string("Fecha inválida para la función ") + pStFunction + ": año " +
                        std::to_string(pInYear) + ", mes " + std::to_string(pInMonth) + ", día " +
                        std::to_string(pInDay));
  }
  return result;
}

int16_t ToDayCount(int64_t pInDays, const char* pStFunction) {
  if (pInDays < INT16_MIN || pInDays > INT16_MAX) {
    throw ERangeError(std::string("Número de días fuera de rango para la función ") + pStFunction +
                      ": " + std::to_string(pInDays));
  }
  return static_cast<int16_t>(pInDays);
}

constexpr int64_t kMsPerDay = 86'400'000;

// The ordinary day count of a real distance: with pBoSigned the distance plus one day, else its
// magnitude plus one day, truncated toward zero. The distance is first taken to the nearest
// millisecond, the resolution at which moments are told apart: two equal clock times a day
// apart are then a whole day apart even where their day counts, held as doubles, differ by a
// hair less than 1 (17 and 18 September 1989 at 00:00:01, for one).
int16_t OrdinaryDays(double pDoDays, bool pBoSigned, const char* pStFunction) {
  const double ms = std::round(pDoDays * static_cast<double>(kMsPerDay));
  if (!(std::fabs(ms) < 9e18)) {  // far beyond any count, or not a number
    char text[400];
    std::snprintf(text, sizeof text, "%.0f",
                  pBoSigned ? std::trunc(pDoDays + 1) : std::trunc(std::fabs(pDoDays)) + 1);
    throw ERangeError(std::string("Número de días fuera de rango para la función ") + pStFunction +
                      ": " + text);
  }
  const int64_t span = static_cast<int64_t>(ms);
  return ToDayCount(
      pBoSigned ? (span + kMsPerDay) / kMsPerDay : (span < 0 ? -span : span) / kMsPerDay + 1,
      pStFunction);
}

// Months of 31 days before month index i (year * 12 + month - 1), counted within the year.
constexpr std::array<int, 13> kMonths31Before = {0, 1, 1, 2, 2, 3, 3, 4, 5, 5, 6, 6, 7};

int64_t Months31Before(int64_t pInMonthIndex) noexcept {
  return 7 * (pInMonthIndex / 12) + kMonths31Before[pInMonthIndex % 12];
}

// 31sts from the first date to the second, both included (first <= second).
int64_t Count31sts(const TDateParts& pFrom, const TDateParts& pTo) noexcept {
  const int64_t fromIndex = int64_t{pFrom.Year} * 12 + pFrom.Month - 1;
  const int64_t toIndex = int64_t{pTo.Year} * 12 + pTo.Month - 1;
  // Every 31st of the first month lies on or after its day; the last month's only if reached.
  int64_t count = Months31Before(toIndex + 1) - Months31Before(fromIndex);
  if (DaysInMonth(pTo.Year, pTo.Month) == 31 && pTo.Day < 31) --count;
  return count;
}

bool IsLastDayOfMonth(TDateTime pDtValue) { return pDtValue == UltimoDiaDelMes(pDtValue); }

int16_t CommercialDays(TDateTime pDtIni, TDateTime pDtFin, bool pBoConsol,
                       const char* pStFunction) {
  const TDateParts ini = CalendarParts(pDtIni, pStFunction);
  const TDateParts fin = CalendarParts(pDtFin, pStFunction);
  uint16_t y1 = ini.Year, m1 = ini.Month, d1 = ini.Day;
  uint16_t y2 = fin.Year, m2 = fin.Month, d2 = fin.Day;
  // Whole values are compared, so a time of day defeats the February special case.
  const bool februaryEnds =
      m1 == 2 && m2 == 2 && IsLastDayOfMonth(pDtIni) && IsLastDayOfMonth(IncDay(pDtFin, 1));
  int32_t inclusive = 1;
  if (februaryEnds) {
    ++d2;
    inclusive = 0;
    if (pBoConsol) {
      ValidarLimFecCalComInic(y1, m1, d1);
    } else {
      ValidarLimFecCalCom(y1, m1, d1);
    }
  } else if (pBoConsol) {
    ValidarLimFecCalComInic(y1, m1, d1);
  } else if (m1 != 2) {
    ValidarLimFecCalCom(y1, m1, d1);
  }
  ValidarLimFecCalCom(y2, m2, d2);
  const int64_t days =
      360 * (int64_t{y2} - y1) + 30 * (int64_t{m2} - m1) + (int64_t{d2} - d1) + inclusive;
  return ToDayCount(days, pStFunction);
}

}  // namespace

// A value outside years 1..9999 (or not a number) has no parts, and is refused rather than
// counted as year 0.
TDateParts CalendarParts(TDateTime pDtValue, const char* pStFunction) {
  const TDateParts parts = DecodeDate(pDtValue);
  if (parts.Year == 0) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", pDtValue.Value());
    throw EConvertError(std::string("Fecha fuera del calendario para la función ") + pStFunction +
                        ": " + text);
  }
  return parts;
}

bool EsBisiesto(uint16_t Year) noexcept { return IsLeapYear(Year); }

uint16_t Year(TDateTime pTDFecha) { return CalendarParts(pTDFecha, "Year").Year; }
uint16_t Month(TDateTime pTDFecha) { return CalendarParts(pTDFecha, "Month").Month; }
uint16_t Day(TDateTime pTDFecha) { return CalendarParts(pTDFecha, "Day").Day; }

TDateTime EneroPrimero(TDateTime pDTFecha) {
  return EncodeDate(CalendarParts(pDTFecha, "EneroPrimero").Year, 1, 1);
}

TDateTime DiciembreUltimo(TDateTime pDTFecha) {
  return EncodeDate(CalendarParts(pDTFecha, "DiciembreUltimo").Year, 12, 31);
}

TDateTime PrimerDiaDelMes(TDateTime pDTFecha) {
  const TDateParts parts = CalendarParts(pDTFecha, "PrimerDiaDelMes");
  return EncodeDate(parts.Year, parts.Month, 1);
}

// The day before the first of the next month, computed directly so that December 9999 has an
// answer too.
TDateTime UltimoDiaDelMes(TDateTime pDTFecha) {
  const TDateParts parts = CalendarParts(pDTFecha, "UltimoDiaDelMes");
  return EncodeDate(parts.Year, parts.Month, DaysInMonth(parts.Year, parts.Month));
}

void ValidarLimFecCalComInic(uint16_t& /*pWoYear*/, uint16_t& /*pWoMonth*/,
                             uint16_t& pWoDay) noexcept {
  if (pWoDay == 31) pWoDay = 30;
}

void ValidarLimFecCalCom(uint16_t& pWoYear, uint16_t& pWoMonth, uint16_t& pWoDay) noexcept {
  if (pWoMonth == 2) {
    if (pWoDay == (IsLeapYear(pWoYear) ? 29 : 28)) pWoDay = 30;
  } else if (pWoDay == 31) {
    pWoDay = 30;
  }
}

TDateTime EncodeDateC(int16_t pSmAno, int16_t pSmMes, int16_t pSmDia) {
  return EncodeTolerant(pSmAno, pSmMes, pSmDia, "EncodeDateC");
}

TDateTime SumaAFecha(int16_t pSmCantidad, char32_t pChUnidad, TDateTime pTDFecha,
                     bool pBoAjusteUnDia) {
  const TDateTime base = pBoAjusteUnDia ? IncDay(pTDFecha, 1) : pTDFecha;
  switch (UpperAscii(pChUnidad)) {
    case U'A':
    case U'Y': {
      const TDateParts parts = CalendarParts(base, "SumaAFecha");
      return EncodeTolerant(parts.Year + pSmCantidad, parts.Month, parts.Day, "SumaAFecha");
    }
    case U'M': {
      const TDateParts parts = CalendarParts(base, "SumaAFecha");
      return EncodeTolerant(parts.Year, parts.Month + pSmCantidad, parts.Day, "SumaAFecha");
    }
    case U'S': return IncDay(base, 7.0 * pSmCantidad);
    case U'D': return IncDay(base, pSmCantidad);
    default: throw Exception("Unidad de Tiempo inválida para la función SumaAFecha");
  }
}

TDateTime SumaAFechaComerc(int16_t pSmCantidad, char32_t pChUnidad, TDateTime pTDFecha,
                           bool pBoAjusteUnDia, char32_t pChTipoCalen) {
  if (pChTipoCalen != U'C' || UpperAscii(pChUnidad) != U'D') {
    return SumaAFecha(pSmCantidad, pChUnidad, pTDFecha, pBoAjusteUnDia);
  }
  const TDateTime base = pBoAjusteUnDia ? IncDay(pTDFecha, 1) : pTDFecha;
  const TDateTime target = IncDay(base, pSmCantidad);
  if (pSmCantidad < 0) return target;  // a backward walk meets no day
  const TDateParts from = CalendarParts(base, "SumaAFechaComerc");
  const TDateParts to = CalendarParts(target, "SumaAFechaComerc");
  const int64_t extra = Count31sts(from, to);
  return IncDay(target, static_cast<double>(extra));
}

int16_t DiasEntre(TDateTime pDTFechaIni, TDateTime pDTFechaFin,
                  std::string_view pStTipoDeCalentario) {
  if (pStTipoDeCalentario.empty()) return 0;
  switch (pStTipoDeCalentario.front()) {
    case 'A': return OrdinaryDays(DaysBetween(pDTFechaIni, pDTFechaFin), false, "DiasEntre");
    case 'C': return CommercialDays(pDTFechaIni, pDTFechaFin, false, "DiasEntre");
    default: return 0;
  }
}

int16_t DiasEntreConsol(TDateTime pDTFechaIni, TDateTime pDTFechaFin,
                        std::string_view pStTipoDeCalentario) {
  if (pStTipoDeCalentario.empty()) return 0;
  switch (pStTipoDeCalentario.front()) {
    case 'A': return OrdinaryDays(DaysBetween(pDTFechaIni, pDTFechaFin), true, "DiasEntreConsol");
    case 'C': return CommercialDays(pDTFechaIni, pDTFechaFin, true, "DiasEntreConsol");
    default: return 0;
  }
}

}  // namespace velora::calendar

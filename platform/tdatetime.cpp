#include <velora/platform/tdatetime.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include <velora/platform/exceptions.h>

namespace velora {
namespace {

constexpr int64_t kMsPerDay = 86'400'000;
constexpr int kMinYear = 1;
constexpr int kMaxYear = 9999;

// Days from 1970-01-01 to a proleptic Gregorian date (Hinnant's days_from_civil). Years are
// shifted to start in March so that the leap day is the last day of the shifted year.
constexpr int64_t DaysFromCivil(int64_t pInYear, int64_t pInMonth, int64_t pInDay) noexcept {
  const int64_t year = pInYear - (pInMonth <= 2 ? 1 : 0);
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yoe = year - era * 400;  // [0, 399]
  const int64_t doy =
      (153 * (pInMonth > 2 ? pInMonth - 3 : pInMonth + 9) + 2) / 5 + pInDay - 1;  // [0, 365]
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;                      // [0, 146096]
  return era * 146097 + doe - 719468;
}

struct TCivil {
  int64_t Year;
  int Month;
  int Day;
};

// The inverse: a day count from 1970-01-01 to year, month and day (Hinnant's civil_from_days).
constexpr TCivil CivilFromDays(int64_t pInDays) noexcept {
  const int64_t z = pInDays + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;                                       // [0, 146096]
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
  const int64_t mp = (5 * doy + 2) / 153;                                     // [0, 11]
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);             // [1, 31]
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);              // [1, 12]
  return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Day 0 of TDateTime, 1899-12-30, counted from 1970-01-01.
constexpr int64_t kEpochDays = DaysFromCivil(1899, 12, 30);
static_assert(kEpochDays == -25569);
static_assert(CivilFromDays(kEpochDays).Year == 1899);

// Day numbers of the first and last representable dates (0001-01-01 and 9999-12-31).
constexpr int64_t kMinDay = DaysFromCivil(kMinYear, 1, 1) - kEpochDays;
constexpr int64_t kMaxDay = DaysFromCivil(kMaxYear, 12, 31) - kEpochDays;
static_assert(kMinDay == -693593 && kMaxDay == 2958465);

// A value split into its calendar day (0 = 1899-12-30) and its time of day rounded to the
// nearest millisecond; a time that rounds to 24:00 moves to 00:00 of the next day. Every
// decoding goes through here so that date and time parts always agree.
struct TSplit {
  int64_t Day = 0;
  int64_t MilliSecond = 0;
  bool Valid = false;
};

TSplit Split(TDateTime pDtValue) noexcept {
  const double value = pDtValue.Value();
  // Outside this range the value is no date of the calendar (and the casts below would overflow).
  if (!std::isfinite(value) || value < static_cast<double>(kMinDay - 1) ||
      value > static_cast<double>(kMaxDay + 1)) {
    return {};
  }
  const double whole = std::trunc(value);
  // In the classic encoding the fraction is the time of day whatever the sign of the value.
  const double fraction = std::fabs(value - whole);
  TSplit result{static_cast<int64_t>(whole),
                std::llround(fraction * static_cast<double>(kMsPerDay)), true};
  if (result.MilliSecond >= kMsPerDay) {
    result.Day += 1;
    result.MilliSecond -= kMsPerDay;
  }
  return result;
}

// Classic encoding of a calendar day and a time fraction in [0, 1).
double Compose(double pDoDay, double pDoFraction) noexcept {
  return pDoDay >= 0 ? pDoDay + pDoFraction : pDoDay - pDoFraction;
}

}  // namespace

int DaysInMonth(int pInYear, int pInMonth) noexcept {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (pInMonth < 1 || pInMonth > 12) return 0;
  return pInMonth == 2 && IsLeapYear(pInYear) ? 29 : kDays[pInMonth - 1];
}

bool TryEncodeDate(int pInYear, int pInMonth, int pInDay, TDateTime& pDtResult) noexcept {
  if (pInYear < kMinYear || pInYear > kMaxYear || pInDay < 1 ||
      pInDay > DaysInMonth(pInYear, pInMonth)) {
    return false;
  }
  pDtResult = TDateTime(static_cast<double>(DaysFromCivil(pInYear, pInMonth, pInDay) - kEpochDays));
  return true;
}

TDateTime EncodeDate(int pInYear, int pInMonth, int pInDay) {
  TDateTime result;
  if (!TryEncodeDate(pInYear, pInMonth, pInDay, result)) {
    char text[64];
    std::snprintf(text, sizeof text, "Fecha inválida: %04d-%02d-%02d", pInYear, pInMonth, pInDay);
    throw EConvertError(text);
  }
  return result;
}

bool TryEncodeTime(int pInHour, int pInMinute, int pInSecond, int pInMilliSecond,
                   TDateTime& pDtResult) noexcept {
  if (pInHour < 0 || pInHour > 23 || pInMinute < 0 || pInMinute > 59 || pInSecond < 0 ||
      pInSecond > 59 || pInMilliSecond < 0 || pInMilliSecond > 999) {
    return false;
  }
  const int64_t ms = ((int64_t{pInHour} * 60 + pInMinute) * 60 + pInSecond) * 1000 + pInMilliSecond;
  pDtResult = TDateTime(static_cast<double>(ms) / static_cast<double>(kMsPerDay));
  return true;
}

TDateTime EncodeTime(int pInHour, int pInMinute, int pInSecond, int pInMilliSecond) {
  TDateTime result;
  if (!TryEncodeTime(pInHour, pInMinute, pInSecond, pInMilliSecond, result)) {
    char text[80];
    std::snprintf(text, sizeof text, "Hora inválida: %02d:%02d:%02d.%03d", pInHour, pInMinute,
                  pInSecond, pInMilliSecond);
    throw EConvertError(text);
  }
  return result;
}

TDateTime CombineDateTime(TDateTime pDtDate, TDateTime pDtTime) noexcept {
  const double day = std::trunc(pDtDate.Value());
  const double time = pDtTime.Value();
  return TDateTime(Compose(day, std::fabs(time - std::trunc(time))));
}

TDateParts DecodeDate(TDateTime pDtValue) noexcept {
  const TSplit split = Split(pDtValue);
  if (!split.Valid) return {};
  const TCivil civil = CivilFromDays(split.Day + kEpochDays);
  // Only the last millisecond of 9999-12-31 can round past the calendar.
  if (civil.Year < kMinYear || civil.Year > kMaxYear) return {};
  return {static_cast<uint16_t>(civil.Year), static_cast<uint16_t>(civil.Month),
          static_cast<uint16_t>(civil.Day)};
}

TTimeParts DecodeTime(TDateTime pDtValue) noexcept {
  const TSplit split = Split(pDtValue);
  const int64_t ms = split.MilliSecond;
  return {static_cast<uint16_t>(ms / 3'600'000), static_cast<uint16_t>(ms / 60'000 % 60),
          static_cast<uint16_t>(ms / 1000 % 60), static_cast<uint16_t>(ms % 1000)};
}

TDateTime DateOf(TDateTime pDtValue) noexcept {
  const TSplit split = Split(pDtValue);
  return split.Valid ? TDateTime(static_cast<double>(split.Day))
                     : TDateTime(std::trunc(pDtValue.Value()));
}

TDateTime TimeOf(TDateTime pDtValue) noexcept {
  return TDateTime(static_cast<double>(Split(pDtValue).MilliSecond) /
                   static_cast<double>(kMsPerDay));
}

double ToInstant(TDateTime pDtValue) noexcept {
  const double value = pDtValue.Value();
  if (!(value < 0)) return value;
  const double whole = std::trunc(value);
  return whole + std::fabs(value - whole);
}

TDateTime FromInstant(double pDoInstant) noexcept {
  if (!(pDoInstant < 0)) return TDateTime(pDoInstant);
  const double day = std::floor(pDoInstant);
  const double fraction = pDoInstant - day;
  // A tiny negative instant leaves a fraction that rounds to a whole day: it is the next midnight.
  if (fraction >= 1.0) return TDateTime(day + 1.0 == 0.0 ? 0.0 : day + 1.0);
  return TDateTime(Compose(day, fraction));
}

TDateTime IncDay(TDateTime pDtValue, double pDoDays) noexcept {
  return FromInstant(ToInstant(pDtValue) + pDoDays);
}

TDateTime IncMonth(TDateTime pDtValue, int pInMonths) {
  const TDateParts parts = DecodeDate(pDtValue);
  // Months counted from January of year 0; floor division keeps months before it in range.
  const int64_t index = int64_t{parts.Year} * 12 + (parts.Month - 1) + pInMonths;
  const int64_t year = index >= 0 ? index / 12 : (index - 11) / 12;
  const int month = static_cast<int>(index - year * 12) + 1;
  if (parts.Year == 0 || year < kMinYear || year > kMaxYear) {
    char text[96];
    std::snprintf(text, sizeof text, "Fecha fuera del calendario para IncMonth: %.17g %+d meses",
                  pDtValue.Value(), pInMonths);
    throw EConvertError(text);
  }
  const int day = std::min<int>(parts.Day, DaysInMonth(static_cast<int>(year), month));
  return CombineDateTime(EncodeDate(static_cast<int>(year), month, day), TimeOf(pDtValue));
}

double DaysBetween(TDateTime pDtFrom, TDateTime pDtTo) noexcept {
  return ToInstant(pDtTo) - ToInstant(pDtFrom);
}

int DayOfWeek(TDateTime pDtValue) noexcept {
  // Day 0, 1899-12-30, was a Saturday.
  const int64_t day = Split(pDtValue).Day;
  return static_cast<int>(((day + 6) % 7 + 7) % 7) + 1;
}

}  // namespace velora

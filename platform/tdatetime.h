#pragma once
// TDateTime: a day count since 1899-12-30 00:00 whose fraction is the time of day.
// Values before the epoch use the classic convention: the whole part counts days back and the
// fraction, taken as positive, is still the time of day (-1.25 is 1899-12-29 06:00).
// Arithmetic goes through the true instant so that such values behave like later ones.

#include <compare>
#include <cstdint>

#include <velora/platform/api.h>

namespace velora {

class VELORA_API TDateTime {
 public:
  constexpr TDateTime() noexcept = default;
  constexpr explicit TDateTime(double pDoValue) noexcept : FValue(pDoValue) {}
  constexpr double Value() const noexcept { return FValue; }
  friend constexpr auto operator<=>(TDateTime, TDateTime) noexcept = default;

 private:
  double FValue = 0.0;
};

struct TDateParts {
  uint16_t Year = 0;
  uint16_t Month = 0;
  uint16_t Day = 0;
};

struct TTimeParts {
  uint16_t Hour = 0;
  uint16_t Minute = 0;
  uint16_t Second = 0;
  uint16_t MilliSecond = 0;
};

// Proleptic Gregorian leap year.
constexpr bool IsLeapYear(int pInYear) noexcept {
  return (pInYear % 4 == 0) && (pInYear % 100 != 0 || pInYear % 400 == 0);
}
// Days of a month (1..12) of a year; 0 for a month outside 1..12.
VELORA_API int DaysInMonth(int pInYear, int pInMonth) noexcept;

// Encoding of a calendar date (years 1..9999) at midnight; false/EConvertError when impossible.
VELORA_API bool TryEncodeDate(int pInYear, int pInMonth, int pInDay, TDateTime& pDtResult) noexcept;
VELORA_API TDateTime EncodeDate(int pInYear, int pInMonth, int pInDay);
// A time of day as a fraction of a day (0 <= h < 24 ...); false/EConvertError when impossible.
VELORA_API bool TryEncodeTime(int pInHour, int pInMinute, int pInSecond, int pInMilliSecond,
                              TDateTime& pDtResult) noexcept;
VELORA_API TDateTime EncodeTime(int pInHour, int pInMinute, int pInSecond, int pInMilliSecond);
// Date plus time of day, following the classic convention for dates before the epoch.
VELORA_API TDateTime CombineDateTime(TDateTime pDtDate, TDateTime pDtTime) noexcept;

// Calendar parts of a value; the time of day is rounded to the nearest millisecond first, and a
// time that rounds to 24:00 is 00:00 of the next day in both. A value outside years 1..9999
// (or not a number) decodes as zeros.
VELORA_API TDateParts DecodeDate(TDateTime pDtValue) noexcept;
VELORA_API TTimeParts DecodeTime(TDateTime pDtValue) noexcept;

// The date at midnight, and the time of day alone (on day zero), split as the decoders split.
VELORA_API TDateTime DateOf(TDateTime pDtValue) noexcept;
VELORA_API TDateTime TimeOf(TDateTime pDtValue) noexcept;

// Conversion between the classic encoding and the true instant (days as a continuous line).
VELORA_API double ToInstant(TDateTime pDtValue) noexcept;
VELORA_API TDateTime FromInstant(double pDoInstant) noexcept;

// Adds days (whole or fractional) to a moment; the time of day is kept for whole days.
VELORA_API TDateTime IncDay(TDateTime pDtValue, double pDoDays) noexcept;
// Adds months to a moment (the platform's IncMonth): the day is clamped to the last day of the
// month reached and the time of day is kept. 31 January 2024 10:30 plus 1 is 29 February 2024
// 10:30; 29 February 2024 plus 12 is 28 February 2025. A value, or a result, outside years
// 1..9999 raises EConvertError.
VELORA_API TDateTime IncMonth(TDateTime pDtValue, int pInMonths = 1);
// The real distance in days from pDtFrom to pDtTo (negative when pDtTo is earlier).
VELORA_API double DaysBetween(TDateTime pDtFrom, TDateTime pDtTo) noexcept;

// Day of the week, 1 = Sunday .. 7 = Saturday.
VELORA_API int DayOfWeek(TDateTime pDtValue) noexcept;

}  // namespace velora

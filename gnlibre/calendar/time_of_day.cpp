/*
 * Does time arithmetic in whole 64-bit milliseconds and converts back only at the end. SumaATiempo
 * turns a time of day into milliseconds, adds the amount and returns a fraction of a day, refusing
 * results outside a single day. TimeEllapsed scales the difference of two instants to milliseconds
 * and splits it into days, hours, minutes and seconds.
 */
#include <velora/gnlibre/calendar/time_of_day.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include <velora/platform/exceptions.h>

namespace velora::calendar {

namespace {

constexpr int64_t kMsPerSecond = 1000;
constexpr int64_t kMsPerMinute = 60 * kMsPerSecond;
constexpr int64_t kMsPerHour = 60 * kMsPerMinute;
constexpr int64_t kMsPerDay = 24 * kMsPerHour;

constexpr char32_t UpperAscii(char32_t pChValue) noexcept {
  return (pChValue >= U'a' && pChValue <= U'z') ? pChValue - (U'a' - U'A') : pChValue;
}

int64_t UnitMilliseconds(char32_t pChUnidad) noexcept {
  switch (UpperAscii(pChUnidad)) {
    case U'H': return kMsPerHour;
    case U'M': return kMsPerMinute;
    case U'S': return kMsPerSecond;
    case U'L': return 1;
    // Zero makes the product in SumaATiempo zero, so an unknown unit adds nothing and raises
    // nothing.
    default: return 0;
  }
}

}  // namespace

// The fields are carried upward exactly, so adding the amount to the milliseconds of the day
// gives the same fields as the field-by-field carry; working in 64 bits also lets a negative
// amount borrow from the higher fields.
TDateTime SumaATiempo(int16_t pSmCantidad, char32_t pChUnidad, TDateTime pTDTiempo) {
  const TTimeParts parts = DecodeTime(pTDTiempo);
  const int64_t start = parts.Hour * kMsPerHour + parts.Minute * kMsPerMinute +
                        parts.Second * kMsPerSecond + parts.MilliSecond;
  // For 10:15:00 plus 90 minutes, 36,900,000 + 5,400,000 gives 42,300,000, which is 11:45:00. The
  // amount is widened before the multiplication, because 32,767 hours in milliseconds would
  // overflow 32 bits.
  const int64_t total = start + int64_t{pSmCantidad} * UnitMilliseconds(pChUnidad);
  if (total < 0 || total >= kMsPerDay) {
    // The sign is printed apart from the digits, so the fields below are split from a positive
    // number. 23:30 plus 45 minutes is reported as 24:15:00.000, and 00:10 minus 20 minutes as
    // -0:10:00.000.
    const int64_t magnitude = total < 0 ? -total : total;
    char text[96];
    std::snprintf(text, sizeof text, "%s%lld:%02lld:%02lld.%03lld", total < 0 ? "-" : "",
                  static_cast<long long>(magnitude / kMsPerHour),
                  static_cast<long long>(magnitude % kMsPerHour / kMsPerMinute),
                  static_cast<long long>(magnitude % kMsPerMinute / kMsPerSecond),
                  static_cast<long long>(magnitude % kMsPerSecond));
    throw EConvertError(std::string("Hora inválida para la función SumaATiempo: ") + text);
  }
  return TDateTime(static_cast<double>(total) / static_cast<double>(kMsPerDay));
}

std::string TimeEllapsed(TDateTime pDtHorInic, TDateTime pDtHorFina) {
  const long double span = static_cast<long double>(ToInstant(pDtHorFina)) -
                           static_cast<long double>(ToInstant(pDtHorInic));
  const long double spanMs = span * static_cast<long double>(kMsPerDay);
  // Out of range (or not a number) the cast to 64 bits would be undefined.
  if (!(std::fabs(spanMs) < 9.2e18L)) {
    throw ERangeError("Intervalo fuera de rango para la función TimeEllapsed");
  }
  const int64_t total = static_cast<int64_t>(spanMs);  // truncates toward zero
  // Each step removes the larger units already taken. 93,784,567 ms leaves 7,384,567 after 1 day,
  // 184,567 after 2 hours and 4,567 after 3 minutes, hence 4 seconds. Division truncates toward
  // zero, so the parts of a negative span are negative or zero.
  const int64_t days = total / kMsPerDay;
  const int64_t hours = (total - days * kMsPerDay) / kMsPerHour;
  const int64_t minutes = (total - days * kMsPerDay - hours * kMsPerHour) / kMsPerMinute;
  const int64_t seconds =
      (total - days * kMsPerDay - hours * kMsPerHour - minutes * kMsPerMinute) / kMsPerSecond;

  // Four 64-bit numbers of at most 20 characters and 8 characters of suffixes need 88, so to_chars
  // always has room and its error code is not checked.
  char text[96];
  char* out = text;
  char* const end = text + sizeof text;
  const auto put = [&](int64_t pInValue, const char* pStSuffix) {
    out = std::to_chars(out, end, pInValue).ptr;
    while (*pStSuffix != '\0') *out++ = *pStSuffix++;
  };
  put(days, "D:");
  put(hours, "H:");
  put(minutes, "M:");
  put(seconds, "S.");
  return std::string(text, out);
}

}  // namespace velora::calendar

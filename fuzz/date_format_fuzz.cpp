// Drives the date formatter with arbitrary patterns and values. The input is one mode byte, the
// value and the pattern as the rest, repeated when the mode asks (Amplified). The mode's low two
// bits choose how the value is read: 8 bytes of a double (any bit pattern: NaN, infinities, huge
// day counts), a 32-bit day count and a 32-bit fraction of a day, or one byte choosing a value at
// the edges of the calendar. Each pattern is written under three settings.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include <velora/platform/date_format.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/parse.h>
#include <velora/platform/tdatetime.h>

namespace {

using velora::TDateTime;
using velora::TFormatSettings;
using velora::fuzz::Check;

constexpr double kEdges[] = {
    std::numeric_limits<double>::quiet_NaN(),
    -std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::max(),
    std::numeric_limits<double>::lowest(),
    std::numeric_limits<double>::denorm_min(),
    -0.0,
    -693593.0,         // 0001-01-01
    -693593.99999999,  // its last millisecond
    -693594.0,         // the day before the calendar
    -693594.5,
    2958465.0,        // 9999-12-31
    2958465.9999999,  // rounds to the next day, outside the calendar
    2958466.0,
    2958466.5,
    -0.5,
    -1.25,
    0.99999999999,
    9.2233720368547758e18,  // beyond every integer conversion
    -9.2233720368547758e18,
};

TDateTime TakeValue(uint8_t pByMode, velora::fuzz::TInputReader& pReader) {
  switch (pByMode & 3) {
    case 0: return TDateTime(pReader.Take<double>());
    case 1: {
      const auto day = pReader.Take<int32_t>();
      const auto fraction = pReader.Take<uint32_t>();
      return TDateTime(day + (day < 0 ? -1.0 : 1.0) * fraction / 4294967296.0);
    }
    default: return TDateTime(kEdges[pReader.Take<uint8_t>() % std::size(kEdges)]);
  }
}

// Every element writes at most the widest of the settings' names and patterns expanded one
// level, so the result grows at most linearly with the pattern.
constexpr std::size_t kMaxPerCharacter = 256;

void CheckPattern(std::string_view pStPattern, TDateTime pDtValue,
                  const TFormatSettings& pSettings) {
  std::string text;
  try {
    text = velora::FormatDateTime(pStPattern, pDtValue, pSettings);
  } catch (const velora::Exception&) {
    return;  // a value outside the calendar may be refused
  }
  Check(text.size() <= (pStPattern.size() + 1) * kMaxPerCharacter, "result length is bounded",
        text);
}

// A value inside the calendar written with all its parts reads back as the same parts; one
// outside it decodes as zeros.
void CheckRoundTrip(TDateTime pDtValue) {
  static const TFormatSettings kYmd = [] {
    TFormatSettings settings = TFormatSettings::Invariant();
    settings.DateOrder = velora::TDateOrder::YMD;
    return settings;
  }();
  const velora::TDateParts date = velora::DecodeDate(pDtValue);
  const velora::TTimeParts time = velora::DecodeTime(pDtValue);
  if (date.Year == 0) {
    Check(date.Month == 0 && date.Day == 0, "date outside the calendar decodes as zeros");
    return;
  }
  Check(date.Month >= 1 && date.Month <= 12 && date.Day >= 1 &&
            date.Day <= velora::DaysInMonth(date.Year, date.Month),
        "decoded date is a calendar date");
  Check(time.Hour < 24 && time.Minute < 60 && time.Second < 60 && time.MilliSecond < 1000,
        "decoded time is a time of day");
  const std::string text = velora::FormatDateTime("yyyy/mm/dd hh:nn:ss.zzz", pDtValue, kYmd);
  const std::optional<TDateTime> back = velora::TryStrToDateTime(text, kYmd);
  Check(back.has_value(), "full date text reads back", text);
  const velora::TDateParts backDate = velora::DecodeDate(*back);
  const velora::TTimeParts backTime = velora::DecodeTime(*back);
  Check(backDate.Year == date.Year && backDate.Month == date.Month && backDate.Day == date.Day,
        "date read back is the one written", text);
  Check(backTime.Hour == time.Hour && backTime.Minute == time.Minute &&
            backTime.Second == time.Second && backTime.MilliSecond == time.MilliSecond,
        "time read back is the one written", text);
  Check(velora::DayOfWeek(pDtValue) == velora::DayOfWeek(*back), "same day of the week", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, std::size_t pSize) {
  velora::fuzz::TInputReader reader(pData, pSize);
  const auto mode = reader.Take<uint8_t>();
  const TDateTime value = TakeValue(mode, reader);
  const std::string pattern = velora::fuzz::Amplified(mode, reader.Rest());
  static const TFormatSettings kInvariant = TFormatSettings::Invariant();
  static const TFormatSettings kComma = velora::fuzz::CommaSettings();
  static const TFormatSettings kWide = velora::fuzz::WideSettings();
  for (const TFormatSettings* settings : {&kInvariant, &kComma, &kWide}) {
    CheckPattern(pattern, value, *settings);
    (void)velora::DateTimeToStr(value, *settings);
  }
  CheckRoundTrip(value);
  return 0;
}

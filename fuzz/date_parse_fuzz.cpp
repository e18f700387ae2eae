// Drives the date parser with arbitrary text (the whole input) under settings in each date
// order. A text taken must give a calendar date with a time of day, read the same when written
// back in the settings' order, and the plain form must raise exactly when the Try form refuses.
// The clock is fixed so that two-digit years and dates without a year do not depend on the day.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include <velora/platform/clock.h>
#include <velora/platform/date_format.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/parse.h>
#include <velora/platform/tdatetime.h>

namespace {

using velora::TDateOrder;
using velora::TDateTime;
using velora::TFormatSettings;
using velora::fuzz::Check;

struct TOrderedSettings {
  TFormatSettings FSettings;
  std::string FFullPattern;  // every part, in the settings' order
};

TOrderedSettings Ordered(TFormatSettings pSettings) {
  static constexpr const char* kDate[] = {"dd/mm/yyyy", "mm/dd/yyyy", "yyyy/mm/dd"};
  std::string pattern = kDate[static_cast<int>(pSettings.DateOrder)];
  pattern += " hh:nn:ss.zzz";
  return {std::move(pSettings), std::move(pattern)};
}

void CheckDate(std::string_view pStText, const TOrderedSettings& pOrdered) {
  const TFormatSettings& settings = pOrdered.FSettings;
  const std::optional<TDateTime> value = velora::TryStrToDateTime(pStText, settings);
  bool raised = false;
  try {
    (void)velora::StrToDateTime(pStText, settings);
  } catch (const velora::EConvertError&) {
    raised = true;
  }
  Check(raised == !value, "StrToDateTime raises iff Try refuses", pStText);
  if (!value) return;
  Check(std::isfinite(value->Value()), "a date read is finite", pStText);
  const velora::TDateParts date = velora::DecodeDate(*value);
  Check(date.Year >= 1 && date.Year <= 9999 && date.Month >= 1 && date.Month <= 12 &&
            date.Day >= 1 && date.Day <= velora::DaysInMonth(date.Year, date.Month),
        "a date read is a calendar date", pStText);
  // The parser writes no time of day that rounds into the next day.
  const double fraction = std::fabs(value->Value() - std::trunc(value->Value()));
  Check(fraction < 1.0 - 0.5 / 86'400'000.0, "time of day stays within the day", pStText);
  const std::string text = velora::FormatDateTime(pOrdered.FFullPattern, *value, settings);
  const std::optional<TDateTime> back = velora::TryStrToDateTime(text, settings);
  Check(back.has_value(), "written date reads back", text);
  Check(velora::DateOf(*back) == velora::DateOf(*value) &&
            velora::TimeOf(*back) == velora::TimeOf(*value),
        "date read back is the one written", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, std::size_t pSize) {
  static const velora::TScopedClock kClock([] { return velora::EncodeDate(2024, 3, 5); });
  static const TOrderedSettings kSettings[] = {
      Ordered(TFormatSettings::Invariant()),
      Ordered(velora::fuzz::CommaSettings()),
      Ordered(velora::fuzz::WideSettings()),
  };
  const std::string_view text(reinterpret_cast<const char*>(pData), pSize);
  for (const TOrderedSettings& settings : kSettings) CheckDate(text, settings);
  return 0;
}

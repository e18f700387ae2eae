#pragma once
// The date formatter. Elements, recognised without regard to case:
//   d dd (day), ddd dddd (day names), m mm (month; minutes directly after an hour element),
//   mmm mmmm (month names of the settings), yy yyyy, h hh, n nn, s ss, z zzz, am/pm and a/p
//   (12-hour clock, marker in the case written), c (short date + long time), / and : (the
//   settings' separators), quoted text copied; any other character is copied.
//   FormatDateTime("dd/mm/yyyy hh:nn", t) -> "05/03/2024 14:07"

#include <string>
#include <string_view>

#include <velora/platform/api.h>
#include <velora/platform/format_settings.h>
#include <velora/platform/tdatetime.h>

namespace velora {

VELORA_API std::string FormatDateTime(std::string_view pStPattern, TDateTime pDtValue,
                                      const TFormatSettings& pSettings = FormatSettings());

// Text form of a date-time: the short date, followed by the long time when the time is not zero.
VELORA_API std::string DateTimeToStr(TDateTime pDtValue,
                                     const TFormatSettings& pSettings = FormatSettings());

}  // namespace velora

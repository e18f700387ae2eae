#pragma once
// Time-of-day addition and the elapsed-time text of run summaries and the statistics monitor.

#include <cstdint>
#include <string>

#include <velora/platform/api.h>
#include <velora/platform/tdatetime.h>

namespace velora::calendar {

// Adds an amount of hours ("H"), minutes ("M"), seconds ("S") or milliseconds ("L"), in either
// case, to the time of day of pTDTiempo (to the nearest millisecond); the date is dropped and
// the result lies on day zero. 10:15:00 + 90 "m" is 11:45:00. A negative amount borrows from
// the higher fields. A result before 00:00 or at 24:00 or later raises EConvertError; another
// unit returns the time of day unchanged.
TDateTime SumaATiempo(int16_t pSmCantidad, char32_t pChUnidad, TDateTime pTDTiempo);

// The span from start to end as "<d>D:<h>H:<m>M:<s>S.", each part truncated toward zero and
// signed: 90 minutes is "0D:1H:30M:0S.", minus 90 minutes "0D:-1H:-30M:0S."; milliseconds are
// dropped. A span beyond the 64-bit millisecond range raises ERangeError.
VELORA_API std::string TimeEllapsed(TDateTime pDtHorInic, TDateTime pDtHorFina);

}  // namespace velora::calendar

#pragma once
// The progress of a run as a terminal shows it: a bar with the records done of the total, the
// rate and the time left, redrawn in place on a terminal, or the same figures as plain lines
// when the output goes to a file or a pipe.
//   ProgressBarLine({350, 1000, 3.0}, 20)
//     -> "[#######.............]  350/1000  35%  116,7 reg/s  quedan 0:06"
//   ProgressPlainLine({350, 1000, 3.0})
//     -> "350 de 1000 registros (35%), 116,7 reg/s, quedan 0:06"

#include <cstdint>
#include <string>

#include <velora/platform/api.h>

namespace velora {

struct TProgressFigures {
  int32_t Done = 0;
  int32_t Total = 0;
  double Seconds = 0;  // since the run started
};

// Records per second, 0 before any time has passed.
VELORA_API double ProgressRate(const TProgressFigures& pFigures) noexcept;
// "m:ss" (or "h:mm:ss") left at the current rate; "--:--" while there is no rate yet.
VELORA_API std::string ProgressTimeLeft(const TProgressFigures& pFigures);
VELORA_API std::string ProgressBarLine(const TProgressFigures& pFigures, int pInBarWidth);
VELORA_API std::string ProgressPlainLine(const TProgressFigures& pFigures);

}  // namespace velora

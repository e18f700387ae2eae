/*
 * Turns the done, total and elapsed figures into one-line texts, for a bar or plain output, built
 * on the same percentage, rate and time-left helpers so both agree. Nothing is kept between calls,
 * and zero or negative figures give 0 or a placeholder instead of a division by zero.
 */
#include <velora/run/progress_text.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velora {
namespace {

int Percent(const TProgressFigures& pFigures) {
  if (pFigures.Total <= 0) return 0;
  // Widened to 64 bits because Done * 100 overflows int32_t above 21,474,836. The division
  // truncates, so 999 of 1000 gives 99, and the clamp holds Done beyond Total at 100.
  return static_cast<int>(
      std::clamp<int64_t>(int64_t{pFigures.Done} * 100 / pFigures.Total, 0, 100));
}

// One decimal with a comma, as the suite writes its figures.
std::string Rate(double pDoRate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", pDoRate);
  std::string out(text);
  std::replace(out.begin(), out.end(), '.', ',');
  return out;
}

}  // namespace

double ProgressRate(const TProgressFigures& pFigures) noexcept {
  if (pFigures.Seconds <= 0 || pFigures.Done <= 0) return 0;
  return pFigures.Done / pFigures.Seconds;
}

std::string ProgressTimeLeft(const TProgressFigures& pFigures) {
  const double rate = ProgressRate(pFigures);
  if (rate <= 0) return "--:--";
  const int64_t left = std::max<int64_t>(0, pFigures.Total - pFigures.Done);
  // Rounded up so that remaining work does not show as 0:00: 650 records at 116.67 per second take
  // 5.57, shown as 0:06.
  const auto seconds = static_cast<int64_t>(std::ceil(left / rate));
  char text[32];
  // For example, 3725 seconds gives 1:02:05.
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  }
  return text;
}

std::string ProgressBarLine(const TProgressFigures& pFigures, int pInBarWidth) {
  const int width = std::max(pInBarWidth, 1);
  // Percent stays within 0 to 100, which keeps the dot count below from going negative; 35% of 20
  // fills 7.
  const int filled = Percent(pFigures) * width / 100;
  std::string bar = "[" + std::string(filled, '#') + std::string(width - filled, '.') + "]";
  return bar + "  " + std::to_string(pFigures.Done) + "/" + std::to_string(pFigures.Total) + "  " +
         std::to_string(Percent(pFigures)) + "%  " + Rate(ProgressRate(pFigures)) +
         " reg/s  quedan " + ProgressTimeLeft(pFigures);
}

std::string ProgressPlainLine(const TProgressFigures& pFigures) {
  return std::to_string(pFigures.Done) + " de " + std::to_string(pFigures.Total) + " registros (" +
         std::to_string(Percent(pFigures)) + "%), " + Rate(ProgressRate(pFigures)) +
         " reg/s, quedan " + ProgressTimeLeft(pFigures);
}

}  // namespace velora

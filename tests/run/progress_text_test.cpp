/*
 * Compares the bar and plain progress texts with exact strings, so spacing, rounding and the
 * decimal comma all count.
 */
#include <velora/run/progress_text.h>

#include <gtest/gtest.h>

namespace velora {
namespace {

TEST(ProgressText, BarAndPlainLineCarryTheSameFigures) {
  // 350 in 3 s is 116.67 per second; the other 650 need 5.57 s, shown as 0:06, and 35% fills 7 of
  // 20 cells.
  const TProgressFigures figures{350, 1000, 3.0};
  EXPECT_EQ(ProgressBarLine(figures, 20),
            "[#######.............]  350/1000  35%  116,7 reg/s  quedan 0:06");
  EXPECT_EQ(ProgressPlainLine(figures), "350 de 1000 registros (35%), 116,7 reg/s, quedan 0:06");
}

TEST(ProgressText, EdgeCases) {
  // With nothing done or a zero total, the time left stays unknown. 12 of 10 keeps its count and
  // rate but caps bar and percentage; 1 of 10000 leaves 9999 s, or 2:46:39.
  const struct {
    TProgressFigures Figures;
    const char* Bar;
  } cases[] = {
      {{0, 10, 0.0}, "[..........]  0/10  0%  0,0 reg/s  quedan --:--"},
      {{0, 10, 5.0}, "[..........]  0/10  0%  0,0 reg/s  quedan --:--"},
      {{10, 10, 2.0}, "[##########]  10/10  100%  5,0 reg/s  quedan 0:00"},
      {{1, 10000, 1.0}, "[..........]  1/10000  0%  1,0 reg/s  quedan 2:46:39"},
      {{12, 10, 1.0}, "[##########]  12/10  100%  12,0 reg/s  quedan 0:00"},
      {{0, 0, 1.0}, "[..........]  0/0  0%  0,0 reg/s  quedan --:--"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgressBarLine(c.Figures, 10), c.Bar);
}

}  // namespace
}  // namespace velora

// The suite's controls over Qt: the gauge's drawing and range, tabs hidden and shown in their
// place, the radio group's click, the memo's lines, the timer's firings, labels' alignment.
#include <velora/framework/ui/gauge.h>
#include <velora/framework/ui/label.h>
#include <velora/framework/ui/memo.h>
#include <velora/framework/ui/page_control.h>
#include <velora/framework/ui/radio_group.h>
#include <velora/framework/ui/timer.h>
#include <velora/framework/ui/ui_geometry.h>

#include <gtest/gtest.h>

#include <QImage>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include "tests/support/qt_app.h"

namespace velora {
namespace {

using testing::QtApp;

// Packs a colour with red in the lowest byte, green in the next and blue in the third, the layout
// SetForeColor() is given here: RGB(0, 255, 0) is 256 * 255 = 65280.
constexpr uint32_t RGB(uint8_t pRed, uint8_t pGreen, uint8_t pBlue) {
  return pRed + 256u * pGreen + 65536u * pBlue;
}

class ControlsTest : public ::testing::Test {
 protected:
  // Runs before each test body, because Qt allows no QWidget to be constructed before the
  // QApplication exists.
  void SetUp() override { QtApp(); }
};

TEST_F(ControlsTest, GaugeDrawsTheBarInTheForegroundColourOverTheBackground) {
  TGauge gauge(nullptr);
  // The width fixes the pixels sampled below: at 5 of 10 the bar ends near x = 100, so x = 20 lies
  // inside it and x = 180 beyond it.
  gauge.resize(200, 14);
  gauge.SetMaxValue(10);
  gauge.SetProgress(5);
  gauge.SetForeColor(RGB(0, 255, 0));
  const QImage image = gauge.grab().toImage();
  testing::SaveScreenshot(gauge, "gauge_50");
  // Left quarter: bar; right quarter: background (away from the text in the middle).
  EXPECT_EQ(image.pixelColor(20, 7), QColor(0, 255, 0));
  EXPECT_EQ(image.pixelColor(180, 7), QColor(255, 255, 255));
  EXPECT_EQ(gauge.PercentDone(), 50);

  // Red 153, green 255 as the monitor writes it: red + 256 * green.
  gauge.SetForeColor(153 + 256u * 255);
  EXPECT_EQ(gauge.grab().toImage().pixelColor(20, 7), QColor(153, 255, 0));
}

TEST_F(ControlsTest, GaugePercentageAndRangeFollowTheClassicGauge) {
  // Kept is the progress after it is limited to the range: 11 of 0..10 stays at 10 and -1 at 0.
  // The percentage is cut, not rounded (2 of 3 gives 66), and is measured from the minimum, so 10
  // in 5..15 is 50. An empty range gives 0 instead of a division by zero. The last case needs more
  // than 32 bits, since 100 * 1999999999 does not fit in an int32_t.
  const struct {
    int32_t Min, Max, Progress;
    int Percent;
    int32_t Kept;
  } cases[] = {
      {0, 10, 0, 0, 0},    {0, 10, 3, 30, 3},   {0, 3, 2, 66, 2},    {0, 10, 10, 100, 10},
      {0, 10, 11, 100, 10}, {0, 10, -1, 0, 0},  {0, 0, 0, 0, 0},     {5, 15, 10, 50, 10},
      {0, 2000000000, 1999999999, 99, 1999999999},
  };
  for (const auto& c : cases) {
    TGauge gauge(nullptr);
    // The range goes in before the progress, so that the progress is limited against this case's
    // range.
    gauge.SetMinValue(c.Min);
    gauge.SetMaxValue(c.Max);
    gauge.SetProgress(c.Progress);
    EXPECT_EQ(gauge.PercentDone(), c.Percent) << c.Min << " " << c.Max << " " << c.Progress;
    EXPECT_EQ(gauge.Progress(), c.Kept);
  }
}

TEST_F(ControlsTest, GaugeWithoutProgressShowsOnlyTheBackground) {
  TGauge gauge(nullptr);
  gauge.resize(100, 14);
  gauge.SetMaxValue(10);
  gauge.SetForeColor(RGB(255, 0, 0));
  const QImage image = gauge.grab().toImage();
  // Near the left edge, where even a bar of a tenth of the width would show.
  EXPECT_EQ(image.pixelColor(5, 7), QColor(255, 255, 255));
}

TEST_F(ControlsTest, HiddenTabComesBackInItsPlace) {
  TPageControl pages(nullptr);
  TTabSheet first(pages, "Uno");
  TTabSheet second(pages, "Dos");
  TTabSheet third(pages, "Tres");
  // Created after the three sheets, so the signals sent while the tabs were added are not counted.
  QSignalSpy current(&pages, &QTabWidget::currentChanged);
  second.SetTabVisible(false);
  EXPECT_FALSE(second.TabVisible());
  pages.SetActivePage(third);
  EXPECT_EQ(pages.ActivePage(), &third);
  second.SetTabVisible(true);
  EXPECT_TRUE(second.TabVisible());
  // Index 1 again, between the first and the third tab, although the third was made active while
  // this one was hidden.
  EXPECT_EQ(second.PageIndex(), 1);
  EXPECT_EQ(pages.tabText(1), QStringLiteral("Dos"));
  second.SetCaption("Dos (25)");
  EXPECT_EQ(pages.tabText(1), QStringLiteral("Dos (25)"));
  EXPECT_GE(current.count(), 1);
}

TEST_F(ControlsTest, RadioGroupClickRunsAfterTheIndexChanged) {
  TRadioGroup group(nullptr, "Crear", {"Socio de Negocio", "Empleado"}, 2);
  group.resize(238, 49);
  group.SetItemIndex(0);
  // ItemIndex() gives -1 for no selection, so -2 can only mean that the handler has not run.
  int seen = -2;
  group.SetOnClick([&] { seen = group.ItemIndex(); });
  QTest::mouseClick(group.Button(1), Qt::LeftButton);
  EXPECT_EQ(seen, 1);
  EXPECT_TRUE(group.Button(1)->isChecked());
  seen = -2;
  group.SetItemIndex(0);  // in code: no click
  EXPECT_EQ(seen, -2);
  EXPECT_EQ(group.ItemIndex(), 0);
  // An index beyond the two items clears the selection: the index becomes -1 and the button
  // checked before is released.
  group.SetItemIndex(7);
  EXPECT_EQ(group.ItemIndex(), -1);
  EXPECT_FALSE(group.Button(0)->isChecked());
  // Two columns: the items side by side.
  group.show();
  // Compared after show(), when the widget has been laid out; the 2 passed to the constructor puts
  // both items in one row.
  EXPECT_EQ(group.Button(0)->y(), group.Button(1)->y());
  EXPECT_LT(group.Button(0)->x(), group.Button(1)->x());
}

TEST_F(ControlsTest, MemoKeepsOneLinePerAddEvenWithLineBreaksInside) {
  TMemo memo(nullptr);
  memo.AddLine("primera");
  // A carriage return inside the text becomes a space; as a line break it would shift the index of
  // each later line.
  memo.AddLine("segunda\rcon salto");
  memo.AddLine("");
  EXPECT_EQ(memo.LineCount(), 3);
  EXPECT_EQ(memo.Line(0), "primera");
  EXPECT_EQ(memo.Line(1), "segunda con salto");
  EXPECT_EQ(memo.Line(2), "");
  // An empty Qt document already has one block, so three blocks after three adds mean that the
  // first line filled that block, and that the document agrees with LineCount().
  EXPECT_EQ(memo.document()->blockCount(), 3);
}

TEST_F(ControlsTest, TimerFiresThroughTheEventLoopAndStopsWhenDisabled) {
  TTimer timer;
  timer.SetInterval(std::chrono::milliseconds(1));
  int fired = 0;
  timer.SetOnTimer([&] {
    // The timer is switched off from inside its own handler; a fourth firing would break both the
    // wait for exactly 3 and the count at the end.
    if (++fired == 3) timer.SetEnabled(false);
  });
  timer.SetEnabled(true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return fired == 3; }, 5000));
  EXPECT_FALSE(timer.Enabled());
  // Disabled: a further turn of the loop fires nothing.
  QCoreApplication::processEvents();
  EXPECT_EQ(timer.Firings(), 3);
}

TEST_F(ControlsTest, RightAlignedLabelKeepsItsRightEdge) {
  QWidget parent;
  parent.resize(600, 100);
  TLabel label(&parent, "0 de 0");
  label.move(520, 24);
  label.SetAlignRight(true);
  // Taken before the caption grows, so the longer text has to extend to the left and x falls below
  // 520.
  const int right = label.geometry().right();
  label.SetCaption("1500 de 2000");
  EXPECT_EQ(label.geometry().right(), right);
  EXPECT_LT(label.x(), 520);
}

TEST_F(ControlsTest, AnchorsKeepTheDistanceToTheRightEdge) {
  QWidget parent;
  parent.resize(600, 300);
  QWidget stretched(&parent);
  SetBounds(stretched, 16, 40, 569, 105);
  SetAnchors(stretched, kAkLeft | kAkTop | kAkRight);
  QWidget moved(&parent);
  SetBounds(moved, 520, 24, 40, 13);
  SetAnchors(moved, kAkTop | kAkRight);
  parent.resize(700, 300);
  QCoreApplication::sendPostedEvents();
  // Qt holds back the resize event of a hidden widget until it is shown, so the geometry is read
  // after this call. The parent grew by 100 unscaled pixels, while the bounds went through
  // ScalePx(); hence the 100 is added outside it. Left and right anchors together stretch the
  // child, the right one alone moves it.
  parent.show();
  EXPECT_EQ(stretched.width(), ScalePx(569) + 100);
  EXPECT_EQ(stretched.x(), ScalePx(16));
  EXPECT_EQ(moved.x(), ScalePx(520) + 100);
  EXPECT_EQ(moved.width(), ScalePx(40));
}

}  // namespace
}  // namespace velora

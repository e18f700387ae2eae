/*
 * Drives the progress monitor in local mode, where each Report() hands it the count directly, and
 * checks the captions, gauge and colour it leaves on plain controls. Initialize() comes first in
 * these tests, since it passes in the controls and the count on which the colour step depends. The
 * fixture's timers run on a loop whose clock is a variable, and the wall clock is pinned too, so
 * elapsed times are exact. The later tests cover the single monitor behind the module's free
 * functions, and then the timer loop by itself.
 */
#include <velora/monitor/est_timer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <velora/platform/clock.h>

namespace velora {
namespace {

using namespace std::chrono_literals;

// A monitor in local mode on plain controls, with timers on a loop whose clock the test moves.
class EstTimerTest : public ::testing::Test {
 protected:
  void Initialize(int32_t pInCount) {
    FMonitor.Inicializar(&FGauge, pInCount, &FInfo, &FTime, &FItem, &FDescription, true);
  }
  // The default total of 0 leaves the count given to Initialize() in force; a positive one
  // replaces it.
  void Report(int32_t pInDone, int32_t pInTotal = 0, double pDoCode = 1234,
              const std::string& pStName = "ANA", const std::string& pStDescription = "") {
    FMonitor.RegistrarProceso("ADMIN", "VNmPidun", 4711, 1, pDoCode, pStName, pInDone, "I",
                              pStDescription, TDateTime(46000.0), pInTotal);
  }
  struct TColorParts {
    uint32_t Red, Green, Blue;
  };
  // Red is the low byte, green the next and blue the third. For RGB(153, 204, 0) the value is 153
  // + 204 * 256 = 52377, which splits back into 153, 204 and 0.
  TColorParts Color() const {
    const TColor c = FGauge.ForeColor();
    return {c % 256, (c / 256) % 256, c / 65536};
  }

  std::chrono::steady_clock::time_point FNow{};
  TTimerLoop FLoop{[this] { return FNow; }};
  TEstTimer FMonitor{FLoop};
  TPlainGauge FGauge;
  TPlainLabel FInfo, FTime, FItem, FDescription;
  // Ninety minutes after the 46000.0 that the tests pass as the start time, which gives an elapsed
  // time of 1H:30M.
  TScopedClock FClock{[] { return TDateTime(46000.0 + 90.0 / (24 * 60)); }};
};

TEST_F(EstTimerTest, InicializarResetsTheDisplay) {
  FInfo.SetCaption("viejo");
  Initialize(10);
  EXPECT_EQ(FInfo.Caption(), "");
  EXPECT_EQ(FTime.Caption(), "0D:0H:0M:0S");
  EXPECT_EQ(FItem.Caption(), "0 de 10");
  EXPECT_EQ(FDescription.Caption(), "Procesando...");
  EXPECT_EQ(FGauge.MaxValue(), 10);
  EXPECT_EQ(FGauge.Progress(), 0);
  EXPECT_EQ(FGauge.ForeColor(), RGB(0, 255, 0));
  // Red has to climb 255 over the first half of the count: 255 / 5 = 51 for each report.
  EXPECT_EQ(FMonitor.PasosDeColor(), 51.0);
  EXPECT_FALSE(FMonitor.TimerEnabled());
}

// The colour moves one step per report, not per unit done: four reports give red 51, 102 and 153,
// then green 255 - 51 = 204. Done 5 of 10 still counts as the first half, so green starts to fall
// at 6.
TEST_F(EstTimerTest, RedRisesUpToHalfThenGreenFalls) {
  Initialize(10);
  const struct {
    int32_t Done;
    uint32_t Red, Green;
  } steps[] = {{2, 51, 255}, {4, 102, 255}, {5, 153, 255}, {6, 153, 204}};
  for (const auto& step : steps) {
    Report(step.Done);
    EXPECT_EQ(Color().Red, step.Red) << step.Done;
    EXPECT_EQ(Color().Green, step.Green) << step.Done;
    EXPECT_EQ(Color().Blue, 0u);
    EXPECT_EQ(FItem.Caption(), std::to_string(step.Done) + " de 10");
    EXPECT_EQ(FGauge.Progress(), step.Done);
  }
}

TEST_F(EstTimerTest, RedStopsAt255AndGreenAtZero) {
  Initialize(2);  // a step of 255
  // The first report already takes red to 255, so the second one tests the cap. The two reports at
  // 2 do the same for green at zero.
  Report(1);
  Report(1);
  EXPECT_EQ(FMonitor.ColorRojo(), 255.0);
  Report(2);
  Report(2);
  EXPECT_EQ(FMonitor.ColorVerde(), 0.0);
  EXPECT_EQ(FGauge.ForeColor(), RGB(255, 0, 0));
}

// A count below 1 gives an infinite or negative step; the colour stays within its range.
TEST_F(EstTimerTest, ACountBelowOneKeepsTheColourInItsRange) {
  for (const int32_t count : {0, -1, -4}) {
    Initialize(count);
    for (const int32_t done : {1, 2, 3}) {
      Report(done);
      EXPECT_GE(FMonitor.ColorRojo(), 0.0) << count << " " << done;
      EXPECT_LE(FMonitor.ColorRojo(), 255.0) << count << " " << done;
      EXPECT_GE(FMonitor.ColorVerde(), 0.0) << count << " " << done;
      EXPECT_LE(FMonitor.ColorVerde(), 255.0) << count << " " << done;
      // Converting a double outside the range of uint8_t is undefined in C++, so the range checks
      // above are also what makes these casts valid.
      EXPECT_EQ(FGauge.ForeColor(), RGB(static_cast<uint8_t>(FMonitor.ColorRojo()),
                                        static_cast<uint8_t>(FMonitor.ColorVerde()), 0));
    }
  }
}

TEST_F(EstTimerTest, ANewTotalReplacesTheCount) {
  Initialize(10);
  Report(7, 12);
  EXPECT_EQ(FMonitor.CantRegis(), 12);
  EXPECT_EQ(FGauge.MaxValue(), 12);
  EXPECT_EQ(FItem.Caption(), "7 de 12");
}

TEST_F(EstTimerTest, ShowsTheLastEmployeeTheElapsedTimeAndKeepsADescriptionOverABlankOne) {
  Initialize(10);
  FMonitor.ActualizarEstado(nullptr, 1, 4711, &FGauge, &FInfo, &FTime, &FItem, TDateTime(46000.0),
                            &FDescription, "");
  // The trailing blanks of the name must not reach the label.
  Report(1, 0, 1234, "ANA   ", "Creando socios de negocio");
  EXPECT_EQ(FInfo.Caption(), "1234 ANA");
  EXPECT_EQ(FTime.Caption(), "0D:1H:30M:0S.");
  EXPECT_EQ(FDescription.Caption(), "Creando socios de negocio");
  EXPECT_EQ(FMonitor.CodEmpl(), 1234.0);
  // A description of blanks alone counts as none, so the earlier text stays while the employee
  // changes.
  Report(2, 0, 1235, "LUIS", "   ");
  EXPECT_EQ(FDescription.Caption(), "Creando socios de negocio");
  EXPECT_EQ(FInfo.Caption(), "1235 LUIS");
}

TEST_F(EstTimerTest, NothingDoneChangesNothing) {
  Initialize(10);
  Report(0);
  EXPECT_EQ(FInfo.Caption(), "");
  EXPECT_EQ(FItem.Caption(), "0 de 10");
  EXPECT_EQ(FGauge.ForeColor(), RGB(0, 255, 0));
  // Neither Initialize() nor a report of zero may repaint the gauge.
  EXPECT_EQ(FGauge.Repaints(), 0);
}

TEST_F(EstTimerTest, LocalModeNeverStartsTheTimer) {
  Initialize(10);
  Report(3);
  EXPECT_FALSE(FMonitor.TimerEnabled());
  EXPECT_FALSE(FMonitor.Holding());
}

// The loop is local to this test, so the monitor must be freed before the loop goes out of scope,
// and the module's pointer to it cleared after that. The first LiberarEstado() drops a monitor
// that may be left from earlier.
TEST_F(EstTimerTest, TheModuleMonitorIsMadeOnceAndFreedBeforeUnload) {
  TTimerLoop loop;
  SetMonitorTimers(&loop);
  LiberarEstado();
  RefrescarEstado(nullptr, 1, 1, &FGauge, &FInfo, &FTime, &FItem, TDateTime(), nullptr, "");
  EXPECT_EQ(EstTimer(), nullptr) << "a refresh without a monitor does nothing";
  InicializarEstado(&FGauge, 4, &FInfo, &FTime, &FItem, nullptr, true);
  TEstTimer* first = EstTimer();
  ASSERT_NE(first, nullptr);
  // A second call resets the display for the new count but keeps the same object, so pointers from
  // EstTimer() stay good until LiberarEstado().
  InicializarEstado(&FGauge, 8, &FInfo, &FTime, &FItem, nullptr, true);
  EXPECT_EQ(EstTimer(), first);
  EXPECT_EQ(FItem.Caption(), "0 de 8");
  LiberarEstado();
  EXPECT_EQ(EstTimer(), nullptr);
  EXPECT_EQ(loop.UntilNextDue(), std::chrono::milliseconds::max()) << "no timer is left";
  SetMonitorTimers(nullptr);
}

TEST(TimerLoop, RunsDueTimersOnceAnInterval) {
  std::chrono::steady_clock::time_point now{};
  TTimerLoop loop([&] { return now; });
  auto timer = loop.CreateTimer();
  int fired = 0;
  timer->SetInterval(10s);
  timer->SetOnTimer([&] { ++fired; });
  EXPECT_EQ(loop.RunDue(), 0);
  timer->SetEnabled(true);
  EXPECT_EQ(loop.UntilNextDue(), 10s);
  now += 9s;
  EXPECT_EQ(loop.RunDue(), 0);
  now += 1s;
  EXPECT_EQ(loop.RunDue(), 1);
  // The clock has not moved since the last run, so the timer, already moved on to its next
  // interval, is not due again.
  EXPECT_EQ(loop.RunDue(), 0);
  now += 25s;
  EXPECT_EQ(loop.RunDue(), 1) << "a late loop runs a timer once, not once per missed interval";
  timer->SetEnabled(false);
  now += 60s;
  EXPECT_EQ(loop.RunDue(), 0);
  EXPECT_EQ(fired, 2);
}

// Both timers are due in the same pass and each handler frees the other, so exactly one may run,
// whichever comes first. The loop must therefore not go on to call a timer that was due when the
// pass began but has since been freed.
TEST(TimerLoop, AHandlerMayFreeAnotherTimer) {
  std::chrono::steady_clock::time_point now{};
  TTimerLoop loop([&] { return now; });
  std::unique_ptr<ITimer> a = loop.CreateTimer();
  std::unique_ptr<ITimer> b = loop.CreateTimer();
  for (ITimer* t : {a.get(), b.get()}) {
    t->SetInterval(1s);
    t->SetEnabled(true);
  }
  int fired = 0;
  a->SetOnTimer([&] {
    ++fired;
    b.reset();
  });
  b->SetOnTimer([&] {
    ++fired;
    a.reset();
  });
  now += 1s;
  EXPECT_EQ(loop.RunDue(), 1);
  EXPECT_EQ(fired, 1);
}

}  // namespace
}  // namespace velora

// The monitor in remote mode against the reference server in process: the run's registry row
// read through "DtsPGnRgpro", and the hold after each refresh, at the form's 1,332 ms and as a
// view that refreshes twice a second sets it.
#include <gtest/gtest.h>
#include <velora/framework/sdcom_connection.h>
#include <velora/framework/session.h>
#include <velora/monitor/est_timer.h>
#include <velora/integration/progress_registry.h>

#include <chrono>
#include <memory>

#include "tests/support/suite_server.h"

namespace velora {
namespace {

using namespace std::chrono_literals;
using testing::TBackend;
using testing::TSuiteServer;

// Time moves by hand here: FLoop reads FNow, so a test advances FNow and then calls FLoop.RunDue()
// to let the monitor's timer fire. FMonitor is built on FLoop and must stay declared after it.
class EstTimerRemoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FServer = std::make_unique<TSuiteServer>(TBackend::Sqlite, "esttimer",
                                             testing::SmallDemo(5));
    FServer->Configure(FCnx, TSuiteServer::TAccess::InProcess);
    FRegistry = std::make_unique<TProgressRegistry>(FServer->Db(),
                                                    TProgressKey{1, kSession, "ADMIN", "VNmPidun"});
    FRegistry->Begin(10, "Integrando", TDateTime(46000.0));
    // The final false picks remote mode, in which Refresh() reads the progress through FCnx
    // instead of being handed it.
    FMonitor.Inicializar(&FGauge, 10, &FInfo, &FTime, &FItem, nullptr, false);
  }
  // Writes to the registry row alone; the labels change when a refresh reads the row.
  void Done(int32_t pInDone) {
    FRegistry->Update(pInDone, 1234, "ANA", "Integrando", TDateTime(46000.0));
  }
  void Refresh() {
    FMonitor.ActualizarEstado(&FCnx, 1, kSession, &FGauge, &FInfo, &FTime, &FItem,
                              TDateTime(46000.0), nullptr, "");
  }

  static constexpr int32_t kSession = 4711;
  std::unique_ptr<TSuiteServer> FServer;
  SDCOMConnection FCnx;
  std::unique_ptr<TProgressRegistry> FRegistry;
  std::chrono::steady_clock::time_point FNow{};
  TTimerLoop FLoop{[this] { return FNow; }};
  TEstTimer FMonitor{FLoop};
  TPlainGauge FGauge;
  TPlainLabel FInfo, FTime, FItem;
};

TEST_F(EstTimerRemoteTest, ARefreshDuringTheFormsHoldWaitsUntilItEnds) {
  EXPECT_EQ(FMonitor.RemoteHold(), TEstTimer::kRemoteHold);
  Done(3);
  Refresh();
  EXPECT_EQ(FItem.Caption(), "3 de 10");
  EXPECT_EQ(FInfo.Caption(), "1234 ANA");
  EXPECT_TRUE(FMonitor.Holding());
  EXPECT_TRUE(FMonitor.TimerEnabled());

  // The row now says 6, but the hold from the first refresh is still on, so this refresh is put
  // off, not dropped.
  Done(6);
  Refresh();
  EXPECT_EQ(FItem.Caption(), "3 de 10") << "held back";
  // One millisecond short of the 1,332 ms hold, so the timer must not fire yet; the next step of 1
  // ms reaches it exactly.
  FNow += 1331ms;
  FLoop.RunDue();
  EXPECT_EQ(FItem.Caption(), "3 de 10");
  FNow += 1ms;
  FLoop.RunDue();
  EXPECT_EQ(FItem.Caption(), "6 de 10") << "runs when the hold ends";
  // The put-off refresh starts a hold of its own, so the timer is on again.
  EXPECT_TRUE(FMonitor.TimerEnabled());
}

TEST_F(EstTimerRemoteTest, AShortHoldLetsAViewRefreshTwiceASecond) {
  // With no hold, each of the four refreshes reads the row at once and the label keeps up with it.
  FMonitor.SetRemoteHold(0ms);
  for (int32_t done = 1; done <= 4; ++done) {
    Done(done);
    Refresh();
    EXPECT_EQ(FItem.Caption(), std::to_string(done) + " de 10");
    FNow += 500ms;
    FLoop.RunDue();
    EXPECT_FALSE(FMonitor.Holding());
  }
  FMonitor.SetRemoteHold(-5ms);
  EXPECT_EQ(FMonitor.RemoteHold(), 0ms) << "a negative hold is none";
  // A hold of 400 ms is over before a view that refreshes every 500 ms asks again.
  FMonitor.SetRemoteHold(400ms);
  Done(5);
  Refresh();
  EXPECT_TRUE(FMonitor.Holding());
  FNow += 400ms;
  FLoop.RunDue();
  EXPECT_FALSE(FMonitor.Holding());
}

}  // namespace
}  // namespace velora

// The statistics monitor in remote mode against the reference server (in process and over
// JSON-RPC): it reads the run's progress row through "DtsPGnRgpro", and the hold after a
// refresh schedules the next one on the timers instead of blocking the caller. Here, beside the
// run, because it needs the server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velora/data/squery.h>
#include <velora/monitor/est_timer.h>

#include <chrono>
#include <string>
#include <tuple>

#include "tests/support/suite_server.h"

namespace velora {
namespace {

using namespace std::chrono_literals;
using testing::TBackend;
using testing::TSuiteServer;
using TAccess = TSuiteServer::TAccess;

constexpr int32_t kSession = 4711;

class MonitorRemoteTest : public ::testing::TestWithParam<std::tuple<TBackend, TAccess>> {
 protected:
  void SetUp() override {
    FServer = std::make_unique<TSuiteServer>(std::get<0>(GetParam()), "monitor",
                                             testing::SmallDemo(5));
    if (!FServer->Available()) GTEST_SKIP() << "VELORA_PG_CONNINFO no está definida";
    FServer->Configure(FCnx, std::get<1>(GetParam()));
    FMonitor.Inicializar(&FGauge, 10, &FInfo, &FTime, &FItem, &FDescription, false);
  }

  // The run's progress row, as the server writes it.
  void WriteProgress(int32_t pInDone, double pDoTotal, const std::string& pStDescription) {
    SQuery del(&FServer->Db());
    del.SQL().SetText("DELETE FROM GN_RGPRO WHERE RMT_IPRO = :PIN_RMT_IPRO");
    del.ParamByName("PIN_RMT_IPRO").SetAsInteger(kSession);
    del.ExecSQL();
    if (pInDone < 0) return;
    SQuery insert(&FServer->Db());
    insert.SQL().SetText(
        "INSERT INTO GN_RGPRO (RMT_IPRO, COD_EMPR, COD_EMPL, NOM_EMPL, NRO_REGI, COD_USUA,"
        " COD_PROG, RES_RGPR, DES_RGPR, FEC_RGPR, NUM_RGPR) VALUES (:PIN_RMT_IPRO, 1, 1234,"
        " 'ANA   ', :PIN_NRO_REGI, 'ADMIN', 'VNmPidun', 'I', :PST_DES_RGPR, :PDT_FEC_RGPR,"
        " :PDO_NUM_RGPR)");
    insert.ParamByName("PIN_RMT_IPRO").SetAsInteger(kSession);
    insert.ParamByName("PIN_NRO_REGI").SetAsInteger(pInDone);
    insert.ParamByName("PST_DES_RGPR").SetAsString(pStDescription);
    insert.ParamByName("PDT_FEC_RGPR").SetAsDateTime(TDateTime(46000.5));
    insert.ParamByName("PDO_NUM_RGPR").SetAsFloat(pDoTotal);
    insert.ExecSQL();
  }

  void Refresh() {
    FMonitor.ActualizarEstado(&FCnx, 1, kSession, &FGauge, &FInfo, &FTime, &FItem, FStart,
                              &FDescription, "");
  }

  std::unique_ptr<TSuiteServer> FServer;
  SDCOMConnection FCnx;
  std::chrono::steady_clock::time_point FNow{};
  TTimerLoop FLoop{[this] { return FNow; }};
  TEstTimer FMonitor{FLoop};
  TPlainGauge FGauge;
  TPlainLabel FInfo, FTime, FItem, FDescription;
  TDateTime FStart;
};

TEST_P(MonitorRemoteTest, ARefreshShowsTheRunsProgressRowFromTheServer) {
  FStart =
      TDateTime(FCnx.AppServer().Call("buscarfechaservidor").AsDateTime().Value() - 90.0 / 1440);
  WriteProgress(7, 12, "Creando socios de negocio");
  Refresh();
  EXPECT_EQ(FInfo.Caption(), "1234 ANA");
  EXPECT_EQ(FItem.Caption(), "7 de 12");
  EXPECT_EQ(FGauge.MaxValue(), 12);
  EXPECT_EQ(FGauge.Progress(), 7);
  EXPECT_EQ(FDescription.Caption(), "Creando socios de negocio");
  EXPECT_THAT(FTime.Caption(), ::testing::StartsWith("0D:1H:30M:")) << "the server's clock";
  EXPECT_EQ(FMonitor.CodEmpl(), 1234.0);
  EXPECT_TRUE(FMonitor.TimerEnabled());
}

TEST_P(MonitorRemoteTest, TheHoldAfterARefreshSchedulesTheNextInsteadOfBlocking) {
  WriteProgress(2, 10, "uno");
  Refresh();
  EXPECT_EQ(FItem.Caption(), "2 de 10");
  EXPECT_TRUE(FMonitor.Holding());
  // Asked for during the hold: it returns at once and runs when the hold ends.
  WriteProgress(4, 10, " ");
  Refresh();
  EXPECT_EQ(FItem.Caption(), "2 de 10");
  EXPECT_FALSE(FMonitor.TimerEnabled()) << "the periodic refresh waits for the hold too";
  FNow += TEstTimer::kRemoteHold;
  EXPECT_EQ(FLoop.RunDue(), 1);
  EXPECT_EQ(FItem.Caption(), "4 de 10");
  EXPECT_EQ(FDescription.Caption(), "uno") << "a blank description keeps the previous one";
  EXPECT_TRUE(FMonitor.TimerEnabled());
  // The periodic refresh, once the registry rows are gone, changes nothing.
  WriteProgress(-1, 0, "");
  FNow += TEstTimer::kInterval;
  FLoop.RunDue();
  EXPECT_EQ(FItem.Caption(), "4 de 10");
  EXPECT_EQ(FGauge.Progress(), 4);
}

VELORA_INSTANTIATE_SERVERS(Servers, MonitorRemoteTest);

}  // namespace
}  // namespace velora

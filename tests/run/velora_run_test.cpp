// velora-run as its user meets it, on a suite server of the test's own (in process, the
// demo database of TSuiteServer) integrating into a slow business service: the interrupts
// during a run and the reason of a run that could not start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <velora/integration/run_registry.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/integration/fake_business_service.h"
#include "tests/support/child_process.h"
#include "tests/support/suite_server.h"

namespace velora {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::TBackend;
using testing::TSuiteServer;

constexpr int kEmployees = 30;

class VeloraRunTest : public ::testing::TestWithParam<TBackend> {
 protected:
  void SetUp() override {
    FServer =
        std::make_unique<TSuiteServer>(GetParam(), "velora-run", testing::SmallDemo(kEmployees));
    if (!FServer->Available()) GTEST_SKIP() << "VELORA_PG_CONNINFO no está definida";
    FService.SetCreateDelay(100ms);
    ASSERT_TRUE(FService.Running());
  }

  // velora-run on the in-process server of the suite server, with pExtra in its environment.
  std::unique_ptr<testing::TChild> Start(std::vector<std::string> pArgs,
                                         std::vector<std::string> pExtra = {}) {
    std::vector<std::string> args = {VELORA_RUN_BINARY};
    args.insert(args.end(), pArgs.begin(), pArgs.end());
    std::vector<std::string> env = {std::string("VELORA_RUN_PASSWORD=") + testing::kSuitePassword,
                                    "VELORA_BS_TARGET=http", "VELORA_BS_URL=" + FService.Url(),
                                    "VELORA_BS_USER=integrador",
                                    "VELORA_BS_PASSWORD=clave-de-prueba"};
    env.insert(env.end(), pExtra.begin(), pExtra.end());
    return std::make_unique<testing::TChild>(args, env);
  }

  // Waits until the business service has taken pInCount creates (at most 20 s).
  bool Created(std::size_t pInCount) { return FService.WaitStored(pInCount, 20s); }

  // Standard error until it holds pStText (at most 20 s).
  std::string ErrorsUntil(testing::TChild& pChild, const std::string& pStText) {
    return pChild.ErrorsUntil(pStText, 20s);
  }

  std::string LatestRunGuid() {
    SQuery query(&FServer->Db());
    query.SQL().SetText("SELECT GUI_CORR FROM SV_CORRI ORDER BY FEC_INIC DESC");
    query.Open();
    return query.Eof() ? std::string() : query.Fields()[0].AsString();
  }

  std::unique_ptr<TSuiteServer> FServer;
  testing::TFakeBusinessService FService;
};

TEST_P(VeloraRunTest, TheFirstInterruptCancelsTheRunByItsGuidAndWaitsForTheSummary) {
  auto run = Start({"--company", "1"});
  ASSERT_TRUE(Created(2));
  run->Signal(SIGINT);
  const std::string errors = ErrorsUntil(*run, "se espera su resumen");
  EXPECT_THAT(errors, HasSubstr("velora-run: interrupción: se pide al servidor cancelar la "
                                "ejecución {"));
  EXPECT_EQ(run->Wait(30s), 1) << errors << run->Errors();
  const std::string guid = LatestRunGuid();
  EXPECT_THAT(errors, HasSubstr(guid));
  TRunRegistry registry(FServer->Db());
  const std::optional<TRunRow> row = registry.Find(guid);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->Status, TRunStatus::Cancelled);
  EXPECT_LT(row->Counts.Created, kEmployees);
  EXPECT_EQ(row->Counts.Created, static_cast<int32_t>(FService.Stored().size()));
}

TEST_P(VeloraRunTest, ASecondInterruptLeavesAtOnceSayingHowToSeeTheRun) {
  FService.SetCreateDelay(1500ms);  // the cancel then waits for the current record
  auto run = Start({"--company", "1"});
  ASSERT_TRUE(Created(1));
  run->Signal(SIGINT);
  ErrorsUntil(*run, "se espera su resumen");
  run->Signal(SIGINT);
  const int exitCode = run->Wait(10s);
  const std::string errors = run->Errors();
  EXPECT_EQ(exitCode, 130) << errors;
  const std::string guid = LatestRunGuid();
  EXPECT_THAT(errors, HasSubstr("velora-run: se sale sin esperar; el estado de la ejecución " +
                                guid + " es desconocido: véalo con velora-run show " + guid));
}

// A business-system setting that cannot be read stops velora-run at its start, named with its
// source and form, before any run: the server never starts (so not even its run registry is
// created) and nobody is sent.
TEST_P(VeloraRunTest, ARunThatCouldNotStartExitsWith2AndSaysWhy) {
  auto run = Start({"--company", "1"}, {"VELORA_BS_RETRIES=five"});
  EXPECT_EQ(run->Wait(30s), 2);
  const std::string errors = run->Errors();
  EXPECT_THAT(errors, HasSubstr("velora-run: "));
  EXPECT_THAT(errors, HasSubstr("Valor inválido en la variable de entorno VELORA_BS_RETRIES: "
                                "'five' (se espera un número entero de 1 a 1000)"));
  EXPECT_THAT(errors, ::testing::Not(HasSubstr("Error en la ejecución del hilo")));
  EXPECT_TRUE(FService.Stored().empty());
}

// The call log lines of the list's provider on standard error, and the bytes each answered.
std::vector<std::pair<std::string, int64_t>> ListCalls(const std::string& pStErrors) {
  std::vector<std::pair<std::string, int64_t>> calls;
  const std::regex line(R"(provider (DtsPNmPidun|DtsPContr)([^\n]*) user=[^\n]* ok bytes=(\d+))");
  for (auto it = std::sregex_iterator(pStErrors.begin(), pStErrors.end(), line);
       it != std::sregex_iterator(); ++it)
    calls.emplace_back((*it)[1].str() + (*it)[2].str(), std::stoll((*it)[3].str()));
  return calls;
}

// A selection larger than the row limit of a client packet: the dry run shows its size, which
// the server counts, and the list is opened with that count only: no row of it is sent.
TEST_P(VeloraRunTest, ADryRunCountsASelectionLargerThanTheRowLimitWithoutItsRows) {
  FServer->LimitRows(kEmployees / 2);
  auto run = Start({"--company", "1", "--dry-run"}, {"VELORA_INPROC_LOG=stderr"});
  ASSERT_EQ(run->Wait(30s), 0) << run->Errors();
  EXPECT_EQ(run->FirstLine(5s), "Empleados seleccionados: " + std::to_string(kEmployees));
  const auto calls = ListCalls(run->Errors());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, "DtsPNmPidun skip=0 rows=0 count");
  // The field list alone: a packet of the rows would hold some 200 bytes for each.
  EXPECT_LT(calls[0].second, 2000);
}

// A whole run sends the server the statement and opens the list with its count only.
TEST_P(VeloraRunTest, ARunOpensItsListWithTheCountOnly) {
  FService.SetCreateDelay(0ms);
  auto run = Start({"--company", "1", "--type", "1"}, {"VELORA_INPROC_LOG=stderr"});
  ASSERT_EQ(run->Wait(60s), 0) << run->Errors();
  const std::string errors = run->Errors();
  const auto calls = ListCalls(errors);
  ASSERT_EQ(calls.size(), 1u) << errors;
  EXPECT_EQ(calls[0].first, "DtsPContr skip=0 rows=0 count");
  EXPECT_LT(calls[0].second, 2500);
  EXPECT_GE(FService.Stored().size(), static_cast<std::size_t>(kEmployees));
}

INSTANTIATE_TEST_SUITE_P(Backends, VeloraRunTest, ::testing::Values(TBackend::Sqlite, TBackend::Pg),
                         [](const auto& pInfo) { return testing::BackendName(pInfo.param); });

}  // namespace
}  // namespace velora

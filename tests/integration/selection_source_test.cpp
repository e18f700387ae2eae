// A run reading its rows from a query a part at a time: every row is integrated once with its
// own values, also the rows of a group the store lost and that are sent again after the query
// has moved on to later parts.
#include <gtest/gtest.h>
#include <velora/data/schema/suite_schema.h>
#include <velora/data/squery.h>
#include <velora/integration/embedded_business_system.h>
#include <velora/integration/integration_run.h>
#include <velora/integration/selection_source.h>

#include <atomic>
#include <string>

#include "tests/data/test_databases.h"
#include "tests/support/faulty_sqlite_vfs.h"
#include "tests/support/temp_folder.h"

namespace velora {
namespace {

class QuerySelection : public testing::TDatabaseTest {
 protected:
  static constexpr int kRows = 7;

  void SetUp() override {
    testing::TFaultySqliteVfs::Instance();  // before the store opens
    TDatabaseTest::SetUp();
    if (IsSkipped()) return;
    CreateSuiteSchema(Db());
    InsertProgram(Db(), "VNmPidun", "Proceso de Integracion por Demanda Dunar");
    Exec("CREATE TABLE SELECCION (COD_EMPL DOUBLE PRECISION, NOM_EMPL VARCHAR(40),"
         " APE_EMPL VARCHAR(40))");
    for (int code = 1; code <= kRows; ++code) {
      Exec("INSERT INTO SELECCION VALUES (" + std::to_string(code) + ", 'NOMBRE" +
           std::to_string(code) + "', 'APELLIDO" + std::to_string(code) + "')");
    }
  }

  TRunOutcome Run(TEmbeddedBusinessSystem& pStore, std::size_t pInFetchRows) {
    SQuery query(&Db());
    query.SQL().SetText("SELECT cod_empl, nom_empl, ape_empl FROM SELECCION ORDER BY COD_EMPL");
    query.SetFetchRows(pInFetchRows);
    TQuerySelection rows(query, kRows);
    TRunRequest request;
    request.SessionId = 4711;
    request.Guid = "{S" + std::to_string(pInFetchRows) + "}";
    request.Company = 1;
    request.User = "ADMIN";
    request.Program = "VNmPidun";
    TDtmGnLibre library;
    TIntegrationRun::TSettings settings;
    settings.ProgressEvery = std::chrono::hours(1);  // one group for the whole run
    TIntegrationRun run(
        Db(), pStore, library, [] { return TDateTime(46000.5); }, settings);
    const std::atomic<bool> cancel{false};
    return run.Execute(request, rows, cancel);
  }

  testing::TTempFolder FFolder{"velora-seleccion"};
};

TEST_P(QuerySelection, AGroupSentAgainKeepsTheValuesOfItsOwnRows) {
  for (const std::size_t part : {std::size_t{1}, std::size_t{2}, std::size_t{100}}) {
    SCOPED_TRACE("parts of " + std::to_string(part));
    const std::filesystem::path path = FFolder.Path() / ("negocio" + std::to_string(part) + ".db");
    TEmbeddedBusinessSystem store(path);
    // The group's commit finds the disk full once: its rows go again in a group of their own.
    testing::TFaultySqliteVfs& vfs = testing::TFaultySqliteVfs::Instance();
    vfs.Target(path);
    vfs.FailWrite(1, SQLITE_FULL, false);
    const TRunOutcome outcome = Run(store, part);
    vfs.Reset();
    EXPECT_EQ(outcome.Result, kRunSucceeded) << outcome.Message;
    EXPECT_EQ(outcome.Counts.Total, kRows);
    EXPECT_EQ(outcome.Counts.Created, kRows);
    EXPECT_EQ(store.PartnerCount(), kRows);
    for (int code = 1; code <= kRows; ++code) {
      const auto partner = store.FindPartner(std::to_string(code));
      ASSERT_TRUE(partner) << code;
      EXPECT_EQ(partner->Name, "NOMBRE" + std::to_string(code));
      EXPECT_EQ(partner->Surname, "APELLIDO" + std::to_string(code));
    }
  }
}

VELORA_INSTANTIATE_BACKENDS(QuerySelection);

}  // namespace
}  // namespace velora

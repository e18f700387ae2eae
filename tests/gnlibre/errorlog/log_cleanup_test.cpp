/*
 * Runs the deletions of the error log and of the process registry against a real server on each
 * backend, then counts the rows left in the tables. Every test starts from its own server with a
 * small demo company, inserts rows by direct SQL and calls TDtmGnLibre through an in-process
 * connection. The log is deleted in two steps, detail before header, and the failure tests fix
 * what remains when either step is refused.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velora/framework/sdcom_connection.h>
#include <velora/gnlibre/errorlog/log_cleanup.h>
#include <velora/gnlibre/tdtm_gnlibre.h>

#include "tests/support/suite_server.h"

namespace velora {
namespace {

using testing::TBackend;
using testing::TSuiteServer;

class LogCleanup : public ::testing::TestWithParam<TBackend> {
 protected:
  void SetUp() override {
    TDemoDataSize size;
    size.InCompanies = 2;
    size.InEmployees = 4;
    size.InDepartments = 1;
    size.InMunicipalities = 1;
    size.InLocalities = 1;
    FServer = std::make_unique<TSuiteServer>(GetParam(), "cleanup", size);
    // Skipping returns from SetUp, so nothing below touches a database that is not there.
    if (!FServer->Available()) GTEST_SKIP() << "VELORA_PG_CONNINFO no está definida";
    FServer->Configure(FCnx, TSuiteServer::TAccess::InProcess);
    FCompany = FServer->Companies()[0];
  }
  // The argument is whatever follows FROM, so it may carry a WHERE clause after the table name.
  int64_t Rows(const std::string& pStSql) {
    SQuery q(&FServer->Db());
    q.SQL().SetText("SELECT COUNT(*) AS N FROM " + pStSql);
    q.Open();
    return q.FieldByName("N").AsLargeInt();
  }
  void Exec(const std::string& pStSql) { FServer->Db().ExecSQL(pStSql); }
  void InsertLog(int32_t pInSession, const char* pStUser) {
    const std::string c = std::to_string(FCompany);
    // SQLite gets a fixed text in the stored format, while PostgreSQL gets its own timestamp
    // expression; hence the quotes are part of the value.
    const std::string now =
        FServer->TestDb().IsPg() ? "CURRENT_TIMESTAMP" : "'2024-03-05 10:00:00.000'";
    Exec("INSERT INTO GN_LOGPR VALUES (" + c + ", " + std::to_string(pInSession) + ", '" + pStUser +
         "', 'VNMPIDUN')");
    Exec(
        "INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, "
        "COD_PROG,"
        " FEC_PROC, RMT_THRD, TXT_ERRO) VALUES ('ADMIN', " +
        now + ", 'A', " + c + ", " + std::to_string(pInSession) + ", '" + pStUser +
        "', 'VNMPIDUN', " + now + ", 0, 'x')");
  }

  std::unique_ptr<TSuiteServer> FServer;
  SDCOMConnection FCnx;
  int16_t FCompany = 0;
};

TEST_P(LogCleanup, DeletesTheDetailThenTheHeaderOfTheUsersSession) {
  // The stored user code carries trailing blanks, so the match works only if the column is trimmed
  // as well as the argument. Session 32 has the same user and must survive.
  InsertLog(31, "ADMIN   ");
  InsertLog(32, "ADMIN   ");
  TDtmGnLibre dtm;
  // Blanks around and lower case: the statement compares trimmed upper-case codes.
  dtm.LimpiarLogErrores(FCnx, FCompany, 31, "  admin ", " vnmpidun ");
  EXPECT_EQ(Rows("GN_DLOGE WHERE RMT_LOGP = 31"), 0);
  EXPECT_EQ(Rows("GN_LOGPR WHERE RMT_LOGP = 31"), 0);
  EXPECT_EQ(Rows("GN_DLOGE"), 1);
  EXPECT_EQ(Rows("GN_LOGPR"), 1);
}

TEST_P(LogCleanup, RegistryDeletionIgnoresCaseButTrimsNothing) {
  const std::string c = std::to_string(FCompany);
  Exec("INSERT INTO GN_RGPRO (RMT_IPRO, COD_EMPR, COD_USUA, COD_PROG) VALUES (31, " + c +
       ", 'ADMIN', 'VNMPIDUN')");
  Exec("INSERT INTO GN_RGPRO (RMT_IPRO, COD_EMPR, COD_USUA, COD_PROG) VALUES (31, " + c +
       ", 'ADMIN ', 'VNMPIDUN')");
  TDtmGnLibre dtm;
  dtm.LimpiarRegistroProc(FCnx, FCompany, 31, "admin", "VNmPidun");
  // The row left is the one stored as 'ADMIN ': its trailing blank makes it differ from "admin"
  // even with case ignored.
  EXPECT_EQ(Rows("GN_RGPRO"), 1);
}

TEST_P(LogCleanup, AServerRefusalRaisesWithThePrefixAndStopsBeforeTheHeader) {
  InsertLog(31, "ADMIN   ");
  TDtmGnLibre dtm;
  // The server refuses a company the user does not work in: the detail call fails first.
  const int16_t foreign = 999;
  // The message prefix names the step that failed. As the detail comes first, its prefix appears
  // and the header is not tried, so both rows are still there at the end.
  EXPECT_THAT([&] { dtm.LimpiarLogErrores(FCnx, foreign, 31, "ADMIN", "VNMPIDUN"); },
              ::testing::ThrowsMessage<Exception>(::testing::StartsWith(
                  "Error al Borrar el Detalle del Log de Errores: Error en EjecutarSQL: ")));
  EXPECT_THAT([&] { dtm.LimpiarRegistroProc(FCnx, foreign, 31, "ADMIN", "VNMPIDUN"); },
              ::testing::ThrowsMessage<Exception>(::testing::StartsWith(
                  "Error al Borrar el Registro del Proceso: Error en EjecutarSQL: ")));
  EXPECT_EQ(Rows("GN_DLOGE"), 1);
  EXPECT_EQ(Rows("GN_LOGPR"), 1);
}

TEST_P(LogCleanup, AHeaderThatCannotBeDeletedLeavesTheDetailDeleted) {
  InsertLog(31, "ADMIN   ");
  // A trigger that refuses the deletion, written in each backend's dialect, makes the second step
  // fail after the first has succeeded.
  if (FServer->TestDb().IsPg()) {
    Exec(
        "CREATE FUNCTION NO_BORRAR() RETURNS TRIGGER AS $$ BEGIN RAISE EXCEPTION 'cabecera "
        "protegida'; END $$ LANGUAGE plpgsql");
    Exec(
        "CREATE TRIGGER NO_BORRAR_LOGPR BEFORE DELETE ON GN_LOGPR FOR EACH ROW EXECUTE FUNCTION "
        "NO_BORRAR()");
  } else {
    Exec(
        "CREATE TRIGGER NO_BORRAR_LOGPR BEFORE DELETE ON GN_LOGPR BEGIN SELECT RAISE(ABORT, "
        "'cabecera protegida'); END");
  }
  TDtmGnLibre dtm;
  EXPECT_THAT([&] { dtm.LimpiarLogErrores(FCnx, FCompany, 31, "ADMIN", "VNMPIDUN"); },
              ::testing::ThrowsMessage<Exception>(
                  ::testing::StartsWith("Error al Borrar el Log de Errores: ")));
  // The detail stays deleted although the call raised, so the two steps are not undone together; a
  // caller that sees this error has a header without detail.
  EXPECT_EQ(Rows("GN_DLOGE"), 0);
  EXPECT_EQ(Rows("GN_LOGPR"), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, LogCleanup, ::testing::Values(TBackend::Sqlite, TBackend::Pg),
                         [](const auto& pInfo) { return testing::BackendName(pInfo.param); });

}  // namespace
}  // namespace velora

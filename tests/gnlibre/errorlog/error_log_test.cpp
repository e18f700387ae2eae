#include <velora/gnlibre/errorlog/error_log.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <velora/data/pg_driver.h>
#include <velora/data/sdriver.h>
#include <velora/gnlibre/errorlog/log_entry.h>
#include "log_fixture.h"
#include <velora/platform/clock.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/files.h>
#include <velora/platform/format_settings.h>
#include <velora/platform/text.h>
#include "tests/support/expect_raises.h"

namespace velora::testing {
namespace {

constexpr const char* kMissingProgram =
    "Error al iniciar Log de Errores: El código de programa no ha sido encontrado en el maestro "
    "de programas.";

std::string Repeat(const std::string& pStUnit, int pInTimes) {
  std::string text;
  for (int i = 0; i < pInTimes; ++i) text += pStUnit;
  return text;
}

using ErrorLog = LogBackendTest;

TEST_P(ErrorLog, InicLogPreparesTheKeyAndSpellsTheProgramAsTheMaster) {
  H.gBoIndErro = true;
  InicLog(false, 3);
  EXPECT_EQ(H.gStCodProg, "VNMPIDUN");
  EXPECT_EQ(H.gStCodUsua, "ADMIN");
  EXPECT_EQ(H.gSmCodigoEmpresa, 1);
  EXPECT_EQ(H.gInRmtLogP, 4711);
  EXPECT_EQ(H.gInRmtThrd, 3);
  EXPECT_EQ(H.gDtFecProc, EncodeDate(2024, 3, 5));
  EXPECT_FALSE(H.gBoIndErro);
  EXPECT_FALSE(H.FLog.CacheLogErrores());
  ASSERT_NE(H.FList.CdsRptErrores(), nullptr);
  EXPECT_TRUE(H.FList.CdsRptErrores()->IsEmpty());
  EXPECT_EQ(H.FLog.DataBase(), &FDb->Db());
}

TEST_P(ErrorLog, SecondInicLogKeepsTheFirstUserCode) {
  InicLog();
  H.FLog.InicLog("VNMPIDUN", 2, 99, FDb->Db(), "OTRO", EncodeDate(2024, 4, 1), "", 0);
  EXPECT_EQ(H.gStCodUsua, "ADMIN");
  EXPECT_EQ(H.gSmCodigoEmpresa, 2);
  EXPECT_EQ(H.gInRmtLogP, 99);
}

TEST_P(ErrorLog, ABlankUserCodeIsReplaced) {
  H.gStCodUsua = " \t ";
  InicLog();
  EXPECT_EQ(H.gStCodUsua, "ADMIN");
}

// The master pads its codes to eight characters; the log keeps the code without the blanks.
TEST_P(ErrorLog, ProgramCodeIsTheMastersTrimmed) {
  FDb->AddProgram("ABC");
  InicLog(false, 0, "abc");
  EXPECT_EQ(H.gStCodProg, "ABC");
}

// A failing lookup is the database's own failure, not the missing-code one.
TEST_P(ErrorLog, ProgramLookupFailuresPropagateUnchanged) {
  InicLog();
  FDb->Exec("DROP TABLE GN_PROGR");
  ExpectRaises<ESqlError>(
      [&] { H.FLog.InicLog("VNMPIDUN", 2, 99, FDb->Db(), "ADMIN", EncodeDate(2025, 1, 1), "", 4); },
      ::testing::Not(::testing::AnyOf(::testing::StartsWith("Error al iniciar Log de Errores"),
                                      ::testing::StartsWith("Error GrabarLog: "))));
  EXPECT_EQ(H.gInRmtLogP, 4711);
  EXPECT_EQ(H.gInRmtThrd, 0);
  // The lookup query was closed: the log still writes on the previous statements.
  H.FLog.GrabarLog(Variant(int32_t{1}), "x");
  EXPECT_EQ(FDb->Count(), 1);
}

TEST_P(ErrorLog, ParameterlessInicLogResetsFlagsAndListOnly) {
  InicLog(true, 5);
  H.FList.GrabarLogQ2Cli("x");
  ASSERT_TRUE(H.gBoIndErro);
  H.FLog.InicLog();
  EXPECT_FALSE(H.gBoIndErro);
  EXPECT_FALSE(H.FLog.CacheLogErrores());
  EXPECT_TRUE(H.FList.CdsRptErrores()->IsEmpty());
  EXPECT_EQ(H.gStCodProg, "VNMPIDUN");
  EXPECT_EQ(H.gInRmtThrd, 5);
  // Plain mode again on the same key and connection.
  H.FLog.GrabarLog(Variant(int32_t{1}), "uno");
  EXPECT_EQ(FDb->Texts(), std::vector<std::string>{"<b>1:</b>  uno"});
}

TEST_P(ErrorLog, ProgramCodesThatAreMissingAreRejected) {
  InicLog();
  H.gBoIndErro = true;
  // Not in the master; the empty code falls back to this test program's name, not there either.
  // The message names the code that was looked up.
  const std::string executable = ProgramCodeFromExecutable(ExecutableFileName());
  for (const char* code : {"NOEXISTE", "", "   "}) {
    H.FList.GrabarLogQ2Cli("anterior");
    const std::string looked = Trim(code).empty() ? executable : std::string(code);
    SCOPED_TRACE(::testing::Message() << code);
    ExpectRaises<Exception>(
        [&] { H.FLog.InicLog(code, 7, 5555, FDb->Db(), "ADMIN", EncodeDate(2025, 1, 1), "", 9); },
        std::string(kMissingProgram) + " Código: '" + looked + "'");
    // Company and flags take effect; log number, thread, date and statements stay.
    EXPECT_EQ(H.gSmCodigoEmpresa, 7);
    EXPECT_FALSE(H.gBoIndErro);
    EXPECT_TRUE(H.FList.CdsRptErrores()->IsEmpty());
    EXPECT_EQ(H.gInRmtLogP, 4711);
    EXPECT_EQ(H.gInRmtThrd, 0);
    EXPECT_EQ(H.gDtFecProc, EncodeDate(2024, 3, 5));
  }
  // A cached preparation that fails leaves cached mode off.
  InicLog(true);
  EXPECT_THROW(
      H.FLog.InicLogCache("NOEXISTE", 1, 4711, FDb->Db(), "ADMIN", EncodeDate(2024, 3, 5), "", 0),
      Exception);
  EXPECT_FALSE(H.FLog.CacheLogErrores());
}

TEST_P(ErrorLog, EmptyProgramCodeComesFromTheExecutableName) {
  // This test program's name is longer than the suite's eight characters.
  if (FDb->IsPg()) FDb->Exec("ALTER TABLE GN_PROGR ALTER COLUMN COD_PROG TYPE CHAR(16)");
  FDb->AddProgram("GNLIBRE_TESTS");
  H.FLog.InicLog("", 1, 1, FDb->Db(), "ADMIN", EncodeDate(2024, 3, 5), "", 0);
  EXPECT_EQ(H.gStCodProg, "GNLIBRE_TESTS");
}

TEST_P(ErrorLog, FirstEntryInsertsLaterEntriesAppend) {
  InicLog();
  H.FLog.GrabarLog(Variant(int32_t{7}), "Falla");
  EXPECT_TRUE(H.gBoIndErro);
  EXPECT_EQ(FDb->Texts(), std::vector<std::string>{"<b>7:</b>  Falla"});
  H.FLog.GrabarLog(Variant(int32_t{8}), "Otra");
  H.FLog.GrabarLogQ2("sin codigo");
  EXPECT_EQ(FDb->Texts(),
            std::vector<std::string>{"<b>7:</b>  Falla\r\n<b>8:</b>  Otra\r\nsin codigo"});
  const auto rows = FDb->Rows(
      "SELECT ACT_USUA, ACT_ESTA, COD_EMPR, RMT_LOGP, RTRIM(COD_USUA), RTRIM(COD_PROG), RMT_THRD "
      "FROM GN_DLOGE");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0],
            (std::vector<std::string>{"ADMIN", "A", "1", "4711", "ADMIN", "VNMPIDUN", "0"}));
}

// The row carries the user as held; the key still finds it without the blanks.
TEST_P(ErrorLog, InsertStoresTheUserAsHeld) {
  H.gStCodUsua = "admin ";
  InicLog();
  H.FLog.GrabarLog(Variant(int32_t{1}), "a");
  H.FLog.GrabarLog(Variant(int32_t{2}), "b");
  EXPECT_EQ(FDb->Rows("SELECT ACT_USUA, TXT_ERRO FROM GN_DLOGE"),
            (std::vector<std::vector<std::string>>{{"admin ", "<b>1:</b>  a\r\n<b>2:</b>  b"}}));
}

TEST_P(ErrorLog, StoresTheWriteTimeAndProcessDate) {
  const TDateTime fixed = CombineDateTime(EncodeDate(2024, 6, 7), EncodeTime(8, 9, 10, 0));
  TScopedClock clock([fixed] { return fixed; });
  InicLog();
  H.FLog.GrabarLog(Variant(int32_t{1}), "x");
  SQuery q(&FDb->Db());
  q.SQL().SetText("SELECT ACT_HORA, FEC_PROC FROM GN_DLOGE");
  q.Open();
  EXPECT_NEAR(q.FieldByName("ACT_HORA").AsDateTime().Value(), fixed.Value(), 1e-8);
  EXPECT_NEAR(q.FieldByName("FEC_PROC").AsDateTime().Value(), EncodeDate(2024, 3, 5).Value(), 1e-8);
  TDateTime fin;
  TErrorLog::CerrarLog(TDateTime(), fin);
  EXPECT_EQ(fin, fixed);
}

TEST_P(ErrorLog, CodeTexts) {
  TScopedFormatSettings settings(TFormatSettings::Invariant());
  struct {
    Variant code;
    const char* entry;
  } cases[] = {
      {Variant("0012"), "<b>12:</b>  m"}, {Variant(12.0), "<b>12:</b>  m"},
      {Variant("A12"), "<b>A12:</b>  m"}, {Variant::Null(), "<b>:</b>  m"},
      {Variant(), "<b>0:</b>  m"},
  };
  int32_t thread = 0;
  for (const auto& c : cases) {
    InicLog(false, ++thread);
    H.FLog.GrabarLog(c.code, "m");
    const auto rows =
        FDb->Rows("SELECT TXT_ERRO FROM GN_DLOGE WHERE RMT_THRD = " + std::to_string(thread));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], c.entry);
  }
}

TEST_P(ErrorLog, MessagesLoseTheDataAccessTags) {
  InicLog();
  H.FLog.GrabarLog(Variant(int32_t{1}),
                   "[microsoft][SQL SERVER]Falla en dbo.GN_DLOGE [ODBC SQL Server Driver]");
  EXPECT_EQ(FDb->Texts(),
            std::vector<std::string>{"<b>1:</b>  Falla en GN_DLOGE [ODBC SQL Server Driver]"});
}

TEST_P(ErrorLog, InsertCutsAt1024CodePointsAppendAndQ2DoNot) {
  const std::string message = Repeat("ñ", 2000);  // two bytes per code point
  InicLog(false, 1);
  H.FLog.GrabarLog(Variant(int32_t{5}), message);
  std::string expected = Utf8Left("<b>5:</b>  " + message, 1024);
  EXPECT_EQ(Utf8Length(FDb->Texts().at(0)), 1024u);
  EXPECT_EQ(FDb->Texts().at(0), expected);
  H.FLog.GrabarLog(Variant(int32_t{6}), message);
  expected += "\r\n<b>6:</b>  " + message;
  EXPECT_EQ(FDb->Texts().at(0), expected);

  InicLog(false, 2);
  H.FLog.GrabarLogQ2(message);
  const auto rows = FDb->Rows("SELECT TXT_ERRO FROM GN_DLOGE WHERE RMT_THRD = 2");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], message);
}

TEST_P(ErrorLog, KeysMatchIgnoringCaseAndBlanks) {
  InicLog();
  // Another writer's row of the same key, spelt differently.
  FDb->Exec(
      "INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, "
      "COD_PROG, FEC_PROC, RMT_THRD, TXT_ERRO) VALUES ('x', '2024-01-01 00:00:00', 'A', 1, "
      "4711, 'admin   ', 'VnmPidun', '2024-01-01 00:00:00', 0, 'previo')");
  H.gStCodUsua = "  admin ";
  H.FLog.GrabarLog(Variant(int32_t{2}), "nuevo");
  EXPECT_EQ(FDb->Texts(), std::vector<std::string>{"previo\r\n<b>2:</b>  nuevo"});
  // Another thread number is another key.
  H.gInRmtThrd = 1;
  H.FLog.GrabarLog(Variant(int32_t{3}), "hilo");
  EXPECT_EQ(FDb->Count(), 2);
}

TEST_P(ErrorLog, AppendReachesEveryRowOfTheKeyAndANullText) {
  InicLog(true);
  H.FLog.GrabarLog(Variant(int32_t{1}), "a");
  H.FLog.GrabarLog(Variant(int32_t{2}), "b");
  H.FLog.AplicarLogCache();
  ASSERT_EQ(FDb->Count(), 2);
  FDb->Exec("UPDATE GN_DLOGE SET TXT_ERRO = NULL WHERE TXT_ERRO = '<b>2:</b>  b'");
  InicLog();
  H.FLog.GrabarLogQ2("c");
  EXPECT_EQ(FDb->Texts(), (std::vector<std::string>{"<b>1:</b>  a\r\nc", "\r\nc"}));
}

TEST_P(ErrorLog, DatabaseFailuresGetThePrefixAndKeepTheirClass) {
  InicLog();
  FDb->Exec("DROP TABLE GN_DLOGE");
  for (bool q2 : {false, true}) {
    ExpectRaises<ESqlError>(
        [&] {
          if (q2) {
            H.FLog.GrabarLogQ2("x");
          } else {
            H.FLog.GrabarLog(Variant(int32_t{1}), "x");
          }
        },
        ::testing::AllOf(
            ::testing::StartsWith("Error GrabarLog: "),
            ::testing::Not(::testing::StartsWith("Error GrabarLog: Error GrabarLog: "))));
  }
}

// SetDataBase moves every writer, the cache included, to another connection; the log key and
// the statements stay, and the first connection gets nothing more.
TEST_P(ErrorLog, SetDataBaseMovesTheWritersToTheNewConnection) {
  TLogTestDb other(GetParam(), "errlog_rebind");
  ASSERT_TRUE(other.Available());
  InicLog(false, 3);
  H.FLog.GrabarLog(Variant(int32_t{1}), "antes");
  H.FLog.InicLogCache("VNMPIDUN", 1, 4711, FDb->Db(), "ADMIN", EncodeDate(2024, 3, 5), "", 4);
  H.FLog.GrabarLogQ2("pendiente");
  ASSERT_EQ(H.FLog.LogCachePendientes(), 1u);

  H.FLog.SetDataBase(other.Db());
  EXPECT_EQ(H.FLog.DataBase(), &other.Db());
  EXPECT_TRUE(H.FLog.CacheLogErrores());
  H.FLog.AplicarLogCache();  // the pending row goes to the new connection
  EXPECT_EQ(H.FLog.LogCacheUltimoError(), "");
  H.FLog.InicLog();  // plain mode again
  H.gInRmtThrd = 3;
  H.FLog.GrabarLog(Variant(int32_t{2}), "despues");

  EXPECT_EQ(FDb->Texts(), std::vector<std::string>{"<b>1:</b>  antes"});
  EXPECT_EQ(
      other.Rows("SELECT RMT_THRD, COD_PROG, RMT_LOGP, TXT_ERRO FROM GN_DLOGE ORDER BY RMT_THRD"),
      (std::vector<std::vector<std::string>>{{"3", "VNMPIDUN", "4711", "<b>2:</b>  despues"},
                                             {"4", "VNMPIDUN", "4711", "pendiente"}}));
}

// A caller may free its connection and hand the next InicLog a new one, which the allocator
// is free to place where the old one was: the log must bind to it all the same.
TEST_P(ErrorLog, AFreedConnectionIsNotMistakenForItsSuccessor) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    FDb->Exec("DELETE FROM GN_DLOGE");
    auto first = FDb->Connect();
    H.FLog.InicLogCache("VNMPIDUN", 1, 4711, *first, "ADMIN", EncodeDate(2024, 3, 5), "", 0);
    H.FLog.GrabarLogQ2("pendiente");
    first.reset();
    EXPECT_EQ(H.FLog.DataBase(), nullptr);
    auto second = FDb->Connect();
    H.FLog.InicLog("VNMPIDUN", 1, 4711, *second, "ADMIN", EncodeDate(2024, 3, 5), "", 0);
    EXPECT_EQ(H.FLog.DataBase(), second.get());
    H.FLog.GrabarLog(Variant(int32_t{1}), "nueva");
    H.FLog.AplicarLogCache();
    EXPECT_EQ(H.FLog.LogCachePendientes(), 0u);
    EXPECT_EQ(H.FLog.LogCacheUltimoError(), "");
    EXPECT_EQ(FDb->Texts(), (std::vector<std::string>{"<b>1:</b>  nueva", "pendiente"}));
    H.FLog.SetDataBase(FDb->Db());  // before `second` goes
  }
}

TEST_P(ErrorLog, WritersUseBoundParameters) {
  InicLog();
  const std::string hostile = "'); DROP TABLE GN_DLOGE; --";
  H.gStCodUsua = "O'Hara";
  H.FLog.GrabarLog(Variant(hostile), hostile);
  H.FLog.GrabarLogQ2(hostile);
  EXPECT_EQ(FDb->Texts(),
            std::vector<std::string>{"<b>" + hostile + ":</b>  " + hostile + "\r\n" + hostile});
  EXPECT_EQ(FDb->Rows("SELECT ACT_USUA FROM GN_DLOGE").at(0).at(0), "O'Hara");
}

// The dialect does not depend on how the driver name is written: with "sqlite" or "pg" the
// append still reads a null text as empty instead of losing the entry.
TEST_P(ErrorLog, DriverNamesInLowerCaseKeepTheEntryOnARowWithoutText) {
  const auto db = FDb->Connect(LowerCase(GetParam()));
  H.FLog.InicLog("VNMPIDUN", 1, 4711, *db, "ADMIN", EncodeDate(2024, 3, 5), "", 0);
  H.FLog.GrabarLog(Variant(int32_t{7}), "Falla");
  FDb->Exec("UPDATE GN_DLOGE SET TXT_ERRO = NULL");
  H.FLog.GrabarLog(Variant(int32_t{8}), "Otra");
  EXPECT_EQ(FDb->Texts(), std::vector<std::string>{"\r\n<b>8:</b>  Otra"});
}

// The "ORA" texts, and those of a driver name the log does not know, run as they stand on the
// PostgreSQL server, which reads "||" and CHR as Oracle does.
TEST(ErrorLogDialects, OracleAndUnknownDriverTextsRunAsTheyStand) {
  TLogTestDb pg("PG", "dialects");
  if (!pg.Available()) GTEST_SKIP() << "VELORA_PG_CONNINFO not set";
  pg.AddProgram("VNMPIDUN");
  for (const std::string driver : {"ORA", "ODBC"}) {
    SCOPED_TRACE(driver);
    TScopedDriverRegistration registration(driver, ConnectPostgres);
    auto db = pg.Connect(driver);
    pg.Exec("DELETE FROM GN_DLOGE");
    TLogHolder h;
    h.FLog.InicLog("VNMPIDUN", 1, 4711, *db, "ADMIN", EncodeDate(2024, 3, 5), "", 1);
    h.FLog.GrabarLog(Variant(int32_t{7}), "Falla");
    h.FLog.GrabarLog(Variant(int32_t{8}), "Otra");
    h.FLog.InicLogCache("VNMPIDUN", 1, 4711, *db, "ADMIN", EncodeDate(2024, 3, 5), "", 2);
    h.FLog.GrabarLogQ2("en cache");
    h.FLog.AplicarLogCache();
    EXPECT_EQ(h.FLog.LogCachePendientes(), 0u);
    EXPECT_EQ(h.FLog.LogCacheUltimoError(), "");
    const auto rows =
        pg.Rows("SELECT RMT_THRD, RMT_ERRO, TXT_ERRO FROM GN_DLOGE ORDER BY RMT_THRD");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][2], "<b>7:</b>  Falla\r\n<b>8:</b>  Otra");
    EXPECT_EQ(rows[1][2], "en cache");
    for (const auto& row : rows) {
      // Oracle's writers store 0; any other driver leaves the number to the database.
      if (driver == "ORA") {
        EXPECT_EQ(row[1], "0");
      } else {
        EXPECT_NE(row[1], "0");
      }
    }
  }
}

VELORA_INSTANTIATE_DRIVERS(ErrorLog);

}  // namespace
}  // namespace velora::testing

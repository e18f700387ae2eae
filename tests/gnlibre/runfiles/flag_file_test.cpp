/*
 * Checks the flag log, which records each progress message of a run twice: as a line ended by CR
 * LF in a text file, then as a numbered row in GN_DLOGF on the library connection. A run goes
 * through InicBanderas, GenerarBandera for each message and CerrarBanderas, and flags outside that
 * span are refused. The holder object shares the run's identity with the flag log, while DataIB
 * keeps the numbering request made at the start. The first tests need no database, the FlagLogTest
 * cases run for each driver, and the last ones go through TDtmGnLibre, where the error log and the
 * flags can use different connections.
 */
#include <velora/gnlibre/runfiles/flag_file.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <velora/data/sdatabase.h>
#include <velora/data/sdriver.h>
#include <velora/data/squery.h>
#include <velora/gnlibre/errorlog/log_entry.h>
#include <velora/gnlibre/tdtm_gnlibre.h>
#include <velora/platform/clock.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/text.h>
#include "tests/gnlibre/errorlog/log_fixture.h"
#include "tests/support/expect_raises.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_folder.h"

namespace velora::runfiles {
namespace {

using testing::ExpectRaises;

namespace fs = std::filesystem;
using velora::testing::TLogHolder;

using velora::testing::FileContent;
using velora::testing::TFileSizeLimit;
using velora::testing::TTempFolder;

// ---- The statement and the program code ----------------------------------------------------

TEST(FlagStatements, TheInsertIsTheSuitesText) {
  // Adjacent literals are joined into one string, so a break may fall inside a word: "RM" and
  // "T_LOGP" give RMT_LOGP. The runs of blanks belong to the compared text, and reformatting them
  // makes the test fail.
  const std::string expected =
      "INSERT INTO GN_DLOGF(ACT_USUA, ACT_HORA, ACT_ESTA,                      COD_EMPR, RM"
      "T_LOGP, COD_USUA, COD_PROG,                      FEC_PROC, RMT_FLAG, TXT_FLAG )     "
      "          VALUES(:PSTACT_USUA, :PDTACT_HORA,                      :PSTACT_ESTA, :PSM"
      "COD_EMPR,                      :PINRMT_LOGP,                                    :PST"
      "COD_USUA, :PSTCOD_PROG,                      :PDTFEC_PROC, :PINRMT_FLAG,            "
      "          :PSTTXT_FLAG ) ";
  EXPECT_EQ(GnDlogfInsertSql(), expected);
}

// The program code that InicBanderas takes from a host executable when none is set.
TEST(FlagStatements, ProgramCodeOfTheHostExecutable) {
  // The folder and the extension are dropped, the extension in any mix of case, while the rest
  // keeps its case: "Nomina" is not turned into capitals.
  EXPECT_EQ(ProgramCodeFromExecutable("/opt/suite/Nomina.Exe"), "Nomina");
  EXPECT_EQ(ProgramCodeFromExecutable("PROCESO.EXE"), "PROCESO");
}

// ---- States of the flag log without a database -----------------------------------------------

TEST(FlagLogState, CallsOutsideRecordingAreRejected) {
  const TTempFolder folder("velora-flags");
  TLogHolder h;
  SDatabase library;  // never connected: no flag reaches it
  // The flag log works on h itself and sees later changes to it. Both arguments are declared first
  // so that they outlive it.
  TFlagLog flags(h, library);
  const char* const kGenerar =
      "Error GenerarBandera: las banderas no han sido iniciadas (InicBanderas)";
  const char* const kCerrar =
      "Error CerrarBanderas: las banderas no han sido iniciadas (InicBanderas)";
  auto expectMessage = [](auto&& pFnCall, const char* pStMessage) {
    ExpectRaises<Exception>([&] { pFnCall(); }, pStMessage);
  };
  expectMessage([&] { flags.GenerarBandera("antes"); }, kGenerar);
  expectMessage([&] { flags.CerrarBanderas(TDateTime(), TDateTime()); }, kCerrar);

  const fs::path path = folder.Path() / "b.txt";
  flags.InicBanderas(path, "ADMIN", EncodeDate(2024, 3, 5));
  EXPECT_TRUE(flags.BanderasAbierto());
  flags.CerrarBanderas(TDateTime(), TDateTime());
  EXPECT_FALSE(flags.BanderasAbierto());
  // After closing, the messages are the same as before the first start, and a second
  // CerrarBanderas raises instead of doing nothing.
  expectMessage([&] { flags.GenerarBandera("despues"); }, kGenerar);
  expectMessage([&] { flags.CerrarBanderas(TDateTime(), TDateTime()); }, kCerrar);
  // The file was opened and closed without a flag in between, so the refused calls on either side
  // must have left nothing in it.
  EXPECT_EQ(FileContent(path), "");
}

TEST(FlagLogState, InicBanderasPreparesTheRun) {
  const TTempFolder folder("velora-flags");
  TLogHolder h;
  h.gSmCodigoEmpresa = 3;
  SDatabase library;
  TFlagLog flags(h, library);
  EXPECT_TRUE(flags.DataIB().IsEmpty());
  // Missing folders are created with their parents.
  const fs::path first = folder.Path() / "corrida" / "dia" / "banderas.txt";
  flags.InicBanderas(first, "ADMIN", EncodeDate(2024, 3, 5));
  // The file appears with InicBanderas, before any flag is written.
  EXPECT_TRUE(fs::exists(first));
  // An empty program code becomes the running executable's name, without ".exe".
  EXPECT_EQ(h.gStCodProg, fs::read_symlink("/proc/self/exe").filename().string());
  EXPECT_EQ(h.gStCodUsua, "ADMIN");
  EXPECT_EQ(h.gDtFecProc, EncodeDate(2024, 3, 5));
  // The request is company, table and column, here 3, GN_DLOGF and RMT_FLAG. GenerarRMT accepts an
  // array of the same form, with the company as a 16-bit integer.
  const Variant& request = flags.DataIB();
  ASSERT_TRUE(request.IsArray());
  EXPECT_EQ(request[0].Type(), TVarType::SmallInt);
  EXPECT_EQ(request[0].AsInteger(), 3);
  EXPECT_EQ(request[1].AsString(), "GN_DLOGF");
  EXPECT_EQ(request[2].AsString(), "RMT_FLAG");

  // A second run keeps the user and program codes, replaces the date and takes the company of now.
  h.gStCodProg = "NOMINA";
  h.gSmCodigoEmpresa = 4;
  const fs::path second = folder.Path() / "otra.txt";
  // Started again without closing the first run, which is allowed. The user argument has no effect
  // this time because ADMIN is already in place.
  flags.InicBanderas(second, "OTRO", EncodeDate(2024, 4, 1));
  EXPECT_EQ(h.gStCodUsua, "ADMIN");
  EXPECT_EQ(h.gStCodProg, "NOMINA");
  EXPECT_EQ(h.gDtFecProc, EncodeDate(2024, 4, 1));
  EXPECT_EQ(flags.DataIB()[0].AsInteger(), 4);
  EXPECT_TRUE(flags.BanderasAbierto());
  flags.CerrarBanderas(TDateTime(), TDateTime());
}

TEST(FlagLogState, AFileThatCannotBeOpenedLeavesTheFileClosed) {
  const TTempFolder folder("velora-flags");
  TLogHolder h;
  SDatabase library;
  TFlagLog flags(h, library);
  // The path given is the folder itself; opening a folder for writing fails with EISDIR, and the
  // system's text ends the message.
  ExpectRaises<EInOutError>(
      [&] { flags.InicBanderas(folder.Path(), "ADMIN", EncodeDate(2024, 3, 5)); },
      "Error al abrir el archivo de banderas: " + folder.Path().string() + ": " +
          std::strerror(EISDIR));
  EXPECT_FALSE(flags.BanderasAbierto());
  EXPECT_THROW(flags.GenerarBandera("x"), Exception);
  // No error here although the file never opened. CerrarBanderas is refused when no run was
  // started, not when the file is closed, so BanderasAbierto does not tell whether it may be
  // called.
  flags.CerrarBanderas(TDateTime(), TDateTime());  // releases the flag query
}

TEST(FlagLogState, EachRunReplacesTheFile) {
  const TTempFolder folder("velora-flags");
  const fs::path path = folder.Write("banderas.txt", "corrida anterior\r\n");
  TLogHolder h;
  SDatabase library;
  TFlagLog flags(h, library);
  flags.InicBanderas(path, "ADMIN", EncodeDate(2024, 3, 5));
  // Emptied at the start of the run, not at the first flag, so a run without flags leaves an empty
  // file and not the previous run's lines.
  EXPECT_EQ(FileContent(path), "");
  flags.CerrarBanderas(TDateTime(), TDateTime());
}

// The line goes first: a write the system refuses raises and no row is attempted (the library
// connection here has no settings, so an insert would fail with a database error instead).
TEST(FlagLogState, AFailedWriteRaisesAndInsertsNothing) {
  const TTempFolder folder("velora-flags");
  TLogHolder h;
  SDatabase library;
  TFlagLog flags(h, library);
  flags.InicBanderas(folder.Path() / "banderas.txt", "ADMIN", EncodeDate(2024, 3, 5));
  // With a limit of zero bytes the file cannot grow, and a write fails with EFBIG. The error has
  // to come out of GenerarBandera itself, so the line must reach the system during that call and
  // not wait in a buffer until closing.
  const TFileSizeLimit limit(0);
  ExpectRaises<EInOutError>(
      [&] { flags.GenerarBandera("x"); },
      std::string("Error al escribir en el archivo de banderas: ") + std::strerror(EFBIG));
  // The failed flag does not end the run, and the caller still closes it. The limit is in force
  // until the test ends, so closing happens under it too.
  EXPECT_TRUE(flags.BanderasAbierto());
  flags.CerrarBanderas(TDateTime(), TDateTime());
}

TEST(FlagLogState, AFlagFileThatIsNoRegularFileIsRefusedAtOnce) {
  const TTempFolder folder("velora-flags");
  const fs::path fifo = folder.Path() / "fifo";
  // Opening a FIFO for writing normally waits until a reader appears, and here there is none. An
  // implementation that simply opened the path would hang, while /dev/null would open and swallow
  // the lines.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  TLogHolder h;
  SDatabase library;
  TFlagLog flags(h, library);
  // The second start follows a refused one with no CerrarBanderas between them, so a refusal must
  // not block the next attempt.
  for (const fs::path& special : {fifo, fs::path("/dev/null")}) {
    ExpectRaises<EInOutError>(
        [&] { flags.InicBanderas(special, "ADMIN", EncodeDate(2024, 3, 5)); },
        "Error al abrir el archivo de banderas: " + special.string() +
            ": no es un archivo regular");
    EXPECT_FALSE(flags.BanderasAbierto());
  }
}

// ---- Flags into GN_DLOGF on SQLite and PostgreSQL ---------------------------------------------

class FlagLogTest : public velora::testing::TLogDbTest {
 protected:
  void SetUp() override {
    TLogDbTest::SetUp();
    if (IsSkipped()) return;
    // The flags get a connection of their own to the test database, separate from FDb->Db(),
    // through which the tests read the rows back. Rows must therefore be committed to be seen.
    FLibrary = FDb->Connect();
    FFlags = std::make_unique<TFlagLog>(H, *FLibrary);
    // The run identity as the error log's initialisation leaves it.
    H.gSmCodigoEmpresa = 1;
    H.gInRmtLogP = 4711;
    // The user code is not set here, which lets the argument of InicBanderas fill it with ADMIN.
    H.gStCodProg = "VNMPIDUN";
  }

  // One row of GN_DLOGF as the tests compare it, with the padding of the short code columns
  // removed.
  struct TFlagRow {
    std::string ActUsua, ActEsta, CodUsua, CodProg, TxtFlag;
    int CodEmpr = 0, RmtLogP = 0, RmtFlag = 0;
    TDateTime ActHora, FecProc;
  };
  // The flags of the runs numbered 4711 and up (the rows seeded by a test carry 1).
  std::vector<TFlagRow> FlagRows() {
    SQuery q(&FDb->Db());
    q.SQL().SetText(
        "SELECT ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, FEC_PROC, "
        "RMT_FLAG, TXT_FLAG FROM GN_DLOGF WHERE RMT_LOGP >= 4711 ORDER BY RMT_FLAG, COD_EMPR");
    q.Open();
    std::vector<TFlagRow> rows;
    for (; !q.Eof(); q.Next()) {
      TFlagRow row;
      row.ActUsua = Trim(q.FieldByName("ACT_USUA").AsString());
      row.ActHora = q.FieldByName("ACT_HORA").AsDateTime();
      row.ActEsta = q.FieldByName("ACT_ESTA").AsString();
      row.CodEmpr = q.FieldByName("COD_EMPR").AsInteger();
      row.RmtLogP = q.FieldByName("RMT_LOGP").AsInteger();
      row.CodUsua = Trim(q.FieldByName("COD_USUA").AsString());  // CHAR columns pad on PostgreSQL
      row.CodProg = Trim(q.FieldByName("COD_PROG").AsString());
      row.FecProc = q.FieldByName("FEC_PROC").AsDateTime();
      row.RmtFlag = q.FieldByName("RMT_FLAG").AsInteger();
      // Taken without Trim, so blanks added to the message would show up in the comparison.
      row.TxtFlag = q.FieldByName("TXT_FLAG").AsString();
      rows.push_back(row);
    }
    return rows;
  }

  // Members are destroyed in reverse order, so the flag log goes before the holder, the connection
  // and the folder it works with.
  const TTempFolder FFolder{"velora-flags"};
  std::unique_ptr<SDatabase> FLibrary;
  TLogHolder H;
  std::unique_ptr<TFlagLog> FFlags;
};

TEST_P(FlagLogTest, FlagsFollowTheRowsAndTheCounterOfTheCompany) {
  // Rows up to 41 and a counter at 40: the next flags are 42, 43 and 44.
  FDb->Exec(
      "INSERT INTO GN_DLOGF (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, "
      "FEC_PROC, RMT_FLAG, TXT_FLAG) VALUES ('X', '2024-01-01 00:00:00', 'A', 1, 1, 'X', 'X', "
      "'2024-01-01 00:00:00', 41, 'vieja')");
  // The counter is behind the table on purpose: numbering from it alone would give 41, which a row
  // already uses. The larger of the two, 41, is the one that counts, and the counter ends at 44.
  FDb->Exec("INSERT INTO GN_CORMT VALUES (1, 'GN_DLOGF', 40)");
  // Half a day added to the date is noon on 5 March. The run's date is 4 March, so ACT_HORA, taken
  // from the clock, cannot be confused with FEC_PROC, taken from the run.
  const TDateTime now(EncodeDate(2024, 3, 5).Value() + 0.5);
  const TScopedClock clock([now] { return now; });
  const fs::path path = FFolder.Path() / "banderas.txt";
  FFlags->InicBanderas(path, "ADMIN", EncodeDate(2024, 3, 4));
  for (const char* text : {"uno", "dos", "tres"}) FFlags->GenerarBandera(text);
  FFlags->CerrarBanderas(TDateTime(), TDateTime());
  EXPECT_EQ(FileContent(path), "uno\r\ndos\r\ntres\r\n");

  const std::vector<TFlagRow> rows = FlagRows();
  ASSERT_EQ(rows.size(), 3u);
  const char* const texts[] = {"uno", "dos", "tres"};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].RmtFlag, static_cast<int>(42 + i));
    EXPECT_EQ(rows[i].TxtFlag, texts[i]);
    EXPECT_EQ(rows[i].ActUsua, "ADMIN");
    EXPECT_EQ(rows[i].ActHora, now);
    EXPECT_EQ(rows[i].ActEsta, "A");
    EXPECT_EQ(rows[i].CodEmpr, 1);
    EXPECT_EQ(rows[i].RmtLogP, 4711);
    EXPECT_EQ(rows[i].CodUsua, "ADMIN");
    EXPECT_EQ(rows[i].CodProg, "VNMPIDUN");
    EXPECT_EQ(rows[i].FecProc, EncodeDate(2024, 3, 4));
  }
  EXPECT_EQ(FDb->Rows("SELECT RMT_MAXI FROM GN_CORMT WHERE COD_EMPR = 1"),
            std::vector<std::vector<std::string>>{{"44"}});
}

TEST_P(FlagLogTest, AnEmptyMessageGivesAnEmptyLineAndText) {
  const fs::path path = FFolder.Path() / "b.txt";
  FFlags->InicBanderas(path, "ADMIN", EncodeDate(2024, 3, 4));
  FFlags->GenerarBandera("");
  FFlags->CerrarBanderas(TDateTime(), TDateTime());
  EXPECT_EQ(FileContent(path), "\r\n");
  const std::vector<TFlagRow> rows = FlagRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].TxtFlag, "");
  // With neither a row nor a counter for the company, numbering begins at 1.
  EXPECT_EQ(rows[0].RmtFlag, 1);
}

// The identity is read at every flag; the numbering stays with the company of InicBanderas.
TEST_P(FlagLogTest, TheRunIdentityIsReadAtEveryFlag) {
  FFlags->InicBanderas(FFolder.Path() / "b.txt", "ADMIN", EncodeDate(2024, 3, 4));
  FFlags->GenerarBandera("primera");
  // Changed in the middle of the run, with no new InicBanderas. The second row must show all the
  // new values, yet its number still comes from the request stored at the start.
  H.gSmCodigoEmpresa = 2;
  H.gInRmtLogP = 4712;
  H.gStCodUsua = "OTRO";
  H.gStCodProg = "OTROPROG";
  H.gDtFecProc = EncodeDate(2024, 3, 9);
  FFlags->GenerarBandera("segunda");
  FFlags->CerrarBanderas(TDateTime(), TDateTime());
  const std::vector<TFlagRow> rows = FlagRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].CodEmpr, 1);
  EXPECT_EQ(rows[0].RmtFlag, 1);
  EXPECT_EQ(rows[0].RmtLogP, 4711);
  EXPECT_EQ(rows[0].ActUsua, "ADMIN");
  EXPECT_EQ(rows[1].CodEmpr, 2);
  EXPECT_EQ(rows[1].RmtFlag, 2);  // company 1's counter
  EXPECT_EQ(rows[1].RmtLogP, 4712);
  EXPECT_EQ(rows[1].ActUsua, "OTRO");
  EXPECT_EQ(rows[1].CodUsua, "OTRO");
  EXPECT_EQ(rows[1].CodProg, "OTROPROG");
  EXPECT_EQ(rows[1].FecProc, EncodeDate(2024, 3, 9));
  // One counter row, for company 1 and at 2: the flag written for company 2 did not open a counter
  // of its own.
  EXPECT_EQ(FDb->Rows("SELECT COD_EMPR, RMT_MAXI FROM GN_CORMT"),
            (std::vector<std::vector<std::string>>{{"1", "2"}}));
}

// A failing insert propagates; the line already written stays and the run goes on.
TEST_P(FlagLogTest, AFailedInsertKeepsTheLine) {
  const fs::path path = FFolder.Path() / "b.txt";
  FFlags->InicBanderas(path, "ADMIN", EncodeDate(2024, 3, 4));
  FFlags->GenerarBandera("uno");
  // The table disappears under a running flag log. As the line is written before the insert, "dos"
  // is in the file without a row, so after an error the file can hold more flags than the table.
  FDb->Exec("DROP TABLE GN_DLOGF");
  EXPECT_THROW(FFlags->GenerarBandera("dos"), ESqlError);
  EXPECT_TRUE(FFlags->BanderasAbierto());
  FFlags->CerrarBanderas(TDateTime(), TDateTime());
  EXPECT_EQ(FileContent(path), "uno\r\ndos\r\n");
}

// ---- Through the library module: its log state and DBGnLibre --------------------------------

TEST_P(FlagLogTest, TheModuleNumbersItsFlagsOnItsOwnConnection) {
  FDb->AddProgram("VNMPIDUN");
  TDtmGnLibre lib;
  lib.DBGnLibre().SetSettings(FDb->Settings());
  // Sets the identity that the flag rows show later: company 5 and run number 777. InicBanderas
  // receives neither, so the log has to be started first.
  lib.InicLog("vnmpidun", 5, 777, FDb->Db(), "ADMIN", EncodeDate(2024, 3, 5), "", 0);
  const fs::path path = FFolder.Path() / "corrida" / "banderas.txt";
  lib.InicBanderas(path, FDb->Db(), "OTRO", EncodeDate(2024, 3, 6));
  EXPECT_TRUE(lib.BanderasAbierto());
  EXPECT_EQ(lib.gStCodUsua, "ADMIN");  // the user code of InicLog stays
  EXPECT_EQ(lib.gDtFecProc, EncodeDate(2024, 3, 6));
  lib.GenerarBandera("uno");
  // The flags are not part of a transaction the caller holds on its own connection.
  if (FDb->IsPg()) {
    // If the flag shared the caller's connection, the rollback would take away the row "dos" and
    // its number. Both must still be there afterwards.
    FDb->Db().StartTransaction();
    lib.GenerarBandera("dos");
    FDb->Db().Rollback();
  } else {
    lib.GenerarBandera("dos");
  }
  // The same request the flags use continues their sequence: after flags 1 and 2 the answer is 3,
  // so direct requests and flags draw on one counter.
  EXPECT_EQ(lib.GenerarRMT(
                Variant::ArrayOf({Variant(int16_t{5}), Variant("GN_DLOGF"), Variant("RMT_FLAG")})),
            3);
  lib.CerrarBanderas(TDateTime(), TDateTime());
  EXPECT_FALSE(lib.BanderasAbierto());
  // Refused before anything is written, which is why "tres" is missing from the file and from the
  // table.
  EXPECT_THROW(lib.GenerarBandera("tres"), Exception);
  EXPECT_EQ(FileContent(path), "uno\r\ndos\r\n");
  EXPECT_EQ(
      FDb->Rows("SELECT COD_EMPR, RMT_LOGP, RMT_FLAG, TXT_FLAG FROM GN_DLOGF ORDER BY RMT_FLAG"),
      (std::vector<std::vector<std::string>>{{"5", "777", "1", "uno"}, {"5", "777", "2", "dos"}}));
}

// InicBanderas moves the module's queries to the caller's connection it is given: the log
// entries that follow go there, while the flags stay on DBGnLibre.
TEST_P(FlagLogTest, InicBanderasMovesTheLogToTheCallersConnection) {
  FDb->AddProgram("VNMPIDUN");
  // A second database, declared before the module because the module keeps pointing at its
  // connection after InicBanderas.
  velora::testing::TLogTestDb caller(GetParam(), "flag_caller");
  ASSERT_TRUE(caller.Available());
  TDtmGnLibre lib;
  lib.DBGnLibre().SetSettings(FDb->Settings());
  // The log is first bound to FDb's connection; the next call replaces that binding, and both
  // databases are checked at the end to tell the two apart.
  lib.InicLog("vnmpidun", 5, 777, FDb->Db(), "ADMIN", EncodeDate(2024, 3, 5), "", 0);
  lib.InicBanderas(FFolder.Path() / "b.txt", caller.Db(), "ADMIN", EncodeDate(2024, 3, 6));
  EXPECT_EQ(lib.LogDataBase(), &caller.Db());
  lib.GrabarLog(Variant(int32_t{7}), "Falla");
  lib.GenerarBandera("uno");
  lib.CerrarBanderas(TDateTime(), TDateTime());
  // The binding outlives the flag run.
  lib.GrabarLogQ2("otra");

  EXPECT_EQ(FDb->Count(), 0);
  // Both texts are in one row: the entry made during the flag run gets "otra" appended on a new
  // line after CerrarBanderas, still in the caller's database.
  EXPECT_EQ(caller.Rows("SELECT COD_EMPR, RMT_LOGP, COD_PROG, TXT_ERRO FROM GN_DLOGE"),
            (std::vector<std::vector<std::string>>{
                {"5", "777", "VNMPIDUN", "<b>7:</b>  Falla\r\notra"}}));
  EXPECT_EQ(FDb->Rows("SELECT TXT_FLAG FROM GN_DLOGF"),
            std::vector<std::vector<std::string>>{{"uno"}});
  // The caller's database has a GN_DLOGF table as well, so a flag sent to the wrong connection
  // would be counted here instead of causing an error.
  EXPECT_EQ(caller.Rows("SELECT COUNT(*) FROM GN_DLOGF"),
            std::vector<std::vector<std::string>>{{"0"}});
}

// The TEST_P cases above are patterns that run once they are instantiated with parameters;
// GetParam() then returns the driver of the current run.
VELORA_INSTANTIATE_DRIVERS(FlagLogTest);

}  // namespace
}  // namespace velora::runfiles

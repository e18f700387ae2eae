// The error log as the data module offers it: its fields are the log state the units share.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <velora/gnlibre/tdtm_gnlibre.h>
#include "log_fixture.h"
#include <velora/platform/exceptions.h>
#include <velora/platform/files.h>
#include "tests/support/expect_raises.h"
#include "tests/support/temp_folder.h"

namespace velora::testing {
namespace {

std::vector<std::string> ListEntries(TDtmGnLibre& pLib) {
  std::vector<std::string> entries;
  TClientDataSet* cds = pLib.CdsRptErrores();
  if (cds == nullptr) return entries;
  for (cds->First(); !cds->Eof(); cds->Next())
    entries.push_back(cds->FieldByName("TXT_ERRO").AsString());
  return entries;
}

class TDtmGnLibreErrorLog : public TLogDbTest {
 protected:
  void SetUp() override {
    TLogDbTest::SetUp();
    if (IsSkipped()) return;
    FDb->AddProgram("VNMPIDUN");
  }
  TDtmGnLibre FLib;
};

TEST_P(TDtmGnLibreErrorLog, WritersWorkOnTheModulesFields) {
  EXPECT_EQ(FLib.LogDataBase(), &FLib.DBGnLibre());
  FLib.InicLog("vnmpidun", 3, 4711, FDb->Db(), "ADMIN", EncodeDate(2024, 3, 5), "", 2);
  EXPECT_EQ(FLib.gStCodProg, "VNMPIDUN");
  EXPECT_EQ(FLib.gSmCodigoEmpresa, 3);
  EXPECT_EQ(FLib.gInRmtLogP, 4711);
  EXPECT_EQ(FLib.gInRmtThrd, 2);
  EXPECT_EQ(FLib.LogDataBase(), &FDb->Db());
  EXPECT_FALSE(FLib.gBoIndErro);
  FLib.GrabarLog(Variant(int32_t{7}), "Falla");
  FLib.GrabarLogQ2("Otra");
  EXPECT_TRUE(FLib.gBoIndErro);
  EXPECT_EQ(FDb->Texts(), std::vector<std::string>{"<b>7:</b>  Falla\r\nOtra"});

  // The process form changes the company directly: the next entry is a key of its own.
  FLib.gSmCodigoEmpresa = 4;
  FLib.GrabarLogQ2("empresa 4");
  EXPECT_EQ(FDb->Count("WHERE COD_EMPR = 4"), 1);

  // The shared key is the module's own fields.
  TLogKey& key = FLib.LogKey();
  key.gStCodProg = "CAMBIADO";
  EXPECT_EQ(FLib.gStCodProg, "CAMBIADO");
  EXPECT_EQ(&key.gInRmtLogP, &FLib.gInRmtLogP);

  TDateTime fin;
  FLib.CerrarLog(TDateTime(), fin);
  EXPECT_GT(fin.Value(), 0.0);
}

TEST_P(TDtmGnLibreErrorLog, CachedModeUntilTheNextInicLog) {
  FLib.InicLogCache("VNMPIDUN", 1, 4711, FDb->Db(), "ADMIN", EncodeDate(2024, 3, 5), "", 0);
  FLib.GrabarLogQ2("uno");
  FLib.GrabarLog(Variant("A1"), "dos");
  EXPECT_EQ(FLib.LogCachePendientes(), 2u);
  EXPECT_EQ(FDb->Count(), 0);
  FLib.InicLog();  // plain mode again; the cached rows wait for AplicarLogCache
  FLib.AplicarLogCache();
  EXPECT_EQ(FLib.LogCachePendientes(), 0u);
  EXPECT_EQ(FLib.LogCacheUltimoError(), "");
  EXPECT_EQ(FDb->Texts(), (std::vector<std::string>{"uno", "<b>A1:</b>  dos"}));
  FLib.GrabarLogQ2("tres");  // appended to both rows of the key
  EXPECT_EQ(FDb->Texts(), (std::vector<std::string>{"uno\r\ntres", "<b>A1:</b>  dos\r\ntres"}));
}

TEST_P(TDtmGnLibreErrorLog, ClientListIsResetByEitherInicLog) {
  FLib.GrabarLogCli(Variant(int32_t{5}), "  antes  ");
  EXPECT_TRUE(FLib.gBoIndErro);
  EXPECT_EQ(ListEntries(FLib), std::vector<std::string>{"<b>5:</b>  antes"});
  FLib.InicLog("VNMPIDUN", 1, 4711, FDb->Db(), "ADMIN", EncodeDate(2024, 3, 5), "", 0);
  EXPECT_TRUE(ListEntries(FLib).empty());
  FLib.GrabarLogQ2Cli("[SQL Server]despues");
  EXPECT_EQ(ListEntries(FLib), std::vector<std::string>{"despues"});
  FLib.InicLog();
  EXPECT_FALSE(FLib.gBoIndErro);
  EXPECT_TRUE(ListEntries(FLib).empty());

  TClientDataSet aux;
  aux.AddField("TEX_EROR", TFieldType::Memo);
  aux.CreateDataSet();
  aux.Append();
  aux.FieldByName("TEX_EROR").SetAsString("copiada");
  aux.Post();
  FLib.CopiarErrores(aux.SaveToXml());
  EXPECT_EQ(ListEntries(FLib), std::vector<std::string>{"copiada"});
  EXPECT_FALSE(FLib.gBoIndErro);
}

constexpr const char* kSinInicLog =
    "Error GrabarLog: el log de errores no está preparado; llame primero a InicLog (o "
    "InicLogCache) con el programa, la empresa, la sesión y la conexión del log";
constexpr const char* kBanderasSinInicLog =
    "Error InicBanderas: el log de errores no está preparado; llame primero a InicLog (las "
    "banderas llevan la empresa y el número de log que este fija)";

// Before the first eight-parameter InicLog there is no log to write to: the writers and the
// flag run say so, and change nothing.
TEST_P(TDtmGnLibreErrorLog, WritersAndFlagsBeforeInicLogAreRefused) {
  const TTempFolder folder("velora-sin-iniclog");
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "new module" : "after the parameterless InicLog");
    if (pass == 1) FLib.InicLog();
    ExpectRaises<Exception>([&] { FLib.GrabarLog(Variant(int32_t{7}), "Falla"); }, kSinInicLog);
    ExpectRaises<Exception>([&] { FLib.GrabarLogQ2("Falla"); }, kSinInicLog);
    ExpectRaises<Exception>(
        [&] {
          FLib.InicBanderas(folder.Path() / "banderas.txt", FDb->Db(), "ADMIN",
                            EncodeDate(2024, 3, 5));
        },
        kBanderasSinInicLog);
    EXPECT_FALSE(FLib.gBoIndErro);
    EXPECT_FALSE(FLib.BanderasAbierto());
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "banderas.txt"));
  }
  // A failed first InicLog prepares nothing either.
  EXPECT_THROW(FLib.InicLog("NOEXISTE", 1, 4711, FDb->Db(), "ADMIN", EncodeDate(2024, 3, 5), "", 0),
               Exception);
  ExpectRaises<Exception>([&] { FLib.GrabarLogQ2("Falla"); }, kSinInicLog);
  EXPECT_EQ(FDb->Count(), 0);
}

// Rows still in the cache when the module goes are sent then, on the connection they were
// bound to.
TEST_P(TDtmGnLibreErrorLog, PendingCachedRowsAreSentWhenTheModuleGoes) {
  {
    TDtmGnLibre lib;
    lib.InicLogCache("VNMPIDUN", 1, 4711, FDb->Db(), "ADMIN", EncodeDate(2024, 3, 5), "", 0);
    lib.GrabarLogQ2("uno");
    lib.GrabarLog(Variant(int32_t{2}), "dos");
    EXPECT_EQ(FDb->Count(), 0);
  }
  EXPECT_EQ(FDb->Texts(), (std::vector<std::string>{"uno", "<b>2:</b>  dos"}));
}

// Rows that cannot be sent any more are reported on standard error with their number.
TEST_P(TDtmGnLibreErrorLog, CachedRowsThatCannotBeSentAreReported) {
  ::testing::internal::CaptureStderr();
  {
    TDtmGnLibre lib;
    auto connection = FDb->Connect();
    lib.InicLogCache("VNMPIDUN", 1, 4711, *connection, "ADMIN", EncodeDate(2024, 3, 5), "", 0);
    for (int i = 0; i < 3; ++i) lib.GrabarLogQ2("perdida " + std::to_string(i));
    connection.reset();  // the caller frees its connection before the module
  }
  const std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(report, ::testing::HasSubstr(
                          "velora: log de errores: 3 filas del cache no se pudieron grabar y se "
                          "pierden: "));
  EXPECT_EQ(FDb->Count(), 0);
}

VELORA_INSTANTIATE_DRIVERS(TDtmGnLibreErrorLog);

TEST(TDtmGnLibreErrorFile, OpenWriteAndClose) {
  const TTempFolder folder("velora-tdtm-errores");
  const std::filesystem::path path = folder.Write("errores.txt", "anterior\r\n");
  TDtmGnLibre lib;
  EXPECT_THROW(lib.GrabarTitulo("sin abrir"), EInOutError);
  lib.AbrirArchivoErrores(path);
  EXPECT_TRUE(lib.gTxArcErro.IsOpen());
  lib.GrabarTitulo("Titulo");
  lib.CerrarArchivoErrores();
  EXPECT_FALSE(lib.gTxArcErro.IsOpen());
  EXPECT_THROW(lib.GrabarTitulo("cerrado"), EInOutError);
  EXPECT_EQ(ReadFileContent(path), "anterior\r\nTitulo \r\n");
  EXPECT_THROW(lib.AbrirArchivoErrores(folder.Path() / "no" / "e.txt"), EInOutError);
}

}  // namespace
}  // namespace velora::testing

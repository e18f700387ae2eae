#include <velora/framework/in_process_servers.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_folder.h"

namespace velora {
namespace {

using testing::TTempFolder;

TConnectionSettings SettingsOf(std::map<std::string, std::string> pEnvironment,
                               std::vector<TSettingOption> pOptions = {}) {
  return TConnectionSettings::Load({{}, TEnvironment(std::move(pEnvironment)), std::move(pOptions)});
}

std::string Registry(std::initializer_list<std::pair<const char*, std::string>> pEntries) {
  std::string text;
  for (const auto& [progId, path] : pEntries) text += std::string(progId) + "=" + path + ";";
  return text;
}

TEST(InProcessServers, EnvironmentEntriesComeFirstAndIgnoreCase) {
  const TTempFolder root("velora-inproc");
  root.Write("Version/Textos.ini", "[InProcServers]\nVNmPidunBD.VNmPidun = lib/ini.so\n");
  const TConnectionSettings registered = SettingsOf(
      {{"VELORA_ROOT", root.Path().string()},
       {"VELORA_INPROC_SERVERS", "Otro.Server=/x/otro.so; vnmpidunbd.vnmpidun = /opt/env.so ;bad"}});
  EXPECT_EQ(FindInProcessServer("VNmPidunBD.VNmPidun", registered),
            std::filesystem::path("/opt/env.so"));
  EXPECT_EQ(FindInProcessServer("Otro.Server", registered), std::filesystem::path("/x/otro.so"));
  const TConnectionSettings suite = SettingsOf({{"VELORA_ROOT", root.Path().string()}});
  // From the suite's configuration file, a relative path taken from the suite's root.
  EXPECT_EQ(FindInProcessServer("vnmpidunbd.VNMPIDUN", suite), root.Path() / "lib/ini.so");
  EXPECT_EQ(FindInProcessServer("Nadie.Server", suite), std::nullopt);
  EXPECT_EQ(FindInProcessServer("", suite), std::nullopt);
}

TEST(InProcessServers, CreatesTheServerOfTheRegisteredLibrary) {
  TInProcessServer server(
      "VeloraTest.Server",
      SettingsOf({{"VELORA_INPROC_SERVERS", Registry({{"VeloraTest.Server", VELORA_TEST_SERVER_LIBRARY}})}}));
  std::vector<Variant> args;
  try {
    server.Server().Invoke("Echo", args);
    ADD_FAILURE() << "answered before a sign-in";
  } catch (const EAppServerError& e) {
    // The library's code and message, across the plain interface.
    EXPECT_EQ(e.Code(), kErrNotSignedIn);
    EXPECT_STREQ(e.what(), "sesión no iniciada");
  }
  try {
    server.Server().SignIn("OTRO", "x");
    ADD_FAILURE() << "signed in a stranger";
  } catch (const EAppServerError& e) {
    EXPECT_EQ(e.Code(), kErrSignInRefused);
    EXPECT_STREQ(e.what(), "usuario bloqueado");
  }
}

// Arguments by reference, results of every variant kind and data packets cross the plain
// interface as they cross the wire.
TEST(InProcessServers, CallsCrossTheInterfaceWithTheirArgumentsAndPackets) {
  TInProcessServer server(
      "VeloraTest.Server",
      SettingsOf({{"VELORA_INPROC_SERVERS", Registry({{"VeloraTest.Server", VELORA_TEST_SERVER_LIBRARY}})}}));
  server.Server().SignIn("ADMIN", "clave-prueba");
  std::vector<Variant> args = {Variant::ArrayOf({Variant(int32_t{7}), Variant("ñandú"),
                                                 Variant::Null(), Variant(2.5)}),
                               Variant(), Variant()};
  EXPECT_EQ(server.Server().Invoke("Echo", args).AsInteger(), 3);
  ASSERT_TRUE(args[1].IsArray());
  EXPECT_EQ(args[1][0].AsInteger(), 7);
  EXPECT_EQ(args[1][1].AsString(), "ñandú");
  EXPECT_TRUE(args[1][2].IsNull());
  EXPECT_DOUBLE_EQ(args[1][3].AsDouble(), 2.5);
  EXPECT_EQ(args[2].AsString(), "Echo");
  const std::string packet = server.Server().GetPacket(
      "DtsPNmPidun", "SELECT 1", {{"COD_EMPR", ftSmallint, Variant(int32_t{3})}});
  EXPECT_NE(packet.find("Marta"), std::string::npos);
  std::vector<Variant> none;
  const Variant last = server.Server().Invoke("LastRequest", none);
  EXPECT_EQ(last[0].AsString(), "DtsPNmPidun");
  EXPECT_EQ(last[1].AsString(), "SELECT 1");
  EXPECT_EQ(last[2][0].AsString(), std::string("COD_EMPR=3:") + DataTypeName(ftSmallint));
  try {
    server.Server().GetPacket("DtsPOtro", "", {});
    ADD_FAILURE() << "an unknown provider answered";
  } catch (const EAppServerError& e) {
    EXPECT_EQ(e.Code(), kErrServer);
    EXPECT_STREQ(e.what(), "Proveedor desconocido: DtsPOtro");
  }
}

// The library's server is configured by its factory with the program's settings: what the
// program was given (its environment's suite variables, its options, the INI file it names),
// not the environment of the process.
TEST(InProcessServers, TheFactoryReceivesTheProgramsSettings) {
  const TTempFolder folder("velora-inproc");
  const std::filesystem::path ini = folder.Write("server.ini", "[Server]\nMaxRows=5\n");
  TInProcessServer server(
      "VeloraTest.Server",
      SettingsOf({{"VELORA_INPROC_SERVERS", Registry({{"VeloraTest.Server", VELORA_TEST_SERVER_LIBRARY}})},
                  {"VELORA_SERVER_CONFIG", ini.string()},
                  {"VELORA_BS_RETRIES", "3"},
                  {"VELORA_RUN_PASSWORD", "no-debe-pasar"},
                  {"HOME", "/home/nadie"}},
                 {{"Database", "Driver", "SQLITE", "velora-run (base de la suite)"}}));
  server.Server().SignIn("ADMIN", "clave-prueba");
  std::vector<Variant> none;
  const TSettingsSources given = DecodeSettingsSources(server.Server().Invoke("Settings", none).AsString());
  EXPECT_EQ(given.IniFile, ini);
  EXPECT_EQ(given.Environment.Get("VELORA_BS_RETRIES"), "3");
  EXPECT_EQ(given.Environment.Get("VELORA_RUN_PASSWORD"), std::nullopt);
  EXPECT_EQ(given.Environment.Get("HOME"), std::nullopt);
  ASSERT_EQ(given.Options.size(), 1u);
  EXPECT_EQ(given.Options[0].Section, "Database");
  EXPECT_EQ(given.Options[0].Key, "Driver");
  EXPECT_EQ(given.Options[0].Value, "SQLITE");
  EXPECT_EQ(given.Options[0].Name, "velora-run (base de la suite)");
}

TEST(InProcessServers, RefusedCreations) {
  const TTempFolder root("velora-inproc");
  const std::filesystem::path notLibrary = root.Write("nolib.so", "no es una biblioteca");
  const TConnectionSettings settings =
      SettingsOf({{"VELORA_INPROC_SERVERS",
                   Registry({{"VeloraTest.Server", VELORA_TEST_SERVER_LIBRARY},
                             {"Otro.ProgId", VELORA_TEST_SERVER_LIBRARY},
                             {"Roto.Server", notLibrary.string()},
                             {"Falta.Server", (root.Path() / "falta.so").string()}})},
                  {"VELORA_ROOT", root.Path().string()}});
  const struct {
    const char* ProgId;
    std::string Message;
  } refused[] = {
      {"Nadie.Server",
       "Error al crear el servidor Nadie.Server: no hay biblioteca registrada para ese ProgID"},
      {"Otro.ProgId", "Error al crear el servidor Otro.ProgId: ProgID desconocido: Otro.ProgId"},
  };
  for (const auto& item : refused) {
    try {
      TInProcessServer server(item.ProgId, settings);
      ADD_FAILURE() << item.ProgId;
    } catch (const EAppServerError& error) {
      EXPECT_EQ(std::string(error.what()), item.Message);
      EXPECT_EQ(error.Code(), kErrServer);
    }
  }
  for (const char* progId : {"Roto.Server", "Falta.Server"}) {
    try {
      TInProcessServer server(progId, settings);
      ADD_FAILURE() << progId;
    } catch (const EInOutError& error) {
      EXPECT_EQ(std::string(error.what()).rfind("Error al cargar la biblioteca ", 0), 0u)
          << error.what();
    }
  }
}

}  // namespace
}  // namespace velora

#include <velora/framework/in_process_servers.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace velora {
namespace {

using testing::TScopedEnv;
using testing::TTempFolder;

TEST(InProcessServers, EnvironmentEntriesComeFirstAndIgnoreCase) {
  const TTempFolder root("velora-inproc");
  root.Write("Version/Textos.ini", "[InProcServers]\nVNmPidunBD.VNmPidun = lib/ini.so\n");
  const TScopedEnv suite("VELORA_ROOT", root.Path().c_str());
  {
    const TScopedEnv registry("VELORA_INPROC_SERVERS",
                              "Otro.Server=/x/otro.so; vnmpidunbd.vnmpidun = /opt/env.so ;bad");
    EXPECT_EQ(FindInProcessServer("VNmPidunBD.VNmPidun"), std::filesystem::path("/opt/env.so"));
    EXPECT_EQ(FindInProcessServer("Otro.Server"), std::filesystem::path("/x/otro.so"));
  }
  const TScopedEnv registry("VELORA_INPROC_SERVERS", nullptr);
  // From the suite's configuration file, a relative path taken from the suite's root.
  EXPECT_EQ(FindInProcessServer("vnmpidunbd.VNMPIDUN"), root.Path() / "lib/ini.so");
  EXPECT_EQ(FindInProcessServer("Nadie.Server"), std::nullopt);
  EXPECT_EQ(FindInProcessServer(""), std::nullopt);
}

TEST(InProcessServers, CreatesTheServerOfTheRegisteredLibrary) {
  const std::string entry = std::string("VeloraTest.Server=") + VELORA_TEST_SERVER_LIBRARY;
  const TScopedEnv registry("VELORA_INPROC_SERVERS", entry.c_str());
  TInProcessServer server("VeloraTest.Server");
  std::vector<Variant> args;
  EXPECT_THROW(server.Server().Invoke("Echo", args), EAppServerError);  // not signed in
}

TEST(InProcessServers, RefusedCreations) {
  const TTempFolder root("velora-inproc");
  const std::filesystem::path notLibrary = root.Write("nolib.so", "no es una biblioteca");
  const std::string entries = std::string("VeloraTest.Server=") + VELORA_TEST_SERVER_LIBRARY +
                              ";Otro.ProgId=" + VELORA_TEST_SERVER_LIBRARY +
                              ";Roto.Server=" + notLibrary.string() +
                              ";Falta.Server=" + (root.Path() / "falta.so").string();
  const TScopedEnv registry("VELORA_INPROC_SERVERS", entries.c_str());
  const TScopedEnv suite("VELORA_ROOT", root.Path().c_str());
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
      TInProcessServer server(item.ProgId);
      ADD_FAILURE() << item.ProgId;
    } catch (const EAppServerError& error) {
      EXPECT_EQ(std::string(error.what()), item.Message);
      EXPECT_EQ(error.Code(), kErrServer);
    }
  }
  for (const char* progId : {"Roto.Server", "Falta.Server"}) {
    try {
      TInProcessServer server(progId);
      ADD_FAILURE() << progId;
    } catch (const EInOutError& error) {
      EXPECT_EQ(std::string(error.what()).rfind("Error al cargar la biblioteca ", 0), 0u)
          << error.what();
    }
  }
}

}  // namespace
}  // namespace velora

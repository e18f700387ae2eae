#pragma once
// What the plug-in's host tests share: the host's QApplication, the in-process server on a
// demo database of 20 employees in company 1 (user ADMIN), an embedded business system of the
// test's own, and the session a host hands to VelLoadDll.

#include <gtest/gtest.h>

#include <QApplication>

#include "apps/velora-host/plugin_library.h"
#include "tests/support/scoped_env.h"
#include "tests/support/suite_server.h"
#include "tests/support/temp_folder.h"

namespace velora::testing {

class TPluginFixture : public ::testing::Test {
 protected:
  static constexpr int kEmployees = 20;

  TPluginFixture() : FServer(TBackend::Sqlite, "plugin-host", SmallDemo(kEmployees)) {}

  static THostSession HostSession() {
    THostSession session;
    session.Usuario = "ADMIN";
    session.Clave = kSuitePassword;
    session.Empresa = "1";
    session.Parametros = "abc \"AND COD_EMPL = 5\"";
    session.VersionFecha = "5.2;2024-01-31";
    return session;
  }

  int FArgc = 1;
  char FArg0[16] = "host_tests";
  char* FArgv[2] = {FArg0, nullptr};
  QApplication FApp{FArgc, FArgv};
  TSuiteServer FServer;
  TTempFolder FFolder{"plugin-host-bs"};
  TScopedEnv FTarget{"VELORA_BS_TARGET", "embedded"};
  TScopedEnv FStore{"VELORA_BS_DATABASE", (FFolder.Path() / "negocio.db").c_str()};
};

}  // namespace velora::testing

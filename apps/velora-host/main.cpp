// velora-host: the desktop host of the process plug-in. It owns the QApplication, loads
// libCNmPidun.so with dlopen, signs the user in, calls VelLoadDll with the session, embeds the
// form and passes resizes on; it calls VelUnLoadDll before it closes the library.
//   velora-host                          # in-process server on $VELORA_ROOT/Datos/velora.db
//   velora-host --server 127.0.0.1:8711  # a remote vnmpidun-server
//   VELORA_HOST_PASSWORD=... velora-host --screenshot host.png   # sign-in from the environment
// Exit codes: 0 closed normally, 2 bad use or a load that failed.

#include <velora/framework/connection_settings.h>
#include <velora/framework/in_process_servers.h>
#include <velora/framework/server_identities.h>
#include <velora/framework/session.h>
#include <velora/platform/files.h>
#include <velora/platform/settings_layers.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QDate>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host_window.h"
#include "plugin_library.h"
#include "sign_in.h"

namespace velora {
namespace {

constexpr int kExitUsage = 2;

// The first of the candidates that exists: beside the installed program (lib/ next to bin/),
// then the build tree.
std::filesystem::path Beside(const char* pStInstalled, const char* pStBuild) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error && std::filesystem::is_regular_file(self.parent_path() / pStInstalled, error))
    return (self.parent_path() / pStInstalled).lexically_normal();
  return pStBuild;
}

// The in-process server and its database as velora-run finds them: a registration of the
// suite's first, else the library of this installation; the embedded suite database unless the
// server's settings name another, with the server's call log off. Handed to the server as
// options of the program.
void PrepareInProcessServer(TConnectionSettings& pSettings) {
  if (!FindInProcessServer(kServerNameNet, pSettings))
    pSettings.InProcServers =
        std::string(kServerNameNet) + "=" +
        Beside(VELORA_HOST_INSTALLED_INPROC, VELORA_HOST_BUILD_INPROC).string();
  TSettingsSources& sources = pSettings.Sources;
  if (!sources.IniFile.empty() || sources.Environment.Get("VELORA_DB_DRIVER")) return;
  const std::string name = "velora-host (base de la suite)";
  sources.Options.push_back({"Database", "Driver", "SQLITE", name});
  sources.Options.push_back(
      {"Database", "Database", ResolvePathNoCase(pSettings.SuiteRoot / "Datos" / "velora.db").string(),
       name});
  if (!sources.Environment.Get("VELORA_INPROC_LOG"))
    sources.Options.push_back({"InProc", "Log", "off", name});
}

int Run(QApplication& pApp, TConnectionSettings pSettings) {
  QCommandLineParser parser;
  parser.setApplicationDescription("Anfitrión del módulo de Integración por Demanda Dunar");
  parser.addHelpOption();
  const QCommandLineOption pluginOption("plugin", "La biblioteca del módulo.", "ruta");
  const QCommandLineOption serverOption("server", "Servidor remoto (DCOM) HOST:PUERTO.", "dir");
  const QCommandLineOption companyOption("company", "Empresa (1 si no se da).", "n");
  const QCommandLineOption shotOption("screenshot", "Guarda la ventana en un PNG y termina.",
                                      "archivo");
  parser.addOptions({pluginOption, serverOption, companyOption, shotOption});
  parser.process(pApp);

  THostSession session;
  session.VersionFecha = std::string(VELORA_HOST_VERSION) + ";" +
                         QDate::currentDate().toString(Qt::ISODate).toStdString();
  if (parser.isSet(companyOption)) session.Empresa = parser.value(companyOption).toStdString();
  if (parser.isSet(serverOption)) {
    session.Protocolo = "DCOM";
    session.Servidor = parser.value(serverOption).toStdString();
  } else {
    PrepareInProcessServer(pSettings);
  }
  const TEnvironment environment = pSettings.Sources.Environment;
  // The plug-in's connections go by the host's settings.
  Session().gConnection = std::move(pSettings);
  const std::filesystem::path pluginPath =
      parser.isSet(pluginOption) ? std::filesystem::path(parser.value(pluginOption).toStdString())
                                 : Beside(VELORA_HOST_INSTALLED_PLUGIN, VELORA_HOST_BUILD_PLUGIN);

  TPluginLibrary plugin(pluginPath);
  uint32_t handle = 0;
  if (std::optional<THostSession> given = SignInFromEnvironment(session, environment)) {
    handle = plugin.Load(*given);
  } else {
    QString refusal;
    while (handle == 0) {
      std::optional<THostSession> signedIn = SignInDialog(session, refusal);
      if (!signedIn) return kExitUsage;
      session = *signedIn;
      try {
        handle = plugin.Load(session);
      } catch (const std::exception& e) {
        refusal = QString::fromStdString(e.what());
      }
    }
  }

  THostWindow window(plugin, handle);
  window.show();
  if (parser.isSet(shotOption)) {
    const QString file = parser.value(shotOption);
    QTimer::singleShot(0, &window, [&window, file] {
      if (!window.grab().save(file, "PNG"))
        std::cerr << "velora-host: no se pudo guardar la imagen\n";
      window.close();
    });
  }
  return pApp.exec();
}

}  // namespace
}  // namespace velora

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const velora::TEnvironment environment = velora::TEnvironment::OfProcess();
  try {
    return velora::Run(app, velora::TConnectionSettings::Load({{}, environment, {}}));
  } catch (const std::exception& e) {
    std::cerr << "velora-host: " << e.what() << "\n";
    if (!environment.Get("VELORA_HOST_PASSWORD") &&
        QGuiApplication::platformName() != "offscreen")
      QMessageBox::critical(nullptr, "Velora", QString::fromStdString(e.what()));
    return velora::kExitUsage;
  }
}

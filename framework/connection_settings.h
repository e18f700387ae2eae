#pragma once
// What a client program's connections to the application server go by, built once at the
// program's start from its settings sources and handed to the session (Session().gConnection):
// the RPC client's settings for a remote server, the registry of in-process servers, the
// suite's root, and the sources themselves, which an in-process server receives through its
// factory to build its own settings from (database, server limits, business system).
//   TConnectionSettings settings = TConnectionSettings::Load({"", TEnvironment::OfProcess(), {}});
//   Session().gConnection = settings;

#include <filesystem>
#include <optional>
#include <string>

#include <velora/framework/rpc/remote_app_server.h>
#include <velora/platform/api.h>
#include <velora/platform/settings_layers.h>

namespace velora {

struct VELORA_API TConnectionSettings {
  // Handed to an in-process server's factory. Load puts the INI file named by
  // VELORA_SERVER_CONFIG here when the sources name none.
  TSettingsSources Sources;
  TRpcClientSettings Rpc;
  // VELORA_INPROC_SERVERS: "ProgID=path" entries separated by ";" (in_process_servers.h).
  std::string InProcServers;
  std::filesystem::path SuiteRoot;

  // Checks every value it reads (the RPC client's); raises Exception naming a bad one.
  static TConnectionSettings Load(TSettingsSources pSources);
};

// The settings the program handed to the session; a program that gave none (the plug-in in a
// host of its own) gets them from the process's environment as it is now.
VELORA_API TConnectionSettings CurrentConnectionSettings();

}  // namespace velora

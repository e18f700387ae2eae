/*
 * Builds a program's connection settings from its settings sources, and answers the session's
 * settings or, when the session holds none, a fresh load from the environment on each call.
 */
#include <velora/framework/connection_settings.h>

#include <velora/framework/session.h>
#include <velora/platform/suite_config.h>

namespace velora {

TConnectionSettings TConnectionSettings::Load(TSettingsSources pSources) {
  TConnectionSettings settings;
  if (pSources.IniFile.empty()) {
    if (std::optional<std::string> config = pSources.Environment.Get("VELORA_SERVER_CONFIG"))
      pSources.IniFile = *config;
  }
  settings.Rpc = TRpcClientSettings::Load(pSources);
  settings.InProcServers = pSources.Environment.Get("VELORA_INPROC_SERVERS").value_or("");
  settings.SuiteRoot = velora::SuiteRoot(pSources.Environment);
  // Moved last, because the RPC settings, the server registry and the suite root above still read
  // from pSources.
  settings.Sources = std::move(pSources);
  return settings;
}

TConnectionSettings CurrentConnectionSettings() {
  if (Session().gConnection) return *Session().gConnection;
  return TConnectionSettings::Load({{}, TEnvironment::OfProcess(), {}});
}

}  // namespace velora

#include <velora/platform/exceptions.h>
#include <velora/platform/ini_file.h>
#include <velora/platform/text.h>
#include <velora/server/server_settings.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace velora {

namespace {

int WholeOr(const std::string& pStText, int pInDefault) {
  if (pStText.empty() || pStText.size() > 9 ||
      pStText.find_first_not_of("0123456789") != std::string::npos) {
    return pInDefault;
  }
  return std::stoi(pStText);
}

// The further client statements of a site: one a line, blank and '#' lines skipped.
std::vector<std::string> ReadClientStatements(const std::string& pStPath) {
  std::ifstream file(pStPath);
  if (!file) throw Exception("no se pudo leer el archivo de sentencias de clientes " + pStPath);
  std::vector<std::string> statements;
  for (std::string line; std::getline(file, line);) {
    const std::string text = Trim(line);
    if (!text.empty() && text[0] != '#') statements.push_back(text);
  }
  return statements;
}

// Applies one source of keys (an INI section or the environment) over the defaults.
template <typename TRead>
void ReadLimits(TServerSettings& pSettings, const TRead& pRead) {
  pSettings.StatementTimeoutMs = WholeOr(pRead("StatementTimeout"), pSettings.StatementTimeoutMs);
  pSettings.MaxRows = WholeOr(pRead("MaxRows"), pSettings.MaxRows);
  pSettings.SessionIdleSeconds = WholeOr(pRead("SessionIdle"), pSettings.SessionIdleSeconds);
  pSettings.SessionLifetimeSeconds =
      WholeOr(pRead("SessionLifetime"), pSettings.SessionLifetimeSeconds);
  pSettings.MaxFailedSignIns = WholeOr(pRead("MaxFailedSignIns"), pSettings.MaxFailedSignIns);
  pSettings.LockSeconds = WholeOr(pRead("LockTime"), pSettings.LockSeconds);
  pSettings.RunLeaseSeconds = std::max(1, WholeOr(pRead("RunLease"), pSettings.RunLeaseSeconds));
  pSettings.RunSweepSeconds = std::max(1, WholeOr(pRead("RunSweep"), pSettings.RunSweepSeconds));
  const std::string role = pRead("ReadOnlyRole");
  if (!role.empty()) pSettings.ReadOnlyRole = role;
  pSettings.MaxPacketBytes = WholeOr(pRead("MaxPacketBytes"), pSettings.MaxPacketBytes);
  pSettings.TempFileLimitMb = WholeOr(pRead("TempFileLimit"), pSettings.TempFileLimitMb);
  const std::string statements = pRead("ClientStatements");
  if (!statements.empty()) pSettings.ClientStatements = ReadClientStatements(statements);
}

// "StatementTimeout" -> "VELORA_SERVER_STATEMENT_TIMEOUT".
std::string EnvironmentName(std::string_view pStKey) {
  std::string name = "VELORA_SERVER_";
  for (std::size_t i = 0; i < pStKey.size(); ++i) {
    const char ch = pStKey[i];
    if (i > 0 && ch >= 'A' && ch <= 'Z' && !(pStKey[i - 1] >= 'A' && pStKey[i - 1] <= 'Z'))
      name += '_';
    name += static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
  }
  return name;
}

}  // namespace

TServerSettings TServerSettings::FromIni(const std::filesystem::path& pPath) {
  TServerSettings settings;
  settings.Database = TDatabaseSettings::FromIni(pPath, "Database");
  if (const char* password = std::getenv("VELORA_DB_PASSWORD"))
    settings.Database.Password = password;
  const TIniFile ini(pPath);
  ReadLimits(settings, [&](const char* pStKey) { return ini.ReadString("Server", pStKey, ""); });
  return settings;
}

TServerSettings TServerSettings::FromEnvironment() {
  TServerSettings settings;
  settings.Database = TDatabaseSettings::FromEnvironment();
  ReadLimits(settings, [](const char* pStKey) {
    const char* value = std::getenv(EnvironmentName(pStKey).c_str());
    return value ? std::string(value) : std::string();
  });
  return settings;
}

}  // namespace velora

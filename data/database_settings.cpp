#include "data/database_settings.h"

#include <cstdlib>

#include "platform/ini_file.h"
#include "platform/text.h"

namespace velora {

namespace {

std::string Env(std::string_view pStPrefix, std::string_view pStName) {
  const std::string name = std::string(pStPrefix) + std::string(pStName);
  const char* value = std::getenv(name.c_str());
  return value ? std::string(value) : std::string();
}

int BusyTimeoutOf(const std::string& pStText) {
  if (pStText.empty() || pStText.size() > 9 || pStText.find_first_not_of("0123456789") != std::string::npos) {
    return TDatabaseSettings::kDefaultBusyTimeoutMs;
  }
  return std::stoi(pStText);
}

// The password a libpq conninfo carries: the value of its password keyword (blanks around '=',
// quotes and backslash escapes as libpq reads them), or the part after "user:" in a URI.
std::string ConnInfoPassword(std::string_view pStConnInfo) {
  if (pStConnInfo.starts_with("postgresql://") || pStConnInfo.starts_with("postgres://")) {
    const std::size_t start = pStConnInfo.find("://") + 3;
    const std::size_t at = pStConnInfo.find('@', start);
    if (at == std::string_view::npos) return {};
    const std::string_view user = pStConnInfo.substr(start, at - start);
    const std::size_t colon = user.find(':');
    return colon == std::string_view::npos ? std::string() : std::string(user.substr(colon + 1));
  }
  const auto blank = [](char pCh) { return pCh == ' ' || pCh == '\t' || pCh == '\r' || pCh == '\n'; };
  std::size_t i = 0;
  const std::size_t n = pStConnInfo.size();
  while (i < n) {
    while (i < n && blank(pStConnInfo[i])) ++i;
    const std::size_t keyStart = i;
    while (i < n && pStConnInfo[i] != '=' && !blank(pStConnInfo[i])) ++i;
    const std::string_view key = pStConnInfo.substr(keyStart, i - keyStart);
    while (i < n && blank(pStConnInfo[i])) ++i;
    if (i >= n || pStConnInfo[i] != '=') return {};
    ++i;
    while (i < n && blank(pStConnInfo[i])) ++i;
    std::string value;
    if (i < n && pStConnInfo[i] == '\'') {
      for (++i; i < n && pStConnInfo[i] != '\''; ++i) {
        if (pStConnInfo[i] == '\\' && i + 1 < n) ++i;
        value += pStConnInfo[i];
      }
      ++i;
    } else {
      for (; i < n && !blank(pStConnInfo[i]); ++i) {
        if (pStConnInfo[i] == '\\' && i + 1 < n) ++i;
        value += pStConnInfo[i];
      }
    }
    if (key == "password") return value;
  }
  return {};
}

}  // namespace

TDatabaseSettings TDatabaseSettings::FromIni(const std::filesystem::path& pPath,
                                             std::string_view pStSection) {
  const TIniFile ini(pPath);
  TDatabaseSettings settings;
  settings.DriverName = ini.ReadString(pStSection, "Driver", "");
  settings.Database = ini.ReadString(pStSection, "Database", "");
  settings.Server = ini.ReadString(pStSection, "Server", "");
  settings.UserName = ini.ReadString(pStSection, "User", "");
  settings.ConnInfo = ini.ReadString(pStSection, "ConnInfo", "");
  settings.BusyTimeoutMs = BusyTimeoutOf(ini.ReadString(pStSection, "BusyTimeout", ""));
  return settings;
}

TDatabaseSettings TDatabaseSettings::FromEnvironment(std::string_view pStPrefix) {
  TDatabaseSettings settings;
  settings.DriverName = Env(pStPrefix, "DRIVER");
  settings.Database = Env(pStPrefix, "DATABASE");
  settings.Server = Env(pStPrefix, "SERVER");
  settings.UserName = Env(pStPrefix, "USER");
  settings.Password = Env(pStPrefix, "PASSWORD");
  settings.ConnInfo = Env(pStPrefix, "CONNINFO");
  settings.BusyTimeoutMs = BusyTimeoutOf(Env(pStPrefix, "BUSY_TIMEOUT"));
  return settings;
}

std::string TDatabaseSettings::Describe() const {
  std::string text = "driver=" + DriverName;
  if (!Server.empty()) text += " server=" + Server;
  if (!Database.empty()) text += " database=" + Database;
  if (!UserName.empty()) text += " user=" + UserName;
  return text;
}

std::string TDatabaseSettings::Scrub(std::string_view pStText) const {
  std::string text(pStText);
  for (const std::string& secret : {Password, ConnInfoPassword(ConnInfo)}) {
    if (!secret.empty()) text = ReplaceAll(text, secret, "****");
  }
  return text;
}

}  // namespace velora

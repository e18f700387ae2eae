#include <velora/data/database_settings.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <velora/platform/ini_file.h>
#include <velora/platform/text.h>

namespace velora {

namespace {

std::string Env(std::string_view pStPrefix, std::string_view pStName) {
  const std::string name = std::string(pStPrefix) + std::string(pStName);
  const char* value = std::getenv(name.c_str());
  return value ? std::string(value) : std::string();
}

int BusyTimeoutOf(const std::string& pStText) {
  if (pStText.empty() || pStText.size() > 9 ||
      pStText.find_first_not_of("0123456789") != std::string::npos) {
    return TDatabaseSettings::kDefaultBusyTimeoutMs;
  }
  return std::stoi(pStText);
}

// The spellings of the password a libpq conninfo carries: the value of its password keyword
// as written (without its quotes) and as libpq reads it (quotes and backslash escapes undone),
// or the part after "user:" in a URI.
std::vector<std::string> ConnInfoPasswords(std::string_view pStConnInfo) {
  if (pStConnInfo.starts_with("postgresql://") || pStConnInfo.starts_with("postgres://")) {
    const std::size_t start = pStConnInfo.find("://") + 3;
    const std::size_t at = pStConnInfo.find('@', start);
    if (at == std::string_view::npos) return {};
    const std::string_view user = pStConnInfo.substr(start, at - start);
    const std::size_t colon = user.find(':');
    if (colon == std::string_view::npos) return {};
    return {std::string(user.substr(colon + 1))};
  }
  const auto blank = [](char pCh) {
    return pCh == ' ' || pCh == '\t' || pCh == '\r' || pCh == '\n';
  };
  std::vector<std::string> spellings;
  std::size_t i = 0;
  const std::size_t n = pStConnInfo.size();
  while (i < n) {
    while (i < n && blank(pStConnInfo[i])) ++i;
    const std::size_t keyStart = i;
    while (i < n && pStConnInfo[i] != '=' && !blank(pStConnInfo[i])) ++i;
    const std::string_view key = pStConnInfo.substr(keyStart, i - keyStart);
    while (i < n && blank(pStConnInfo[i])) ++i;
    if (i >= n || pStConnInfo[i] != '=') break;
    ++i;
    while (i < n && blank(pStConnInfo[i])) ++i;
    const bool quoted = i < n && pStConnInfo[i] == '\'';
    if (quoted) ++i;
    const std::size_t valueStart = i;
    std::string value;
    for (; i < n && (quoted ? pStConnInfo[i] != '\'' : !blank(pStConnInfo[i])); ++i) {
      if (pStConnInfo[i] == '\\' && i + 1 < n) ++i;
      value += pStConnInfo[i];
    }
    if (key == "password") {
      spellings.emplace_back(pStConnInfo.substr(valueStart, i - valueStart));
      spellings.push_back(std::move(value));
    }
    if (quoted) ++i;
  }
  return spellings;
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
  std::vector<std::string> secrets = ConnInfoPasswords(ConnInfo);
  secrets.push_back(Password);
  // The longest first, so that a spelling that holds another is hidden whole.
  std::sort(secrets.begin(), secrets.end(),
            [](const std::string& pLeft, const std::string& pRight) {
              return pLeft.size() > pRight.size();
            });
  std::string text(pStText);
  for (const std::string& secret : secrets) {
    if (!secret.empty()) text = ReplaceAll(text, secret, "****");
  }
  return text;
}

}  // namespace velora

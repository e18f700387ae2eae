#include <velora/data/database_settings.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <velora/platform/ini_file.h>
#include <velora/platform/settings_layers.h>
#include <velora/platform/parse.h>
#include <velora/platform/text.h>

namespace velora {

namespace {

std::string Env(const TEnvironment& pEnvironment, std::string_view pStPrefix,
                std::string_view pStName) {
  return pEnvironment.Get(std::string(pStPrefix) + std::string(pStName)).value_or("");
}

// A whole number of 0 or more (below a thousand million); the default for any other text.
int WholeNumberOr(const std::string& pStText, int pInDefault) {
  return static_cast<int>(TryWholeNumber(pStText, 999999999).value_or(pInDefault));
}

TSqliteSynchronous SynchronousOf(const std::string& pStText) {
  // The names and numbers SQLite's own pragma takes.
  static constexpr std::pair<const char*, TSqliteSynchronous> kNames[] = {
      {"OFF", TSqliteSynchronous::Off},       {"0", TSqliteSynchronous::Off},
      {"NORMAL", TSqliteSynchronous::Normal}, {"1", TSqliteSynchronous::Normal},
      {"FULL", TSqliteSynchronous::Full},     {"2", TSqliteSynchronous::Full},
      {"EXTRA", TSqliteSynchronous::Extra},   {"3", TSqliteSynchronous::Extra},
  };
  for (const auto& [name, value] : kNames) {
    if (SameText(pStText, name)) return value;
  }
  return TDatabaseSettings::kDefaultSynchronous;
}

bool IsBlank(char pCh) noexcept { return pCh == ' ' || pCh == '\t' || pCh == '\r' || pCh == '\n'; }

// The length of the URI scheme libpq recognises at the start ("postgresql://", "postgres://");
// 0 for the keyword form.
std::size_t UriPrefixLength(std::string_view pStConnInfo) noexcept {
  for (const std::string_view prefix : {"postgresql://", "postgres://"}) {
    if (pStConnInfo.starts_with(prefix)) return prefix.size();
  }
  return 0;
}

// libpq's percent decoding: "%" and two hex digits, "%00" refused; nothing else is special.
std::optional<std::string> PercentDecode(std::string_view pStText) {
  const auto hex = [](char pCh) -> int {
    if (pCh >= '0' && pCh <= '9') return pCh - '0';
    if (pCh >= 'a' && pCh <= 'f') return pCh - 'a' + 10;
    if (pCh >= 'A' && pCh <= 'F') return pCh - 'A' + 10;
    return -1;
  };
  std::string decoded;
  for (std::size_t i = 0; i < pStText.size(); ++i) {
    if (pStText[i] != '%') {
      decoded += pStText[i];
      continue;
    }
    if (i + 2 >= pStText.size()) return std::nullopt;
    const int high = hex(pStText[i + 1]);
    const int low = hex(pStText[i + 2]);
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return decoded;
}

// A secret as written and as libpq reads it, both to be hidden.
void AddSpellings(std::vector<std::string>& pSecrets, std::string_view pStRaw) {
  pSecrets.emplace_back(pStRaw);
  if (auto decoded = PercentDecode(pStRaw)) pSecrets.push_back(std::move(*decoded));
}

// The passwords of a URI: the user-info part ("user:password@", up to the last '@' before the
// query, since a password may hold an unencoded '@' that libpq would split at) and every
// "password" query parameter, key and value percent-decoded. nullopt when libpq could not read
// the URI (a bad percent sequence, a parameter without '=').
std::optional<std::vector<std::string>> UriPasswords(std::string_view pStUri,
                                                     std::size_t pInPrefix) {
  std::vector<std::string> secrets;
  const std::string_view rest = pStUri.substr(pInPrefix);
  const std::size_t queryStart = rest.find('?');
  const std::string_view beforeQuery = rest.substr(0, queryStart);
  if (const std::size_t at = beforeQuery.rfind('@'); at != std::string_view::npos) {
    const std::string_view userInfo = beforeQuery.substr(0, at);
    if (const std::size_t colon = userInfo.find(':'); colon != std::string_view::npos) {
      const std::string_view password = userInfo.substr(colon + 1);
      if (!PercentDecode(password)) return std::nullopt;
      AddSpellings(secrets, password);
    }
    if (!PercentDecode(userInfo)) return std::nullopt;
  }
  if (!PercentDecode(beforeQuery)) return std::nullopt;
  if (queryStart == std::string_view::npos) return secrets;
  std::string_view query = rest.substr(queryStart + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view param = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const std::size_t equal = param.find('=');
    if (equal == std::string_view::npos || param.find('=', equal + 1) != std::string_view::npos)
      return std::nullopt;
    const std::optional<std::string> key = PercentDecode(param.substr(0, equal));
    const std::string_view value = param.substr(equal + 1);
    if (!key || !PercentDecode(value)) return std::nullopt;
    if (*key == "password") AddSpellings(secrets, value);
  }
  return secrets;
}

// The passwords of the keyword form: every "password" value, as written (without its quotes)
// and as libpq reads it (quotes and backslash escapes undone). nullopt when libpq could not
// read it (a key without '=', an unterminated quote).
std::optional<std::vector<std::string>> KeywordPasswords(std::string_view pStConnInfo) {
  std::vector<std::string> secrets;
  std::size_t i = 0;
  const std::size_t n = pStConnInfo.size();
  for (;;) {
    while (i < n && IsBlank(pStConnInfo[i])) ++i;
    if (i >= n) return secrets;
    const std::size_t keyStart = i;
    while (i < n && pStConnInfo[i] != '=' && !IsBlank(pStConnInfo[i])) ++i;
    const std::string_view key = pStConnInfo.substr(keyStart, i - keyStart);
    while (i < n && IsBlank(pStConnInfo[i])) ++i;
    if (i >= n || pStConnInfo[i] != '=') return std::nullopt;
    ++i;
    while (i < n && IsBlank(pStConnInfo[i])) ++i;
    const bool quoted = i < n && pStConnInfo[i] == '\'';
    if (quoted) ++i;
    const std::size_t valueStart = i;
    std::string value;
    for (; i < n && (quoted ? pStConnInfo[i] != '\'' : !IsBlank(pStConnInfo[i])); ++i) {
      if (pStConnInfo[i] == '\\' && i + 1 < n) ++i;
      value += pStConnInfo[i];
    }
    if (quoted && i >= n) return std::nullopt;
    if (key == "password") {
      secrets.emplace_back(pStConnInfo.substr(valueStart, i - valueStart));
      secrets.push_back(std::move(value));
    }
    if (quoted) ++i;
  }
}

// Every part of pStText that is also a run of at least four bytes of pStSource, replaced by
// "****": what is left of a text that could not be read shows nothing of it.
std::string MaskFragments(std::string_view pStText, std::string_view pStSource) {
  constexpr std::size_t kMinRun = 4;
  std::string masked;
  std::size_t i = 0;
  while (i < pStText.size()) {
    std::size_t longest = 0;
    for (std::size_t j = 0; j < pStSource.size(); ++j) {
      std::size_t run = 0;
      while (i + run < pStText.size() && j + run < pStSource.size() &&
             pStText[i + run] == pStSource[j + run])
        ++run;
      longest = std::max(longest, run);
    }
    if (longest >= kMinRun) {
      masked += "****";
      i += longest;
    } else {
      masked += pStText[i++];
    }
  }
  return masked;
}

// The spellings of every password a conninfo carries; nullopt when libpq could not read it.
std::optional<std::vector<std::string>> ConnInfoPasswords(std::string_view pStConnInfo) {
  if (const std::size_t prefix = UriPrefixLength(pStConnInfo))
    return UriPasswords(pStConnInfo, prefix);
  // Without '=' the text is a database name, as libpq takes it.
  if (pStConnInfo.find('=') == std::string_view::npos) return std::vector<std::string>();
  return KeywordPasswords(pStConnInfo);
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
  const auto number = [&](const char* pStKey, int pInDefault) {
    return WholeNumberOr(ini.ReadString(pStSection, pStKey, ""), pInDefault);
  };
  settings.BusyTimeoutMs = number("BusyTimeout", kDefaultBusyTimeoutMs);
  settings.ConnectTimeoutSec = number("ConnectTimeout", kDefaultConnectTimeoutSec);
  settings.KeepAliveSec = number("KeepAlive", kDefaultKeepAliveSec);
  settings.StatementTimeoutSec = number("StatementTimeout", kDefaultStatementTimeoutSec);
  settings.Synchronous = SynchronousOf(ini.ReadString(pStSection, "Synchronous", ""));
  settings.Source = "sección [" + std::string(pStSection) + "] de " + pPath.string();
  return settings;
}

TDatabaseSettings TDatabaseSettings::FromEnvironment(const TEnvironment& pEnvironment,
                                                     std::string_view pStPrefix) {
  const auto Env = [&pEnvironment](std::string_view pStPrefix, std::string_view pStName) {
    return velora::Env(pEnvironment, pStPrefix, pStName);
  };
  TDatabaseSettings settings;
  settings.DriverName = Env(pStPrefix, "DRIVER");
  settings.Database = Env(pStPrefix, "DATABASE");
  settings.Server = Env(pStPrefix, "SERVER");
  settings.UserName = Env(pStPrefix, "USER");
  settings.Password = Env(pStPrefix, "PASSWORD");
  settings.ConnInfo = Env(pStPrefix, "CONNINFO");
  const auto number = [&](const char* pStName, int pInDefault) {
    return WholeNumberOr(Env(pStPrefix, pStName), pInDefault);
  };
  settings.BusyTimeoutMs = number("BUSY_TIMEOUT", kDefaultBusyTimeoutMs);
  settings.ConnectTimeoutSec = number("CONNECT_TIMEOUT", kDefaultConnectTimeoutSec);
  settings.KeepAliveSec = number("KEEPALIVE", kDefaultKeepAliveSec);
  settings.StatementTimeoutSec = number("STATEMENT_TIMEOUT", kDefaultStatementTimeoutSec);
  settings.Synchronous = SynchronousOf(Env(pStPrefix, "SYNCHRONOUS"));
  settings.Source = "variables de entorno " + std::string(pStPrefix) + "*";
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
  const std::optional<std::vector<std::string>> found = ConnInfoPasswords(ConnInfo);
  std::vector<std::string> secrets = found.value_or(std::vector<std::string>());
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
  if (!found)
    text = MaskFragments(text, std::string_view(ConnInfo).substr(UriPrefixLength(ConnInfo)));
  return text;
}

bool ConnInfoHoldsPassword(std::string_view pStConnInfo) {
  if (ContainsText(pStConnInfo, "password")) return true;
  // A URI parameter's name may be percent-encoded: libpq reads it decoded.
  if (const auto found = ConnInfoPasswords(pStConnInfo); found && !found->empty()) return true;
  const std::size_t scheme = pStConnInfo.find("://");
  if (scheme == std::string_view::npos) return false;
  const std::string_view rest = pStConnInfo.substr(scheme + 3);
  const std::size_t at = rest.find('@');
  return at != std::string_view::npos && rest.substr(0, at).find(':') != std::string_view::npos;
}

}  // namespace velora

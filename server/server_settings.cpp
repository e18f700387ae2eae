#include <arpa/inet.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/ini_file.h>
#include <velora/platform/text.h>
#include <velora/server/connection_pool.h>
#include <velora/server/server_settings.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>

namespace velora {

namespace {

// One layer of settings: the raw text of a key of a section, or nothing when the layer does
// not set it; and how to name that key in a message.
struct TLayer {
  std::function<std::optional<std::string>(std::string_view pStSection, std::string_view pStKey)>
      Read;
  std::function<std::string(std::string_view pStSection, std::string_view pStKey)> Name;
};

// "StatementTimeout" -> "STATEMENT_TIMEOUT", "MaxFailedSignInsPerUser" ->
// "MAX_FAILED_SIGN_INS_PER_USER", "KeepAlive" -> "KEEPALIVE" (the database's spelling).
std::string EnvironmentKey(std::string_view pStKey) {
  if (pStKey == "KeepAlive") return "KEEPALIVE";
  std::string name;
  for (std::size_t i = 0; i < pStKey.size(); ++i) {
    const char ch = pStKey[i];
    if (i > 0 && ch >= 'A' && ch <= 'Z' && !(pStKey[i - 1] >= 'A' && pStKey[i - 1] <= 'Z'))
      name += '_';
    name += static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
  }
  return name;
}

std::string EnvironmentName(std::string_view pStSection, std::string_view pStKey) {
  const std::string prefix = pStSection == "Database" ? "VELORA_DB_"
                             : pStSection == "Listen" ? "VELORA_LISTEN_"
                                                      : "VELORA_SERVER_";
  return prefix + EnvironmentKey(pStKey);
}

TLayer EnvironmentLayer() {
  return {[](std::string_view pStSection, std::string_view pStKey) -> std::optional<std::string> {
            const char* value = std::getenv(EnvironmentName(pStSection, pStKey).c_str());
            if (value == nullptr || *value == '\0') return std::nullopt;
            return std::string(value);
          },
          [](std::string_view pStSection, std::string_view pStKey) {
            return EnvironmentName(pStSection, pStKey);
          }};
}

TLayer IniLayer(const std::filesystem::path& pPath) {
  auto ini = std::make_shared<TIniFile>(pPath);
  const std::string file = pPath.string();
  return {[ini](std::string_view pStSection,
                std::string_view pStKey) -> std::optional<std::string> {
            std::string value = Trim(ini->ReadString(pStSection, pStKey, ""));
            if (value.empty()) return std::nullopt;
            return value;
          },
          [file](std::string_view pStSection, std::string_view pStKey) {
            return "[" + std::string(pStSection) + "] " + std::string(pStKey) + " de " + file;
          }};
}

[[noreturn]] void Unreadable(const TLayer& pLayer, std::string_view pStSection,
                             std::string_view pStKey, const std::string& pStText,
                             std::string_view pStExpected) {
  throw Exception("Valor inválido en " + pLayer.Name(pStSection, pStKey) + ": '" + pStText +
                  "' (se espera " + std::string(pStExpected) + ")");
}

// Applies one layer's keys over the settings so far.
class TApply {
 public:
  TApply(const TLayer& pLayer, std::string_view pStSection)
      : FLayer(pLayer), FSection(pStSection) {}

  template <typename TInt>
  void Whole(std::string_view pStKey, TInt& pValue, long long pInMin = 0,
             long long pInMax = 2147483647) {
    const std::optional<std::string> text = FLayer.Read(FSection, pStKey);
    if (!text) return;
    const bool digits = text->size() <= 12 && text->find_first_not_of("0123456789") == std::string::npos;
    const long long value = digits ? std::stoll(*text) : -1;
    if (!digits || value < pInMin || value > pInMax)
      Unreadable(FLayer, FSection, pStKey, *text,
                 "un número entero de " + std::to_string(pInMin) + " a " + std::to_string(pInMax));
    pValue = static_cast<TInt>(value);
  }
  void Seconds(std::string_view pStKey, std::chrono::seconds& pValue, long long pInMin = 0) {
    long long seconds = pValue.count();
    Whole(pStKey, seconds, pInMin, 86400 * 366);
    pValue = std::chrono::seconds(seconds);
  }
  void Text(std::string_view pStKey, std::string& pValue) {
    if (std::optional<std::string> text = FLayer.Read(FSection, pStKey)) pValue = *text;
  }
  // The key names a file of lines: blank lines and '#' lines skipped.
  void Lines(std::string_view pStKey, std::vector<std::string>& pValue) {
    const std::optional<std::string> path = FLayer.Read(FSection, pStKey);
    if (!path) return;
    std::ifstream file(*path);
    if (!file) Unreadable(FLayer, FSection, pStKey, *path, "un archivo que se pueda leer");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
      std::string text = Trim(line);
      if (!text.empty() && text[0] != '#') lines.push_back(std::move(text));
    }
    pValue = std::move(lines);
  }
  void Flag(std::string_view pStKey, bool& pValue) {
    const std::optional<std::string> text = FLayer.Read(FSection, pStKey);
    if (!text) return;
    if (*text == "1" || SameText(*text, "true") || SameText(*text, "si") ||
        SameText(*text, "sí")) {
      pValue = true;
    } else if (*text == "0" || SameText(*text, "false") || SameText(*text, "no")) {
      pValue = false;
    } else {
      Unreadable(FLayer, FSection, pStKey, *text, "1 o 0");
    }
  }
  void Synchronous(std::string_view pStKey, TSqliteSynchronous& pValue) {
    const std::optional<std::string> text = FLayer.Read(FSection, pStKey);
    if (!text) return;
    static constexpr std::pair<const char*, TSqliteSynchronous> kNames[] = {
        {"OFF", TSqliteSynchronous::Off},   {"0", TSqliteSynchronous::Off},
        {"NORMAL", TSqliteSynchronous::Normal}, {"1", TSqliteSynchronous::Normal},
        {"FULL", TSqliteSynchronous::Full}, {"2", TSqliteSynchronous::Full},
        {"EXTRA", TSqliteSynchronous::Extra}, {"3", TSqliteSynchronous::Extra}};
    for (const auto& [name, value] : kNames) {
      if (SameText(*text, name)) {
        pValue = value;
        return;
      }
    }
    Unreadable(FLayer, FSection, pStKey, *text, "OFF, NORMAL, FULL o EXTRA");
  }
  void Address(std::string_view pStKey, THttpDaemonSettings& pHttp) {
    const std::optional<std::string> text = FLayer.Read(FSection, pStKey);
    if (!text) return;
    if (!ParseListenAddress(*text, pHttp))
      Unreadable(FLayer, FSection, pStKey, *text, "HOST:PUERTO o [IPV6]:PUERTO");
  }

 private:
  const TLayer& FLayer;
  std::string_view FSection;
};

void ApplyLayer(TServerSettings& pSettings, const TLayer& pLayer) {
  TDatabaseSettings& db = pSettings.Database;
  TApply database(pLayer, "Database");
  database.Text("Driver", db.DriverName);
  database.Text("Database", db.Database);
  database.Text("Server", db.Server);
  database.Text("User", db.UserName);
  database.Text("ConnInfo", db.ConnInfo);
  database.Whole("BusyTimeout", db.BusyTimeoutMs);
  database.Whole("ConnectTimeout", db.ConnectTimeoutSec);
  database.Whole("KeepAlive", db.KeepAliveSec, 0, 32767);
  database.Whole("StatementTimeout", db.StatementTimeoutSec);
  database.Synchronous("Synchronous", db.Synchronous);

  TApply server(pLayer, "Server");
  server.Whole("StatementTimeout", pSettings.StatementTimeoutMs);
  server.Whole("MaxRows", pSettings.MaxRows);
  server.Whole("RunFetchRows", pSettings.RunFetchRows, 1, 1000000);
  server.Whole("SessionIdle", pSettings.SessionIdleSeconds);
  server.Whole("SessionLifetime", pSettings.SessionLifetimeSeconds);
  server.Whole("MaxFailedSignIns", pSettings.MaxFailedSignIns, 1);
  server.Whole("MaxFailedSignInsPerUser", pSettings.MaxFailedSignInsPerUser, 1);
  server.Whole("LockTime", pSettings.LockSeconds);
  server.Whole("RunLease", pSettings.RunLeaseSeconds, 1);
  server.Whole("RunSweep", pSettings.RunSweepSeconds, 1);
  server.Whole("MaxHashings", pSettings.MaxHashings, 1, 1024);
  server.Whole("MaxDatabaseConnections", pSettings.MaxDatabaseConnections, 1, 10000);
  server.Whole("BusyWait", pSettings.BusyWaitMs);
  server.Text("ReadOnlyRole", pSettings.ReadOnlyRole);
  // 0 would lift the bound, which no one asks for by mistake.
  server.Whole("MaxPacketBytes", pSettings.MaxPacketBytes, 1);
  // PostgreSQL's temp_file_limit is an int of kB.
  server.Whole("TempFileLimit", pSettings.TempFileLimitMb, 0, 2147483647 / 1024);
  server.Flag("CancelWhenClientGone", pSettings.CancelWhenClientGone);
  server.Lines("ClientStatements", pSettings.ClientStatements);

  THttpDaemonSettings& http = pSettings.Listen.Http;
  TApply listen(pLayer, "Listen");
  listen.Address("Address", http);
  listen.Whole("Grace", pSettings.Listen.GraceSeconds);
  listen.Whole("MaxConnections", http.MaxConnections, 1, 1000000);
  listen.Whole("MaxConnectionsPerAddress", http.MaxConnectionsPerAddress, 1, 1000000);
  listen.Whole("MaxWaitingConnections", http.MaxWaitingConnections, 1, 1000000);
  listen.Whole("MaxRequestBytes", http.MaxRequestBytes, 1, 1LL << 32);
  listen.Seconds("IdleTimeout", http.IdleTimeout);
  listen.Seconds("RequestTimeout", http.RequestTimeout, 1);
  listen.Whole("MinBodyRate", http.MinBodyBytesPerSecond, 1, 1LL << 32);
  listen.Whole("Threads", http.Threads, 0, 1024);
  listen.Text("TlsCertificate", http.TlsCertFile);
  listen.Text("TlsKey", http.TlsKeyFile);
  listen.Text("TlsClientCa", http.TlsClientCaFile);
  listen.Flag("BehindTlsProxy", pSettings.Listen.BehindTlsProxy);
}

std::string SourceOf(const TDatabaseSettings& pDatabase, const std::string& pStIni) {
  std::string source;
  if (!pStIni.empty()) source = "sección [Database] de " + pStIni;
  if (!pDatabase.DriverName.empty() || !source.empty()) {
    if (!source.empty()) source += " y ";
    source += "variables de entorno VELORA_DB_*";
  }
  return source;
}

}  // namespace

bool ParseListenAddress(std::string_view pStText, THttpDaemonSettings& pHttp) {
  const std::size_t colon = pStText.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string host(pStText.substr(0, colon));
  const std::string port(pStText.substr(colon + 1));
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    return false;
  }
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const int value = std::stoi(port);
  if (value > 65535) return false;
  pHttp.Host = host;
  pHttp.Port = static_cast<uint16_t>(value);
  return true;
}

bool IsLoopbackHost(std::string_view pStHost) {
  if (SameText(pStHost, "localhost")) return true;
  const std::string host(pStHost);
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

int TServerSettings::DefaultDatabaseConnections() noexcept {
  return static_cast<int>(DefaultPoolSize());
}

TServerSettings TServerSettings::FromIni(const std::filesystem::path& pPath) {
  TServerSettings settings;
  ApplyLayer(settings, IniLayer(pPath));
  ApplyLayer(settings, EnvironmentLayer());
  if (const char* password = std::getenv("VELORA_DB_PASSWORD"))
    settings.Database.Password = password;
  settings.Database.Source = SourceOf(settings.Database, pPath.string());
  return settings;
}

TServerSettings TServerSettings::FromEnvironment() {
  TServerSettings settings;
  ApplyLayer(settings, EnvironmentLayer());
  if (const char* password = std::getenv("VELORA_DB_PASSWORD"))
    settings.Database.Password = password;
  settings.Database.Source = SourceOf(settings.Database, "");
  return settings;
}

void TServerSettings::CheckListen() const {
  const THttpDaemonSettings& http = Listen.Http;
  if (http.TlsCertFile.empty() != http.TlsKeyFile.empty())
    throw Exception("TLS necesita el certificado y la clave (TlsCertificate y TlsKey)");
  if (!http.TlsClientCaFile.empty() && http.TlsCertFile.empty())
    throw Exception("TlsClientCa necesita también TlsCertificate y TlsKey");
  if (http.TlsCertFile.empty() && !Listen.BehindTlsProxy && !IsLoopbackHost(http.Host))
    throw Exception("sin TLS solo se escucha en una dirección local (127.0.0.1, ::1): indique "
                    "TlsCertificate y TlsKey, o BehindTlsProxy=1 si un proxy inverso de este "
                    "equipo termina TLS, para escuchar en " +
                    http.Host);
}

}  // namespace velora

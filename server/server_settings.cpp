/*
 * Builds the server's settings by laying each configuration layer over the defaults, then judges
 * whether the resulting listener may serve. Load starts from a default TServerSettings and runs
 * ApplyLayer once per layer on that same object, so the order of the layers decides which value
 * stays. Passwords, the fallback store path and the description of the database's source are
 * filled in afterwards, because they depend on the environment or on the merged result.
 * CheckListen is a separate step that Load doesn't run, and it relies on IsLoopbackHost to tell
 * local addresses from reachable ones.
 */
#include <arpa/inet.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/parse.h>
#include <velora/platform/settings_layers.h>
#include <velora/platform/suite_config.h>
#include <velora/platform/text.h>
#include <velora/server/connection_pool.h>
#include <velora/server/server_settings.h>

#include <algorithm>
#include <optional>

namespace velora {

namespace {

void ApplyLayer(TServerSettings& pSettings, const TSettingsLayer& pLayer) {
  TDatabaseSettings& db = pSettings.Database;
  TSettingsApply database(pLayer, "Database");
  database.Text("Driver", db.DriverName);
  database.Text("Database", db.Database);
  database.Text("Server", db.Server);
  database.Text("User", db.UserName);
  database.Text("ConnInfo", db.ConnInfo);
  database.Whole("BusyTimeout", db.BusyTimeoutMs);
  database.Whole("ConnectTimeout", db.ConnectTimeoutSec);
  database.Whole("KeepAlive", db.KeepAliveSec, 0, 32767);
  database.Whole("StatementTimeout", db.StatementTimeoutSec);
  database.Choice("Synchronous", db.Synchronous,
                  {{"OFF", TSqliteSynchronous::Off},
                   {"0", TSqliteSynchronous::Off},
                   {"NORMAL", TSqliteSynchronous::Normal},
                   {"1", TSqliteSynchronous::Normal},
                   {"FULL", TSqliteSynchronous::Full},
                   {"2", TSqliteSynchronous::Full},
                   {"EXTRA", TSqliteSynchronous::Extra},
                   {"3", TSqliteSynchronous::Extra}},
                  "OFF, NORMAL, FULL o EXTRA");

  TSettingsApply server(pLayer, "Server");
  server.Whole("StatementTimeout", pSettings.StatementTimeoutMs);
  server.Whole("MaxRows", pSettings.MaxRows);
  server.Whole("RunFetchRows", pSettings.RunFetchRows, 1, 1000000);
  server.Whole("SessionIdle", pSettings.SessionIdleSeconds);
  server.Whole("SessionLifetime", pSettings.SessionLifetimeSeconds);
  server.Whole("MaxFailedSignIns", pSettings.MaxFailedSignIns, 1);
  // ReserveUserAttempt adds the current attempt before comparing with this limit, so with 1 the
  // first attempt already sets the lock, and only its own success lifts it.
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
  TSettingsApply listen(pLayer, "Listen");
  // Read raw because one text fills two fields, Host and Port. A layer without the key skips the
  // parse and keeps the address of an earlier layer.
  if (const std::optional<std::string> address = listen.Raw("Address");
      address && !ParseListenAddress(*address, http))
    listen.Refuse("Address", *address, "HOST:PUERTO o [IPV6]:PUERTO");
  listen.Whole("Grace", pSettings.Listen.GraceSeconds);
  listen.Whole("MaxConnections", http.MaxConnections, 1, 1000000);
  listen.Whole("MaxConnectionsPerAddress", http.MaxConnectionsPerAddress, 1, 1000000);
  listen.Whole("MaxWaitingConnections", http.MaxWaitingConnections, 1, 1000000);
  // The upper bound is 4 GiB (4294967296). The LL matters: shifting a 32-bit int by 32 is
  // undefined.
  listen.Whole("MaxRequestBytes", http.MaxRequestBytes, 1, 1LL << 32);
  listen.Seconds("IdleTimeout", http.IdleTimeout);
  listen.Seconds("RequestTimeout", http.RequestTimeout, 1);
  listen.Whole("MinBodyRate", http.MinBodyBytesPerSecond, 1, 1LL << 32);
  listen.Whole("Threads", http.Threads, 0, 1024);
  listen.Text("TlsCertificate", http.TlsCertFile);
  listen.Text("TlsKey", http.TlsKeyFile);
  listen.Text("TlsClientCa", http.TlsClientCaFile);
  listen.Flag("BehindTlsProxy", pSettings.Listen.BehindTlsProxy);

  TBusinessSystemSettings& target = pSettings.BusinessSystem;
  TSettingsApply business(pLayer, "BusinessSystem");
  business.Choice("Target", target.Kind,
                  {{"embedded", TBusinessSystemSettings::TKind::Embedded},
                   {"http", TBusinessSystemSettings::TKind::Http}},
                  "embedded o http");
  business.Path("Database", target.Database);
  business.Text("Url", target.Url);
  business.Text("User", target.User);
  business.Milliseconds("TimeoutMs", target.Timeout);
  business.Whole("Retries", target.Retries, 1, 1000);
  business.Milliseconds("SilentMs", target.SilentDeadline);
  business.Whole("Group", target.GroupSize, 1, 1000000);

  // What the program sets for itself, never an INI file's business: the RPC client of a
  // server that forwards, and the in-process server's call log.
  if (pLayer.Kind == TSettingsLayer::TKind::Ini) return;
  TSettingsApply rpc(pLayer, "Rpc");
  ApplyRpcClientSettings(rpc, pSettings.Rpc);
  TSettingsApply inproc(pLayer, "InProc");
  inproc.Choice("Log", pSettings.InProcessCallLog, {{"off", false}, {"stderr", true}},
                "off o stderr");
}

// Names the places the database settings may have come from, not which of them set a value: the
// environment is listed as soon as there is an INI file or a driver name. With the file a.ini and
// some options the text is "sección [Database] de a.ini y variables de entorno VELORA_DB_* y
// opciones".
std::string SourceOf(const TDatabaseSettings& pDatabase, const TSettingsSources& pSources) {
  std::string source;
  if (!pSources.IniFile.empty()) source = "sección [Database] de " + pSources.IniFile.string();
  if (!pDatabase.DriverName.empty() || !source.empty()) {
    if (!source.empty()) source += " y ";
    source += "variables de entorno VELORA_DB_*";
  }
  if (!pSources.Options.empty()) source += " y opciones";
  return source;
}

}  // namespace

bool ParseListenAddress(std::string_view pStText, THttpDaemonSettings& pHttp) {
  // The last colon separates the port, so the colons inside an IPv6 address stay with the host:
  // "[::1]:8711" splits into "[::1]" and "8711". Refusing a colon at position 0 also guarantees
  // that host.front() below has a character to read.
  const std::size_t colon = pStText.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string host(pStText.substr(0, colon));
  const std::string port(pStText.substr(colon + 1));
  if (host.front() == '[') {
    // Fewer than three characters means nothing between the brackets. "[::1]" without a port fails
    // here too, since its last colon leaves only "[:" as host.
    if (host.size() < 3 || host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    // An IPv6 address without brackets is ambiguous: "::1:8711" could be all address.
    return false;
  }
  // The limit of 65535 keeps the later cast to uint16_t from losing digits.
  const std::optional<int64_t> value = TryWholeNumber(port, 65535);
  if (!value) return false;
  // Host and Port are written only once both parts have passed, which is what leaves pHttp
  // unchanged on false.
  pHttp.Host = host;
  pHttp.Port = static_cast<uint16_t>(*value);
  return true;
}

// Judges the text alone and resolves no names, so a host name other than "localhost" counts as not
// local even if it maps to 127.0.0.1.
bool IsLoopbackHost(std::string_view pStHost) {
  if (SameText(pStHost, "localhost")) return true;
  // inet_pton needs a terminated string, which a string_view doesn't promise.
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

TServerSettings TServerSettings::Load(const TSettingsSources& pSources) {
  TServerSettings settings;
  for (const TSettingsLayer& layer : SettingsLayers(pSources)) ApplyLayer(settings, layer);
  // Secrets come from the environment only: an INI file or a command line is seen by others.
  if (auto password = pSources.Environment.Get("VELORA_DB_PASSWORD"))
    settings.Database.Password = *password;
  if (auto password = pSources.Environment.Get("VELORA_BS_PASSWORD"))
    settings.BusinessSystem.Password = *password;
  // Runs after the layers so that a path given in any of them wins over this default.
  if (settings.BusinessSystem.Database.empty()) {
    settings.BusinessSystem.Database = SuiteRoot(pSources.Environment) / "Datos" / "negocio.db";
  }
  // Has to follow the layers, because SourceOf looks at the merged driver name.
  settings.Database.Source = SourceOf(settings.Database, pSources);
  return settings;
}

void TServerSettings::CheckListen() const {
  const THttpDaemonSettings& http = Listen.Http;
  // Differs when exactly one of the two files is given. Past this check, an empty TlsCertFile
  // means that there is no key either, so the checks below test the certificate alone.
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

#pragma once
// The reference server's settings: the suite database (the same keys as the library
// connection's, see data/database_settings.h), the server's own limits and its listener.
//
// Layers, the later winning key by key (platform/settings_layers.h): the defaults, the INI file
// (vnmpidun-server --config FILE, or VELORA_SERVER_CONFIG for the in-process server), the
// environment, then the program's options. INI sections and their environment prefixes:
// [Database] VELORA_DB_*, [Server] VELORA_SERVER_*, [Listen] VELORA_LISTEN_*,
// [BusinessSystem] VELORA_BS_* (the key "MaxRows" is VELORA_SERVER_MAX_ROWS, "TimeoutMs" is
// VELORA_BS_TIMEOUT_MS). The RPC client's VELORA_RPC_* (remote_app_server.h) and the
// in-process server's VELORA_INPROC_LOG come from the environment and options only. A value
// that cannot be read raises Exception naming its key, where it came from and the form it
// takes: a server never starts on a silent default.
// [Server]:
//   StatementTimeout  ms a client statement may run                     default 30000
//   MaxRows           rows a client statement may answer                default 100000
//                     (not a run's selection, which is read a part at a time)
//   RunFetchRows      rows of a run's selection read at a time, the bound of what a run
//                     holds of it                                       default 1000
//   SessionIdle       seconds a session lives without a call            default 1800
//   SessionLifetime   seconds a session lives at most                   default 43200
//   MaxFailedSignIns  failed sign-ins in a row of one user from one address that lock that
//                     user at that address                              default 5
//   MaxFailedSignInsPerUser  failed sign-ins in a row of one user from anywhere that lock the
//                     user everywhere                                   default 50
//   LockTime          seconds a lock lasts                              default 900
//   MaxHashings       password checks (Argon2id, 64 MiB each) at once   default 4
//   MaxDatabaseConnections  connections of each of the server's two pools (its own statements,
//                     the client statements)                            default 2 per core, 4..64
//   BusyWait          ms a call waits for a database connection or a password check before
//                     it is refused "servidor ocupado"                  default 10000
//   RunLease          seconds a run's lease lasts from its last checkpoint  default 120
//   RunSweep          seconds between the checks that fail lapsed runs  default 30
//                     (a run whose server died stays "running" at most RunLease + RunSweep)
//   ReadOnlyRole      PostgreSQL role the client statements run as (SET LOCAL ROLE); empty:
//                     the connection's own role, which should then be a read-only one
//   MaxPacketBytes    bytes an answer's data packet may take (more: refused)  default 64 MiB;
//                     also the longest value a SQLite read-only connection makes
//   TempFileLimit     MiB of temporary files a client statement may write on
//                     PostgreSQL (temp_file_limit; 0 no limit)                 default 1024
//   CancelWhenClientGone  1: a run whose client closes its connection during procesar (the
//                     program killed, the network gone) is cancelled after its current record;
//                     0: it goes on to the end, and its user may come back to its progress
//                                                                       default 0
//   ClientStatements  a file of further client statements a site accepts, one a line
//                     (fixed texts with ':NAME' parameters; blank lines and '#' lines
//                     skipped); a file that cannot be read raises Exception naming it
// [Listen]: see TListenSettings.
// [BusinessSystem]: Target, Database, Url, User, TimeoutMs, Retries, SilentMs; see
//                     TBusinessSystemSettings (the password only from VELORA_BS_PASSWORD).
// VELORA_INPROC_LOG   the in-process server's call log: "off", or "stderr" (the default)

#include <velora/data/database_settings.h>
#include <velora/framework/rpc/remote_app_server.h>
#include <velora/platform/api.h>
#include <velora/platform/settings_layers.h>
#include <velora/integration/business_system.h>
#include <velora/protocol/http_daemon_settings.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velora {

// [Listen]:
//   Address           HOST:PORT or [IPV6]:PORT                          default 127.0.0.1:8711
//   Grace             seconds running calls get to end on SIGTERM       default 30
//   MaxConnections, MaxConnectionsPerAddress, MaxWaitingConnections, MaxRequestBytes,
//   IdleTimeout (s), RequestTimeout (s), MinBodyRate (bytes/s), Threads: THttpDaemonSettings
//   TlsCertificate, TlsKey  PEM files: the server speaks https itself
//   TlsClientCa       PEM file: only clients with a certificate it signed are served
//   BehindTlsProxy    1: a reverse proxy on this host terminates TLS, so a plain listener on
//                     an address other than loopback is allowed        default 0
struct VELORA_API TListenSettings {
  TListenSettings() { Http.Port = 8711; }
  THttpDaemonSettings Http;
  int GraceSeconds = 30;
  bool BehindTlsProxy = false;
};

struct VELORA_API TServerSettings {
  TDatabaseSettings Database;
  int StatementTimeoutMs = 30000;
  int MaxRows = 100000;
  int RunFetchRows = 1000;
  int SessionIdleSeconds = 1800;
  int SessionLifetimeSeconds = 43200;
  int MaxFailedSignIns = 5;
  int MaxFailedSignInsPerUser = 50;
  int LockSeconds = 900;
  int MaxHashings = 4;
  int MaxDatabaseConnections = DefaultDatabaseConnections();
  int BusyWaitMs = 10000;
  int RunLeaseSeconds = 120;
  int RunSweepSeconds = 30;
  std::string ReadOnlyRole;
  int MaxPacketBytes = 64 * 1024 * 1024;
  int TempFileLimitMb = 1024;
  bool CancelWhenClientGone = false;
  std::vector<std::string> ClientStatements;
  TListenSettings Listen;
  TBusinessSystemSettings BusinessSystem;
  TRpcClientSettings Rpc;
  bool InProcessCallLog = true;

  // Two per core, at least 4 and at most 64.
  static int DefaultDatabaseConnections() noexcept;

  // The defaults, then the sources' INI file, environment and options, every value checked.
  // The database password comes only from VELORA_DB_PASSWORD (or the libpq password file), the
  // business system's from VELORA_BS_PASSWORD; the embedded store's default is
  // $VELORA_ROOT/Datos/negocio.db of the sources' environment.
  static TServerSettings Load(const TSettingsSources& pSources);

  // The listener may serve: TLS files both given or both absent; a plain listener only on a
  // loopback address unless BehindTlsProxy. Raises Exception saying what to set.
  void CheckListen() const;
};

// "HOST:PORT" or "[IPV6]:PORT" into pHttp's Host and Port; false (pHttp unchanged) for
// another text.
VELORA_API bool ParseListenAddress(std::string_view pStText, THttpDaemonSettings& pHttp);
// "127.0.0.1", "::1", "localhost" and the rest of 127.0.0.0/8: the addresses only this host
// reaches.
VELORA_API bool IsLoopbackHost(std::string_view pStHost);

}  // namespace velora

#pragma once
// The reference server's settings: the suite database (the same keys as the library
// connection's, see data/database_settings.h) and the server's own limits.
//
// INI file (vnmpidun-server --config FILE): section [Database] with the database keys, section
// [Server] with the keys below. Environment: VELORA_DB_* for the database, VELORA_SERVER_* for
// the limits (VELORA_SERVER_STATEMENT_TIMEOUT, ...). A value that is not a whole number of 0 or
// more keeps the default.
//   StatementTimeout  ms a client statement may run                     default 30000
//   MaxRows           rows a client statement may answer                default 100000
//   SessionIdle       seconds a session lives without a call            default 1800
//   SessionLifetime   seconds a session lives at most                   default 43200
//   MaxFailedSignIns  failed sign-ins in a row that lock the user       default 5
//   LockTime          seconds a locked user stays locked                default 900
//   RunLease          seconds a run's lease lasts from its last checkpoint  default 120
//   RunSweep          seconds between the checks that fail lapsed runs  default 30
//                     (a run whose server died stays "running" at most RunLease + RunSweep)
//   ReadOnlyRole      PostgreSQL role the client statements run as (SET LOCAL ROLE); empty:
//                     the connection's own role, which should then be a read-only one
//   MaxPacketBytes    bytes an answer's data packet may take (more: refused)  default 64 MiB;
//                     also the longest value a SQLite read-only connection makes
//   TempFileLimit     MiB of temporary files a client statement may write on
//                     PostgreSQL (temp_file_limit; 0 no limit)                 default 1024
//   ClientStatements  a file of further client statements a site accepts, one a line
//                     (fixed texts with ':NAME' parameters; blank lines and '#' lines
//                     skipped); a file that cannot be read raises Exception naming it

#include <velora/data/database_settings.h>
#include <velora/platform/api.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velora {

struct VELORA_API TServerSettings {
  TDatabaseSettings Database;
  int StatementTimeoutMs = 30000;
  int MaxRows = 100000;
  int SessionIdleSeconds = 1800;
  int SessionLifetimeSeconds = 43200;
  int MaxFailedSignIns = 5;
  int LockSeconds = 900;
  int RunLeaseSeconds = 120;
  int RunSweepSeconds = 30;
  std::string ReadOnlyRole;
  int MaxPacketBytes = 64 * 1024 * 1024;
  int TempFileLimitMb = 1024;
  std::vector<std::string> ClientStatements;

  // Sections [Database] and [Server] of an INI file; keys it lacks keep their defaults. The
  // database password comes only from VELORA_DB_PASSWORD (or the libpq password file).
  static TServerSettings FromIni(const std::filesystem::path& pPath);
  static TServerSettings FromEnvironment();
};

}  // namespace velora

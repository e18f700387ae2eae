#pragma once
// Where and as whom a connection connects. These are installation settings: nothing is built
// in, and the password never appears in a log, a message or Describe().
//
// Keys (INI section chosen by the caller; environment variables):
//   Driver    VELORA_DB_DRIVER    "SQLITE", "PG", or a registered driver ("MSSQL", "ORA")
//   Database  VELORA_DB_DATABASE  SQLite file (or ":memory:"); PostgreSQL database name
//   Server    VELORA_DB_SERVER    host, or host:port
//   User      VELORA_DB_USER
//   ConnInfo  VELORA_DB_CONNINFO  PostgreSQL: a libpq conninfo; the keys above override its parts
//   BusyTimeout VELORA_DB_BUSY_TIMEOUT  SQLite: milliseconds a statement waits for another
//             connection's lock before it fails (default 10000; a text that is no whole number
//             of 0 or more keeps the default)
//   ConnectTimeout   VELORA_DB_CONNECT_TIMEOUT    PostgreSQL: seconds a connect may take
//             (default 10)
//   KeepAlive        VELORA_DB_KEEPALIVE          PostgreSQL: seconds a silent connection waits
//             before TCP keepalive probes start (default 30, at most 32767; probes every third of
//             it, 3 unanswered ones end the connection, as does data unacknowledged that long)
//   StatementTimeout VELORA_DB_STATEMENT_TIMEOUT  PostgreSQL: seconds a statement may run; the
//             server cancels it then (or after some 24 days, its longest), and a server that does
//             not answer at all within it plus kReplyGraceSec turns into an error that closes the
//             connection (default 300)
//             For these three, 0 means no limit; a text that is no whole number of 0 or more keeps
//             the default. They replace connect_timeout, keepalives* and tcp_user_timeout of
//             ConnInfo.
//   Synchronous VELORA_DB_SYNCHRONOUS  SQLite: how far a commit waits for the disk, OFF, NORMAL,
//             FULL (default) or EXTRA in any case, or 0 to 3; another text keeps the default.
//             See TSqliteSynchronous.
//             VELORA_DB_PASSWORD  only from the environment; an INI file holds no password.
// PostgreSQL also finds passwords the libpq way (PGPASSFILE, ~/.pgpass), the preferred form.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <velora/platform/api.h>

namespace velora {

class TEnvironment;

// SQLite's PRAGMA synchronous in its WAL journal mode. Full: a commit returns once the log is
// on disk, so a committed transaction survives a power cut. Normal: a commit does not wait for
// the disk (the log is synced at checkpoints); the database stays consistent, and a crash of
// the process loses nothing, but a power cut or system crash may undo the last commits. Off:
// never syncs. Extra: as Full, and also syncs the folder.
enum class TSqliteSynchronous { Off, Normal, Full, Extra };

struct VELORA_API TDatabaseSettings {
  std::string DriverName;
  std::string Database;
  std::string Server;
  std::string UserName;
  std::string Password;
  std::string ConnInfo;
  int BusyTimeoutMs = kDefaultBusyTimeoutMs;
  int ConnectTimeoutSec = kDefaultConnectTimeoutSec;
  int KeepAliveSec = kDefaultKeepAliveSec;
  int StatementTimeoutSec = kDefaultStatementTimeoutSec;
  TSqliteSynchronous Synchronous = kDefaultSynchronous;
  // SQLite: create the file when it does not exist (off: open an existing file only).
  bool CreateDatabase = true;
  // Where these settings were read, for the messages of a failed connect ("" when set by code).
  std::string Source;
  // Set by code, not by a setting (the application server's runner of client statements):
  // SQLite only. ReadOnly opens the file read-only under an authorizer that lets statements
  // read and nothing else, and not the HiddenTables (names without regard to case);
  // InterruptAfterMs interrupts a statement still running after that many milliseconds (0:
  // never). PostgreSQL callers bound their transactions themselves (SET TRANSACTION READ ONLY,
  // SET LOCAL statement_timeout). A read-only connection also has fts3_tokenizer's pointer
  // form off, and MaxResultBytes (when above 0) bounds every text, blob and row it makes and
  // the values a statement answers in all (more: the statement fails).
  bool ReadOnly = false;
  int InterruptAfterMs = 0;
  int MaxResultBytes = 0;
  std::vector<std::string> HiddenTables;

  static constexpr int kDefaultBusyTimeoutMs = 10000;
  static constexpr int kDefaultConnectTimeoutSec = 10;
  static constexpr int kDefaultKeepAliveSec = 30;
  static constexpr int kDefaultStatementTimeoutSec = 300;
  static constexpr TSqliteSynchronous kDefaultSynchronous = TSqliteSynchronous::Full;
  // What a server gets beyond the statement timeout to deliver its answer (the cancellation
  // included) before the client gives up on it.
  static constexpr int kReplyGraceSec = 3;

  // From a section of an INI file; missing keys stay empty. Source names the section and file.
  static TDatabaseSettings FromIni(const std::filesystem::path& pPath, std::string_view pStSection);
  // From a program's environment variables above, each with the given prefix ("VELORA_DB_").
  // Source names them.
  static TDatabaseSettings FromEnvironment(const TEnvironment& pEnvironment,
                                           std::string_view pStPrefix = "VELORA_DB_");

  // "driver=PG server=db1 database=velora user=app" - everything but the password, for messages.
  std::string Describe() const;
  // The text with every occurrence of the password replaced by "****": the Password setting
  // and every password written inside ConnInfo in a form libpq accepts (keyword "password=",
  // URI user-info "postgresql://user:pw@host", URI query "?password=pw"), as written and
  // percent-decoded, repeated keys included; a user-info runs to the last '@', so a password
  // holding an unencoded '@' is hidden whole. A ConnInfo that libpq could not read leaves
  // nothing of it after the scheme: every run of 4 or more of its bytes is hidden.
  std::string Scrub(std::string_view pStText) const;
};

// Whether a connection text carries a password, as a keyword or in the user part of a URI
// (command lines refuse such texts: a password there is seen by every user of the machine).
VELORA_API bool ConnInfoHoldsPassword(std::string_view pStConnInfo);

}  // namespace velora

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
//             VELORA_DB_PASSWORD  only from the environment; an INI file holds no password.
// PostgreSQL also finds passwords the libpq way (PGPASSFILE, ~/.pgpass), the preferred form.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velora {

struct TDatabaseSettings {
  std::string DriverName;
  std::string Database;
  std::string Server;
  std::string UserName;
  std::string Password;
  std::string ConnInfo;
  int BusyTimeoutMs = kDefaultBusyTimeoutMs;
  // Set by code, not by a setting (the application server's runner of client statements):
  // SQLite only. ReadOnly opens the file read-only under an authorizer that lets statements
  // read and nothing else, and not the HiddenTables (names without regard to case);
  // InterruptAfterMs interrupts a statement still running after that many milliseconds (0:
  // never). PostgreSQL callers bound their transactions themselves (SET TRANSACTION READ ONLY,
  // SET LOCAL statement_timeout).
  bool ReadOnly = false;
  int InterruptAfterMs = 0;
  std::vector<std::string> HiddenTables;

  static constexpr int kDefaultBusyTimeoutMs = 10000;

  // From a section of an INI file; missing keys stay empty.
  static TDatabaseSettings FromIni(const std::filesystem::path& pPath, std::string_view pStSection);
  // From the environment variables above, each with the given prefix ("VELORA_DB_").
  static TDatabaseSettings FromEnvironment(std::string_view pStPrefix = "VELORA_DB_");

  // "driver=PG server=db1 database=velora user=app" - everything but the password, for messages.
  std::string Describe() const;
  // The text with every occurrence of the password replaced by "****": the Password setting
  // and a password written inside ConnInfo ("password=..." or "postgresql://user:pw@host").
  std::string Scrub(std::string_view pStText) const;
};

}  // namespace velora

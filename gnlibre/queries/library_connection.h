#pragma once
// DBGnLibre, the library's own database connection: its installation settings, its data-type
// rules and what it sends to the server after every connect; and the configured SQL Server
// version of the suite's configuration file.

#include <cstdint>
#include <vector>

#include <velora/data/database_settings.h>
#include <velora/data/sdatabase.h>
#include <velora/platform/settings_layers.h>

namespace velora::queries {

// Where DBGnLibre connects, from the installation: the program's environment variables
// VELORA_DB_* (database_settings.h) when VELORA_DB_DRIVER is set, else the section "DBGNLIBRE"
// of the suite's configuration file (Textos.ini under the environment's VELORA_ROOT) (no password there: it comes from the environment or, for
// PostgreSQL, the libpq password file). Nothing is built in but the embedded default: with no
// driver set anywhere, SQLite; and SQLite without a database is the suite's file
// SuiteDatabaseFile() ($VELORA_ROOT/Datos/velora.db, which velora-demodb --default creates).
// A SQLite file is opened, never created: a missing one is an error naming it. Source names
// the environment variables and the file read, for the messages of a failed connect.
TDatabaseSettings LibraryConnectionSettings(const TEnvironment& pEnvironment);

// The data-type rules of DBGnLibre: packed decimals as double, date-time stamps as date-time,
// wide texts as plain texts.
std::vector<TDataTypeMapRule> LibraryMapRules();

// Sets up pDBGnLibre as the library connection: name "DBGnLibre", the installation settings
// of the program's environment (CurrentConnectionSettings),
// no login prompt, LibraryMapRules, DBGnLibreAfterConnect, STransac off, SIsolationLevel 0.
// It does not connect.
void ConfigureDBGnLibre(SDatabase& pDBGnLibre);

// After-connect work by the driver name, in upper case: "MSSQL" runs "SET NOCOUNT OFF" and
// "SET DATEFORMAT dmy", "ORA" runs "ALTER SESSION SET NLS_DATE_FORMAT = 'DD/MM/YYYY'"; any
// other driver gets nothing. A failing statement propagates to what caused the connect.
void DBGnLibreAfterConnect(SDatabase& pDatabase);

// Section "VERSION", key "MSSQL" of the suite's configuration file, read on every call; 65
// when the file, section or key is missing or the value is no integer.
int16_t VersionMSSQL();

}  // namespace velora::queries

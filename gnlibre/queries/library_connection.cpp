/*
 * Decides where the library's connection points and prepares the connection object without opening
 * it. ConfigureDBGnLibre takes settings from LibraryConnectionSettings, which uses either the
 * environment or the ini file and then fills gaps with the SQLite default. DBGnLibreAfterConnect
 * is registered as a hook and sets up the session once connected. VersionMSSQL is independent and
 * reads its own key.
 */
#include <velora/gnlibre/queries/library_connection.h>

#include <filesystem>

#include <velora/data/sql_dialect.h>
#include <velora/framework/connection_settings.h>
#include <velora/platform/files.h>
#include <velora/platform/ini_file.h>
#include <velora/platform/parse.h>
#include <velora/platform/suite_config.h>
#include <velora/platform/text.h>

namespace velora::queries {

namespace {

constexpr int16_t kDefaultVersionMSSQL = 65;

}  // namespace

TDatabaseSettings LibraryConnectionSettings(const TEnvironment& pEnvironment) {
  // The driver variable alone picks the source; the two are not merged, so the ini section is not
  // read when it is set.
  const bool fromEnvironment = pEnvironment.Get("VELORA_DB_DRIVER").has_value();
  const std::filesystem::path root = SuiteRoot(pEnvironment);
  const std::filesystem::path ini = ResolvePathNoCase(root / "Version" / "Textos.ini");
  TDatabaseSettings settings = fromEnvironment
                                   ? TDatabaseSettings::FromEnvironment(pEnvironment, "VELORA_DB_")
                                   : TDatabaseSettings::FromIni(ini, "DBGNLIBRE");
  if (!fromEnvironment) {
    settings.Source = "la variable de entorno VELORA_DB_DRIVER (sin valor) y la " +
                      settings.Source + " (claves Driver y Database)";
  }
  // The embedded default: SQLite on the suite's own database file.
  if (Trim(settings.DriverName).empty()) settings.DriverName = "SQLITE";
  // Must follow the driver default, so that an installation with neither driver nor database ends
  // up on the suite's file. A database that was given is kept.
  if (DialectOf(settings.DriverName) == TSqlDialect::Sqlite && Trim(settings.Database).empty()) {
    settings.Database = ResolvePathNoCase(root / "Datos" / "velora.db").string();
    settings.Source += "; la base SQLite por omisión se crea con velora-demodb --default";
  }
  // The suite's database must be there already: a new empty file would only fail later.
  settings.CreateDatabase = false;
  return settings;
}

std::vector<TDataTypeMapRule> LibraryMapRules() {
  return {
      {ftBCD, ftFloat}, {ftFMTBcd, ftFloat}, {ftTimeStamp, ftDateTime}, {ftWideString, ftString}};
}

void ConfigureDBGnLibre(SDatabase& pDBGnLibre) {
  pDBGnLibre.SetName("DBGnLibre");
  pDBGnLibre.SetSettings(LibraryConnectionSettings(CurrentConnectionSettings().Sources.Environment));
  pDBGnLibre.SetLoginPrompt(false);
  pDBGnLibre.SetMapRules(LibraryMapRules());
  // Installed before any connect, since the session options it sends belong to a session and a new
  // one starts without them.
  pDBGnLibre.SetAfterConnect(&DBGnLibreAfterConnect);
  pDBGnLibre.SetSTransac(false);
  pDBGnLibre.SetSIsolationLevel(0);
}

void DBGnLibreAfterConnect(SDatabase& pDatabase) {
  switch (DialectOf(pDatabase.DriverName())) {
    case TSqlDialect::SqlServer:
      pDatabase.ExecSQL("SET NOCOUNT OFF");
      // Makes the server read '03/04/2024' as 3 April rather than 4 March.
      pDatabase.ExecSQL("SET DATEFORMAT dmy");
      break;
    case TSqlDialect::Oracle:
      pDatabase.ExecSQL("ALTER SESSION SET NLS_DATE_FORMAT = 'DD/MM/YYYY'");
      break;
    case TSqlDialect::Sqlite:
    case TSqlDialect::Postgres:
    case TSqlDialect::Other: break;
  }
}

int16_t VersionMSSQL() {
  const std::string text = TIniFile(SuiteConfigFile()).ReadString("VERSION", "MSSQL", "65");
  // The text default covers a missing key, and this fallback covers a value that is present but no
  // integer, such as "abc".
  return static_cast<int16_t>(TryStrToInt(text).value_or(kDefaultVersionMSSQL));
}

}  // namespace velora::queries

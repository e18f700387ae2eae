/*
 * Maps a driver name to its dialect by comparing it, ignoring case, with four known names; an
 * empty or unknown name gives Other.
 */
#include <velora/data/sql_dialect.h>
#include <velora/platform/text.h>

namespace velora {

TSqlDialect DialectOf(std::string_view pStDriverName) noexcept {
  if (SameText(pStDriverName, "MSSQL")) return TSqlDialect::SqlServer;
  if (SameText(pStDriverName, "ORA")) return TSqlDialect::Oracle;
  if (SameText(pStDriverName, "SQLITE")) return TSqlDialect::Sqlite;
  if (SameText(pStDriverName, "PG")) return TSqlDialect::Postgres;
  return TSqlDialect::Other;
}

}  // namespace velora

#pragma once
// The SQL dialect a connection's driver name selects. The suite names its servers "MSSQL" (SQL
// Server) and "ORA" (Oracle); the drivers of this system are "SQLITE" and "PG". Names are
// matched without regard to case, as the driver registry matches them:
//   DialectOf("mssql") -> TSqlDialect::SqlServer; DialectOf("ODBC") -> TSqlDialect::Other

#include <velora/platform/api.h>

#include <string_view>

namespace velora {

enum class TSqlDialect { Other, SqlServer, Oracle, Sqlite, Postgres };

// Every statement text that depends on the server is chosen by this one answer.
VELORA_API TSqlDialect DialectOf(std::string_view pStDriverName) noexcept;

}  // namespace velora

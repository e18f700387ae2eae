#include <gtest/gtest.h>
#include <velora/data/sql_dialect.h>

namespace velora {
namespace {

TEST(SqlDialect, DriverNamesInAnyLetterCase) {
  const struct {
    const char* Driver;
    TSqlDialect Dialect;
  } cases[] = {
      {"MSSQL", TSqlDialect::SqlServer}, {"mssql", TSqlDialect::SqlServer},
      {"MsSql", TSqlDialect::SqlServer}, {"ORA", TSqlDialect::Oracle},
      {"ora", TSqlDialect::Oracle},      {"oRa", TSqlDialect::Oracle},
      {"SQLITE", TSqlDialect::Sqlite},   {"sqlite", TSqlDialect::Sqlite},
      {"SQLite", TSqlDialect::Sqlite},   {"PG", TSqlDialect::Postgres},
      {"pg", TSqlDialect::Postgres},     {"Pg", TSqlDialect::Postgres},
  };
  for (const auto& c : cases) EXPECT_EQ(DialectOf(c.Driver), c.Dialect) << c.Driver;
}

TEST(SqlDialect, OtherNamesHaveNoDialect) {
  for (const char* driver : {"", "ODBC", "ORACLE", "MSSQL2019", " PG", "SQLITE3", "postgres"})
    EXPECT_EQ(DialectOf(driver), TSqlDialect::Other) << '"' << driver << '"';
}

}  // namespace
}  // namespace velora

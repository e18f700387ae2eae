#pragma once
// A reference server on a fresh demo database of each backend, for the server's tests: the
// suite's tables with a small set of demo rows, the server's tables with two users, and on
// PostgreSQL a read-only role for the client statements. The log lines are kept.
//   class MyTest : public velora::testing::TServerTest {};
//   TEST_P(MyTest, Works) { const std::string token = SignInAdmin(); Host().Invoke(token, ...); }

#include <gtest/gtest.h>
#include <velora/data/schema/demo_data.h>
#include <velora/data/squery.h>
#include <velora/framework/client_statement.h>
#include <velora/server/server_host.h>
#include <velora/server/server_users.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/data/test_databases.h"
#include "tests/support/environment_settings.h"

namespace velora::testing {

inline constexpr const char* kAdminPassword = "Canario-Usuario-7f3a9";
inline constexpr const char* kOtherPassword = "otra-clave-de-prueba";
// The suite's tables and the server's, for checksums.
inline const std::vector<std::string> kAllTables = {
    "GN_EMPRE", "BI_EMPLE", "NM_CONTR", "GN_RGPRO", "GN_PROGR", "GN_LOGPR", "GN_DLOGE",
    "GN_DLOGF", "GN_CORMT", "GN_PAISE", "GN_DIVIP", "VS_USUAR", "VS_USEMP"};

// A statement as a dataset sends it: its lines, each ended by a line break.
inline std::string StatementText(std::span<const char* const> pLines) {
  std::string text;
  for (const char* line : pLines) text += std::string(line) + "\r\n";
  return text;
}
inline const std::string kEmployeeStatement = StatementText(kEmployeeStatementLines);
inline const std::string kContractStatement = StatementText(kContractStatementLines);

class TServerTest : public TDatabaseTest {
 protected:
  void SetUp() override {
    TDatabaseTest::SetUp();
    if (IsSkipped()) return;
    TDemoDataSize size;
    size.InCompanies = 2;
    size.InEmployees = 40;
    size.InDepartments = 3;
    size.InMunicipalities = 6;
    size.InLocalities = 30;
    FillDemoData(Db(), size);
    CreateServerSchema(Db());
    SQuery companies(&Db());
    companies.SQL().SetText("SELECT COD_EMPR FROM GN_EMPRE ORDER BY COD_EMPR");
    companies.Open();
    for (; !companies.Eof(); companies.Next())
      FCompanies.push_back(companies.Fields()[0].AsSmallInt());
    SaveServerUser(Db(), {"ADMIN", "A", {FCompanies[0]}}, kAdminPassword);
    SaveServerUser(Db(), {"OTRO", "U", {FCompanies[1]}}, kOtherPassword);
    FSettings.Database = TestDb().Settings();
    FSettings.MaxFailedSignIns = 3;
    FSettings.MaxFailedSignInsPerUser = 6;
    FSettings.LockSeconds = 600;
    FSettings.StatementTimeoutMs = 3000;
    FSettings.MaxRows = 1000;
    if (IsPg()) CreateReadOnlyRole();
  }

  void TearDown() override {
    FHost.reset();
    if (!FRole.empty()) {
      try {
        Exec("DROP OWNED BY " + FRole);
        Exec("DROP ROLE " + FRole);
      } catch (...) {
        // A role left behind only costs a catalogue row on the test server.
      }
    }
    TDatabaseTest::TearDown();
  }

  // The server, created on first use (after a test has changed FSettings, if it wants to), on
  // the business system of the environment (a test sets VELORA_BS_* before).
  TServerHost& Host() {
    if (!FHost) {
      TServerSettings settings = FSettings;
      settings.BusinessSystem = EnvironmentBusinessSystem();
      FHost = std::make_unique<TServerHost>(settings, [this](const std::string& pStLine) {
        const std::lock_guard lock(FLogMutex);
        FLog.push_back(pStLine);
      });
    }
    return *FHost;
  }
  // Drops the server, so that the next Host() starts one on the current FSettings.
  void RestartHost() { FHost.reset(); }
  std::string SignInAdmin() { return Host().SignIn("admin", kAdminPassword, "127.0.0.1"); }

  // The rows of one company in a table.
  int64_t CompanyCount(const std::string& pStTable, int16_t pSmCompany) {
    return std::stoll(Scalar("SELECT COUNT(*) FROM " + pStTable +
                             " WHERE COD_EMPR = " + std::to_string(pSmCompany)));
  }
  int16_t AdminCompany() const { return FCompanies[0]; }
  int16_t OtherCompany() const { return FCompanies[1]; }
  std::vector<std::string> LogLines() {
    const std::lock_guard lock(FLogMutex);
    return FLog;
  }

  // A checksum of every row of every table (rows in a fixed order, every column as text).
  std::map<std::string, std::string> Checksums() {
    std::map<std::string, std::string> sums;
    for (const std::string& table : kAllTables) {
      SQuery query(&Db());
      query.SQL().SetText("SELECT * FROM " + table);
      query.Open();
      std::vector<std::string> rows;
      for (; !query.Eof(); query.Next()) {
        std::string row;
        for (std::size_t i = 0; i < query.FieldCount(); ++i)
          row += query.Fields()[i].AsString() + '\x1f';
        rows.push_back(std::move(row));
      }
      std::sort(rows.begin(), rows.end());
      std::string all;
      for (const std::string& row : rows) all += row + '\x1e';
      sums[table] =
          std::to_string(rows.size()) + ":" + std::to_string(std::hash<std::string>{}(all));
    }
    return sums;
  }

  TServerSettings FSettings;

 private:
  // A role that may read the suite's tables and nothing of the server's, as the README says.
  void CreateReadOnlyRole() {
    const std::string schema = Scalar("SELECT current_schema()");
    FRole = "velora_lectura_" + schema.substr(3);
    Exec("CREATE ROLE " + FRole + " NOLOGIN");
    Exec("GRANT USAGE ON SCHEMA " + schema + " TO " + FRole);
    for (const std::string& table : kAllTables) {
      if (table.starts_with("VS_")) continue;
      Exec("GRANT SELECT ON " + table + " TO " + FRole);
    }
    Exec("GRANT " + FRole + " TO CURRENT_USER");
    // Database-wide, as the README says: only superusers and the grantees keep set_config.
    // Test processes running side by side revoke the same catalogue row: one at a time, or
    // PostgreSQL refuses the second ("tuple concurrently updated"). The lock ends with the
    // session at the latest.
    Scalar("SELECT pg_advisory_lock(4711)::text");
    Exec("REVOKE EXECUTE ON FUNCTION pg_catalog.set_config(text, text, boolean) FROM PUBLIC");
    Scalar("SELECT pg_advisory_unlock(4711)::text");
    FSettings.ReadOnlyRole = FRole;
  }

  std::vector<int16_t> FCompanies;
  std::string FRole;
  std::unique_ptr<TServerHost> FHost;
  std::mutex FLogMutex;
  std::vector<std::string> FLog;
};

}  // namespace velora::testing

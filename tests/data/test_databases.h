#pragma once
// A database of its own for one test, on each backend the data layer drives: a fresh SQLite
// file, or a fresh schema on the PostgreSQL server named by VELORA_PG_CONNINFO (the schema is
// put first on the search path of every connection through the conninfo, so the connection's
// after-connect handler stays free for the test). PostgreSQL cases skip when the variable is
// unset.
//   class MyTest : public velora::testing::TDatabaseTest {};
//   TEST_P(MyTest, Works) { Exec("CREATE TABLE T (A INTEGER)"); ... Db() ... }
//   VELORA_INSTANTIATE_BACKENDS(MyTest);

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "data/sdatabase.h"
#include "data/squery.h"

namespace velora::testing {

enum class TBackend { Sqlite, Pg };

inline const char* TestPgConnInfo() {
  const char* conninfo = std::getenv("VELORA_PG_CONNINFO");
  return conninfo != nullptr && *conninfo != '\0' ? conninfo : nullptr;
}

inline std::string BackendName(TBackend pBackend) { return pBackend == TBackend::Pg ? "PG" : "SQLITE"; }

class TTestDatabase {
 public:
  TTestDatabase(TBackend pBackend, const std::string& pStTestName) : FBackend(pBackend) {
    static std::atomic<int> counter{0};
    std::string unique;
    for (const char ch : pStTestName) {
      const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
      unique += plain ? static_cast<char>(ch | 0x20) : '_';
    }
    unique = unique.substr(0, 30) + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    if (IsPg()) {
      if (TestPgConnInfo() == nullptr) return;
      FSchema = "dl_" + unique;
      SDatabase admin(PlainPgSettings());
      admin.ExecSQL("CREATE SCHEMA " + FSchema);
    } else {
      FPath = (std::filesystem::temp_directory_path() / ("velora_dl_" + unique + ".db")).string();
      RemoveFiles();
    }
    FDatabase = std::make_unique<SDatabase>(Settings());
    FDatabase->SetName("DbPrueba");
    FDatabase->Open();
  }

  ~TTestDatabase() {
    FDatabase.reset();
    if (IsPg()) {
      if (FSchema.empty()) return;
      try {
        SDatabase admin(PlainPgSettings());
        admin.ExecSQL("DROP SCHEMA " + FSchema + " CASCADE");
      } catch (...) {
        // A schema left behind only costs space on the test server.
      }
    } else {
      RemoveFiles();
    }
  }
  TTestDatabase(const TTestDatabase&) = delete;
  TTestDatabase& operator=(const TTestDatabase&) = delete;

  bool Available() const noexcept { return FDatabase != nullptr; }
  bool IsPg() const noexcept { return FBackend == TBackend::Pg; }
  SDatabase& Db() { return *FDatabase; }
  const std::string& Path() const noexcept { return FPath; }

  // Settings of another connection to the same database (and schema).
  TDatabaseSettings Settings() const {
    if (!IsPg()) {
      TDatabaseSettings settings;
      settings.DriverName = "SQLITE";
      settings.Database = FPath;
      return settings;
    }
    TDatabaseSettings settings = PlainPgSettings();
    const std::string options = "-csearch_path=" + FSchema;
    if (settings.ConnInfo.starts_with("postgres")) {
      settings.ConnInfo += (settings.ConnInfo.find('?') == std::string::npos ? "?" : "&");
      settings.ConnInfo += "options=-csearch_path%3D" + FSchema;
    } else {
      settings.ConnInfo += " options=" + options;
    }
    return settings;
  }

  std::unique_ptr<SDatabase> Connect() const {
    auto db = std::make_unique<SDatabase>(Settings());
    db->Open();
    return db;
  }

  // Type names that differ between the backends.
  const char* BlobType() const noexcept { return IsPg() ? "BYTEA" : "BLOB"; }

 private:
  static TDatabaseSettings PlainPgSettings() {
    TDatabaseSettings settings;
    settings.DriverName = "PG";
    settings.ConnInfo = TestPgConnInfo();
    return settings;
  }

  void RemoveFiles() const {
    std::error_code error;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(FPath + suffix, error);
  }

  TBackend FBackend;
  std::string FPath;
  std::string FSchema;
  std::unique_ptr<SDatabase> FDatabase;
};

// A test run once per backend, each run on a fresh database.
class TDatabaseTest : public ::testing::TestWithParam<TBackend> {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    FTestDb = std::make_unique<TTestDatabase>(GetParam(), std::string(info->test_suite_name()) + "_" + info->name());
    if (!FTestDb->Available()) GTEST_SKIP() << "VELORA_PG_CONNINFO no está definida";
  }
  void TearDown() override { FTestDb.reset(); }

  TTestDatabase& TestDb() { return *FTestDb; }
  SDatabase& Db() { return FTestDb->Db(); }
  bool IsPg() const { return FTestDb->IsPg(); }
  int64_t Exec(const std::string& pStSql) { return Db().ExecSQL(pStSql); }

  // The single value of a one-row query, as text ("<null>" for null).
  std::string Scalar(const std::string& pStSql) { return ScalarOn(Db(), pStSql); }
  static std::string ScalarOn(SDatabase& pDatabase, const std::string& pStSql) {
    SQuery q(&pDatabase);
    q.SQL().SetText(pStSql);
    q.Open();
    if (q.Eof()) return "<no rows>";
    return q.Fields()[0].IsNull() ? std::string("<null>") : q.Fields()[0].AsString();
  }
  int64_t Count(const std::string& pStTable) {
    SQuery q(&Db());
    q.SQL().SetText("SELECT COUNT(*) AS N FROM " + pStTable);
    q.Open();
    return q.FieldByName("N").AsLargeInt();
  }

 private:
  std::unique_ptr<TTestDatabase> FTestDb;
};

#define VELORA_INSTANTIATE_BACKENDS(Suite)                                                             \
  INSTANTIATE_TEST_SUITE_P(Backends, Suite,                                                            \
                           ::testing::Values(::velora::testing::TBackend::Sqlite,                      \
                                             ::velora::testing::TBackend::Pg),                         \
                           [](const ::testing::TestParamInfo<::velora::testing::TBackend>& pInfo) {    \
                             return ::velora::testing::BackendName(pInfo.param);                       \
                           })

}  // namespace velora::testing

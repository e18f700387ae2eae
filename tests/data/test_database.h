#pragma once
// A database of its own for one test, on each backend the data layer drives: a fresh SQLite
// file, or a fresh schema on the PostgreSQL server named by VELORA_PG_CONNINFO (the schema is
// put first on the search path of every connection through the conninfo, so the connection's
// after-connect handler stays free for the test). Without GoogleTest, so that benchmarks can
// use it too; the test fixture is in test_databases.h.
//   TTestDatabase db(TBackend::Pg, "prueba");
//   if (db.Available()) db.Db().ExecSQL("CREATE TABLE T (A INTEGER)");

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <velora/data/sdatabase.h>

namespace velora::testing {

enum class TBackend { Sqlite, Pg };

inline const char* TestPgConnInfo() {
  const char* conninfo = std::getenv("VELORA_PG_CONNINFO");
  return conninfo != nullptr && *conninfo != '\0' ? conninfo : nullptr;
}

inline std::string BackendName(TBackend pBackend) {
  return pBackend == TBackend::Pg ? "PG" : "SQLITE";
}

class TTestDatabase {
 public:
  TTestDatabase(TBackend pBackend, const std::string& pStTestName) : FBackend(pBackend) {
    static std::atomic<int> counter{0};
    std::string unique;
    for (const char ch : pStTestName) {
      const bool plain =
          (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
      unique += plain ? static_cast<char>(ch | 0x20) : '_';
    }
    unique =
        unique.substr(0, 30) + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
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

  // Another connection, open; pStDriverName names a driver registered for the same backend
  // under another name ("ORA" over PostgreSQL, say).
  std::unique_ptr<SDatabase> Connect(const std::string& pStDriverName = "") const {
    TDatabaseSettings settings = Settings();
    if (!pStDriverName.empty()) settings.DriverName = pStDriverName;
    auto db = std::make_unique<SDatabase>(settings);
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
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
      std::filesystem::remove(FPath + suffix, error);
  }

  TBackend FBackend;
  std::string FPath;
  std::string FSchema;
  std::unique_ptr<SDatabase> FDatabase;
};

}  // namespace velora::testing

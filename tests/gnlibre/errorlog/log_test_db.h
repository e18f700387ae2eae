#pragma once
// A database of its own for one test: a fresh SQLite file, or a fresh schema on the
// PostgreSQL server named by VELORA_PG_CONNINFO, with the suite's tables.

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/schema/suite_schema.h"
#include "data/sdatabase.h"
#include "data/squery.h"
#include "platform/text.h"
#include "platform/variant.h"

namespace velora::testing {

inline const char* PgConnInfo() {
  const char* conninfo = std::getenv("VELORA_PG_CONNINFO");
  return conninfo != nullptr && *conninfo != '\0' ? conninfo : nullptr;
}

class TLogTestDb {
 public:
  // pStDriver "SQLITE" or "PG"; Available() is false for "PG" without a server.
  TLogTestDb(const std::string& pStDriver, const std::string& pStTestName)
      : FBoPg(pStDriver == "PG") {
    static std::atomic<int> counter{0};
    // Parameterised test names hold "/": only letters, digits and "_" go into names.
    std::string unique = LowerCase(pStTestName) + "_" + std::to_string(::getpid()) + "_" +
                         std::to_string(counter++);
    for (char& ch : unique) {
      if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    if (FBoPg) {
      if (PgConnInfo() == nullptr) return;
      FSchema = "errlog_" + unique;
      FDatabase = Connect();
      FDatabase->ExecSQL("CREATE SCHEMA " + FSchema);
      FDatabase->ExecSQL("SET search_path TO " + FSchema);
    } else {
      FPath = (std::filesystem::temp_directory_path() / ("velora_errlog_" + unique + ".db")).string();
      RemoveFiles();
      FDatabase = Connect();
    }
    CreateSuiteSchema(*FDatabase);
  }

  ~TLogTestDb() {
    if (FDatabase == nullptr) return;
    try {
      if (FDatabase->InTransaction()) FDatabase->Rollback();
      if (FBoPg) FDatabase->ExecSQL("DROP SCHEMA " + FSchema + " CASCADE");
    } catch (...) {
    }
    FDatabase.reset();
    if (!FBoPg) RemoveFiles();
  }
  TLogTestDb(const TLogTestDb&) = delete;
  TLogTestDb& operator=(const TLogTestDb&) = delete;

  bool Available() const noexcept { return FDatabase != nullptr; }
  SDatabase& Db() { return *FDatabase; }
  bool IsPg() const noexcept { return FBoPg; }

  // Another connection to the same database; pStDriverName names a driver registered for the
  // same backend under another name ("ORA" over PostgreSQL, say).
  std::unique_ptr<SDatabase> Connect(const std::string& pStDriverName = "") const {
    TDatabaseSettings settings;
    settings.DriverName = !pStDriverName.empty() ? pStDriverName : FBoPg ? "PG" : "SQLITE";
    if (FBoPg) {
      settings.ConnInfo = PgConnInfo();
    } else {
      settings.Database = FPath;
    }
    auto db = std::make_unique<SDatabase>(settings);
    if (FBoPg && !FSchema.empty()) {
      const std::string schema = FSchema;
      db->SetAfterConnect([schema](SDatabase& d) { d.ExecSQL("SET search_path TO " + schema); });
    }
    db->Open();
    return db;
  }

  void Exec(const std::string& pStSql) { FDatabase->ExecSQL(pStSql); }

  // Rows of a query as texts, null as "<null>".
  std::vector<std::vector<std::string>> Rows(const std::string& pStSql) {
    SQuery q(FDatabase.get());
    q.SQL().SetText(pStSql);
    q.Open();
    std::vector<std::vector<std::string>> rows;
    for (; !q.Eof(); q.Next()) {
      std::vector<std::string> row;
      for (std::size_t i = 0; i < q.FieldCount(); ++i) {
        const SField& field = q.Fields()[i];
        row.push_back(field.IsNull() ? std::string("<null>") : field.AsString());
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  int64_t Count(const std::string& pStWhere = "") {
    SQuery q(FDatabase.get());
    q.SQL().SetText("SELECT COUNT(*) AS N FROM GN_DLOGE " + pStWhere);
    q.Open();
    return q.FieldByName("N").AsLargeInt();
  }

  // TXT_ERRO of every GN_DLOGE row, in the order of their row numbers.
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (auto& row : Rows("SELECT TXT_ERRO FROM GN_DLOGE ORDER BY RMT_ERRO")) texts.push_back(row[0]);
    return texts;
  }

  void AddProgram(const std::string& pStCodProg) {
    SQuery q(FDatabase.get());
    q.SQL().SetText("INSERT INTO GN_PROGR (COD_PROG) VALUES (:P)");
    q.ParamByName("P").SetAsString(pStCodProg);
    q.ExecSQL();
  }

 private:
  void RemoveFiles() {
    std::error_code error;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
      std::filesystem::remove(FPath + suffix, error);
  }

  bool FBoPg = false;
  std::string FPath;
  std::string FSchema;
  std::unique_ptr<SDatabase> FDatabase;
};

}  // namespace velora::testing

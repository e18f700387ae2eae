#pragma once
// A database of its own for one test (see TTestDatabase) holding the suite's tables, with the
// readers the library tests and benchmarks share. Without GoogleTest; see log_fixture.h.

#include <cstdint>
#include <string>
#include <vector>

#include <velora/data/schema/suite_schema.h>
#include <velora/data/sdatabase.h>
#include <velora/data/squery.h>
#include "tests/data/test_database.h"

namespace velora::testing {

class TLogTestDb : public TTestDatabase {
 public:
  // pStDriver "SQLITE" or "PG"; Available() is false for "PG" without a server.
  TLogTestDb(const std::string& pStDriver, const std::string& pStTestName)
      : TTestDatabase(pStDriver == "PG" ? TBackend::Pg : TBackend::Sqlite, pStTestName) {
    if (Available()) CreateSuiteSchema(Db());
  }

  void Exec(const std::string& pStSql) { Db().ExecSQL(pStSql); }

  // Rows of a query as texts, null as "<null>".
  std::vector<std::vector<std::string>> Rows(const std::string& pStSql) {
    SQuery q(&Db());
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
    return std::stoll(Rows("SELECT COUNT(*) AS N FROM GN_DLOGE " + pStWhere).at(0).at(0));
  }

  // TXT_ERRO of every GN_DLOGE row, in the order of their row numbers.
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (auto& row : Rows("SELECT TXT_ERRO FROM GN_DLOGE ORDER BY RMT_ERRO"))
      texts.push_back(row[0]);
    return texts;
  }

  void AddProgram(const std::string& pStCodProg) {
    SQuery q(&Db());
    q.SQL().SetText("INSERT INTO GN_PROGR (COD_PROG) VALUES (:P)");
    q.ParamByName("P").SetAsString(pStCodProg);
    q.ExecSQL();
  }
};

}  // namespace velora::testing

#pragma once
// Rows of a query as texts, for the schema and demo-data tests.

#include <string>
#include <vector>

#include <velora/data/sdatabase.h>
#include <velora/data/squery.h>

namespace velora::testing {

// Every row of pStSql, each value as text, null as "<null>".
inline std::vector<std::vector<std::string>> RowsOn(SDatabase& pDatabase,
                                                    const std::string& pStSql) {
  SQuery q(&pDatabase);
  q.SQL().SetText(pStSql);
  q.Open();
  std::vector<std::vector<std::string>> rows;
  for (; !q.Eof(); q.Next()) {
    std::vector<std::string> row;
    for (std::size_t i = 0; i < q.FieldCount(); ++i)
      row.push_back(q.Fields()[i].IsNull() ? std::string("<null>") : q.Fields()[i].AsString());
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace velora::testing

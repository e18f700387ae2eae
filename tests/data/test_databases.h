#pragma once
// A test run once per backend, each run on a fresh database (TTestDatabase); PostgreSQL cases
// skip when VELORA_PG_CONNINFO is unset.
//   class MyTest : public velora::testing::TDatabaseTest {};
//   TEST_P(MyTest, Works) { Exec("CREATE TABLE T (A INTEGER)"); ... Db() ... }
//   VELORA_INSTANTIATE_BACKENDS(MyTest);

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include <velora/data/sdatabase.h>
#include <velora/data/squery.h>
#include "tests/data/test_database.h"

namespace velora::testing {

// A test run once per backend, each run on a fresh database.
class TDatabaseTest : public ::testing::TestWithParam<TBackend> {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    FTestDb = std::make_unique<TTestDatabase>(
        GetParam(), std::string(info->test_suite_name()) + "_" + info->name());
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

#define VELORA_INSTANTIATE_BACKENDS(Suite)                                                     \
  INSTANTIATE_TEST_SUITE_P(                                                                    \
      Backends, Suite,                                                                         \
      ::testing::Values(::velora::testing::TBackend::Sqlite, ::velora::testing::TBackend::Pg), \
      [](const ::testing::TestParamInfo<::velora::testing::TBackend>& pInfo) {                 \
        return ::velora::testing::BackendName(pInfo.param);                                    \
      })

}  // namespace velora::testing

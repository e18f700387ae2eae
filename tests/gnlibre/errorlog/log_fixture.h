#pragma once
// Test fixtures over a database of the library's own (TLogTestDb), run once per backend by
// driver name; PostgreSQL runs skip when no server is configured.
//   class MyTest : public velora::testing::TLogDbTest {};
//   TEST_P(MyTest, Works) { FDb->AddProgram("VNMPIDUN"); ... }
//   VELORA_INSTANTIATE_DRIVERS(MyTest);

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "log_holder.h"
#include "log_test_db.h"
#include <velora/platform/tdatetime.h>

namespace velora::testing {

// A fresh database with the suite's tables for each run. A fixture that adds a SetUp of its
// own calls this one first and returns when IsSkipped().
class TLogDbTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    FDb = std::make_unique<TLogTestDb>(GetParam(),
                                       std::string(info->test_suite_name()) + "_" + info->name());
    if (!FDb->Available()) GTEST_SKIP() << "VELORA_PG_CONNINFO not set";
  }

  std::unique_ptr<TLogTestDb> FDb;
};

// The error log of a module's log state on the test database, its program in the master.
class LogBackendTest : public TLogDbTest {
 protected:
  void SetUp() override {
    TLogDbTest::SetUp();
    if (IsSkipped()) return;
    FDb->AddProgram("VNMPIDUN");
  }
  void InicLog(bool pBoCache = false, int32_t pInThread = 0,
               const std::string& pStProg = "vnmpidun") {
    if (pBoCache) {
      H.FLog.InicLogCache(pStProg, 1, 4711, FDb->Db(), "ADMIN", EncodeDate(2024, 3, 5), "",
                          pInThread);
    } else {
      H.FLog.InicLog(pStProg, 1, 4711, FDb->Db(), "ADMIN", EncodeDate(2024, 3, 5), "", pInThread);
    }
  }

  TLogHolder H;
};

}  // namespace velora::testing

// Runs a TLogDbTest suite once per backend; the runs are named SQLITE and PG.
#define VELORA_INSTANTIATE_DRIVERS(Suite)                                           \
  INSTANTIATE_TEST_SUITE_P(                                                         \
      Backends, Suite, ::testing::Values(std::string("SQLITE"), std::string("PG")), \
      [](const ::testing::TestParamInfo<std::string>& pInfo) { return pInfo.param; })

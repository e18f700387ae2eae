#pragma once
// The log state of a data module, a client-side list and an error log over a test database,
// for the error-log tests on every backend.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gnlibre/errorlog/client_error_list.h"
#include "gnlibre/errorlog/error_log.h"
#include "log_test_db.h"
#include "platform/tdatetime.h"

namespace velora::testing {

struct TLogHolder {
  bool gBoCacheLogErrores = false;
  int16_t gSmCodigoEmpresa = 0;
  std::string gStCodUsua;
  std::string gStCodProg;
  TDateTime gDtFecProc;
  int32_t gInRmtLogP = 0;
  int32_t gInRmtThrd = 0;
  bool gBoIndErro = false;
  TClientErrorList FList{gBoIndErro};
  TErrorLog FLog{TLogState{gBoCacheLogErrores, gSmCodigoEmpresa, gStCodUsua, gStCodProg,
                           gDtFecProc, gInRmtLogP, gInRmtThrd, gBoIndErro},
                 FList};
};

inline std::string BackendName(const ::testing::TestParamInfo<std::string>& pInfo) {
  return pInfo.param;
}

// Parameterised by driver name; skips PG when no server is configured.
class LogBackendTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    FDb = std::make_unique<TLogTestDb>(GetParam(), info->name());
    if (!FDb->Available()) GTEST_SKIP() << "VELORA_PG_CONNINFO not set";
    FDb->AddProgram("VNMPIDUN");
  }
  void InicLog(bool pBoCache = false, int32_t pInThread = 0, const std::string& pStProg = "vnmpidun") {
    if (pBoCache) {
      H.FLog.InicLogCache(pStProg, 1, 4711, FDb->Db(), "ADMIN", EncodeDate(2024, 3, 5), "", pInThread);
    } else {
      H.FLog.InicLog(pStProg, 1, 4711, FDb->Db(), "ADMIN", EncodeDate(2024, 3, 5), "", pInThread);
    }
  }

  std::unique_ptr<TLogTestDb> FDb;
  TLogHolder H;
};

}  // namespace velora::testing

#pragma once
// The log state of a data module with a client-side list and an error log over it, as the
// library module holds them, for the error-log tests and benchmarks. Without GoogleTest.

#include <cstdint>
#include <string>

#include <velora/gnlibre/errorlog/client_error_list.h>
#include <velora/gnlibre/errorlog/error_log.h>
#include <velora/platform/tdatetime.h>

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
  TErrorLog FLog{State(), FList};

  TLogState State() noexcept {
    return TLogState{gBoCacheLogErrores, gSmCodigoEmpresa, gStCodUsua, gStCodProg,
                     gDtFecProc,         gInRmtLogP,       gInRmtThrd, gBoIndErro};
  }
};

}  // namespace velora::testing

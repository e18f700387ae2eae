#pragma once
// The log key: the run identity that the rows of the error log (GN_DLOGE) and of the flag log
// (GN_DLOGF) carry. One key belongs to each library module, which holds it as its public
// fields (the process form sets company, user and program directly); the units that share it,
// the error log and the flag log, are given it by reference.

#include <cstdint>
#include <string>

#include <velora/platform/tdatetime.h>

namespace velora {

struct TLogKey {
  int16_t gSmCodigoEmpresa = 0;  // COD_EMPR
  std::string gStCodUsua;        // COD_USUA and ACT_USUA
  std::string gStCodProg;        // COD_PROG
  TDateTime gDtFecProc;          // FEC_PROC
  int32_t gInRmtLogP = 0;        // RMT_LOGP: the session identifier of the user's session
  int32_t gInRmtThrd = 0;        // RMT_THRD: the thread number of the writer
};

}  // namespace velora

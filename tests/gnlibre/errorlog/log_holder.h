#pragma once
// The log state of a data module with a client-side list and an error log over it, as the
// library module holds them, for the error-log tests and benchmarks. Without GoogleTest.

#include <cstdint>
#include <string>

#include <velora/gnlibre/errorlog/client_error_list.h>
#include <velora/gnlibre/errorlog/error_log.h>
#include <velora/gnlibre/errorlog/log_key.h>
#include <velora/platform/tdatetime.h>

namespace velora::testing {

struct TLogHolder : TLogKey {
  bool gBoIndErro = false;
  TClientErrorList FList{gBoIndErro};
  TErrorLog FLog{*this, gBoIndErro, FList};
};

}  // namespace velora::testing

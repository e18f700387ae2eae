#pragma once
// An environment variable set (or, with nullptr, removed) for the lifetime of the object; the
// value it had before comes back afterwards.
//   const velora::testing::TScopedEnv root("VELORA_ROOT", "/tmp/suite");

#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace velora::testing {

class TScopedEnv {
 public:
  TScopedEnv(std::string pStName, const char* pStValue) : FName(std::move(pStName)) {
    if (const char* old = std::getenv(FName.c_str())) FOld = old;
    Set(pStValue);
  }
  ~TScopedEnv() { Set(FOld ? FOld->c_str() : nullptr); }
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

 private:
  void Set(const char* pStValue) const {
    if (pStValue != nullptr) {
      ::setenv(FName.c_str(), pStValue, 1);
    } else {
      ::unsetenv(FName.c_str());
    }
  }

  std::string FName;
  std::optional<std::string> FOld;
};

}  // namespace velora::testing

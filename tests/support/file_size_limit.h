#pragma once
// A limit on the size of the files this process writes, for the duration of a scope: a write
// past it fails with EFBIG (SIGXFSZ is ignored meanwhile). The way tests make the system refuse
// a write to a regular file.
//   const velora::testing::TFileSizeLimit limit(0);
//   file.WriteLine("x");   // EInOutError "...: File too large"

#include <signal.h>
#include <sys/resource.h>

namespace velora::testing {

class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t pSize) {
    ::getrlimit(RLIMIT_FSIZE, &FPrevious);
    FPreviousHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = FPrevious;
    limit.rlim_cur = pSize;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~TFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &FPrevious);
    ::signal(SIGXFSZ, FPreviousHandler);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  rlimit FPrevious{};
  sighandler_t FPreviousHandler = SIG_DFL;
};

}  // namespace velora::testing

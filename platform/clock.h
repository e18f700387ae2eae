#pragma once
// "Now" for the whole process, from one replaceable clock so tests can fix or move time.

#include <functional>

#include <velora/platform/api.h>
#include <velora/platform/tdatetime.h>

namespace velora {

using TClockFunction = std::function<TDateTime()>;

// The local date and time from the current clock.
VELORA_API TDateTime Now();
// The system clock (local time, millisecond resolution).
VELORA_API TDateTime SystemNow();
// Replaces the clock; an empty function restores the system clock. Returns the previous one.
VELORA_API TClockFunction SetClock(TClockFunction pFnClock);

// Installs a clock for the lifetime of the object and restores the previous one after.
class VELORA_API TScopedClock {
 public:
  explicit TScopedClock(TClockFunction pFnClock) : FPrevious(SetClock(std::move(pFnClock))) {}
  ~TScopedClock() { SetClock(std::move(FPrevious)); }
  TScopedClock(const TScopedClock&) = delete;
  TScopedClock& operator=(const TScopedClock&) = delete;

 private:
  TClockFunction FPrevious;
};

}  // namespace velora

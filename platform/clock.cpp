#include <velora/platform/clock.h>

#include <time.h>

#include <mutex>

namespace velora {
namespace {

// The installed clock; empty means the system clock. Guarded because worker threads read the
// time while tests may swap the clock.
struct TClockSlot {
  std::mutex Lock;
  TClockFunction Clock;
};

TClockSlot& Slot() {
  static TClockSlot slot;
  return slot;
}

}  // namespace

TDateTime SystemNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  TDateTime date;
  TDateTime time;
  // A leap second (tm_sec 60) is shown as the last second of its minute.
  const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  if (!TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date) ||
      !TryEncodeTime(local.tm_hour, local.tm_min, second, static_cast<int>(now.tv_nsec / 1'000'000),
                     time)) {
    return TDateTime();
  }
  return CombineDateTime(date, time);
}

TDateTime Now() {
  TClockFunction clock;
  {
    std::lock_guard<std::mutex> guard(Slot().Lock);
    clock = Slot().Clock;
  }
  return clock ? clock() : SystemNow();
}

TClockFunction SetClock(TClockFunction pFnClock) {
  std::lock_guard<std::mutex> guard(Slot().Lock);
  TClockFunction previous = std::move(Slot().Clock);
  Slot().Clock = std::move(pFnClock);
  return previous;
}

}  // namespace velora

#include <velora/platform/clock.h>

#include <gtest/gtest.h>
#include <time.h>

namespace velora {
namespace {

TEST(Clock, SystemNowIsLocalTimeWithMilliseconds) {
  // Read against the same fine clock (time() may lag it by a tick).
  timespec before{};
  timespec after{};
  clock_gettime(CLOCK_REALTIME, &before);
  const TDateTime now = SystemNow();
  clock_gettime(CLOCK_REALTIME, &after);
  tm local{};
  localtime_r(&before.tv_sec, &local);
  const TDateParts date = DecodeDate(now);
  const TTimeParts clock = DecodeTime(now);
  if (before.tv_sec == after.tv_sec) {  // the second did not change between the readings
    EXPECT_EQ(date.Year, local.tm_year + 1900);
    EXPECT_EQ(date.Month, local.tm_mon + 1);
    EXPECT_EQ(date.Day, local.tm_mday);
    EXPECT_EQ(clock.Hour, local.tm_hour);
    EXPECT_EQ(clock.Minute, local.tm_min);
    EXPECT_EQ(clock.Second, local.tm_sec);
    EXPECT_GE(clock.MilliSecond, before.tv_nsec / 1'000'000);
    EXPECT_LE(clock.MilliSecond, after.tv_nsec / 1'000'000);
  }
  EXPECT_LT(clock.MilliSecond, 1000);
  // Milliseconds are there: a few readings do not all fall on a whole second.
  bool fraction = false;
  for (int i = 0; i < 5 && !fraction; ++i) {
    fraction = DecodeTime(SystemNow()).MilliSecond != 0;
    timespec pause{0, 3'000'000};
    nanosleep(&pause, nullptr);
  }
  EXPECT_TRUE(fraction);
}

TEST(Clock, ReplaceableClock) {
  const TDateTime fixed = CombineDateTime(EncodeDate(2024, 3, 5), EncodeTime(14, 7, 30, 250));
  {
    const TScopedClock scoped([&] { return fixed; });
    EXPECT_EQ(Now(), fixed);
    {
      const TScopedClock inner([] { return EncodeDate(2000, 1, 1); });
      EXPECT_EQ(Now(), EncodeDate(2000, 1, 1));
    }
    EXPECT_EQ(Now(), fixed);
  }
  // Back on the system clock.
  EXPECT_GT(Now().Value(), EncodeDate(2020, 1, 1).Value());

  TDateTime moving = fixed;
  TClockFunction previous = SetClock([&] { return moving; });
  EXPECT_FALSE(previous);
  moving = IncDay(moving, 1);
  EXPECT_EQ(Now(), IncDay(fixed, 1));
  const TClockFunction mine = SetClock({});
  EXPECT_TRUE(mine);
  EXPECT_EQ(mine(), IncDay(fixed, 1));
  EXPECT_NE(Now(), IncDay(fixed, 1));
}

}  // namespace
}  // namespace velora

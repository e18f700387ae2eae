/*
 * Tests the numbered stopwatches, slots 1 to 5, against a clock that moves only when a test adds
 * to it. Starting a slot records the current time, and reading it gives the distance from there as
 * a fraction of a day. The slots outlive a single object and are shared, so a test starts the
 * slots it measures, except where it needs an untouched one.
 */
#include <velora/gnlibre/calendar/stopwatch.h>

#include <gtest/gtest.h>

#include <velora/gnlibre/tdtm_gnlibre.h>
#include <velora/platform/clock.h>
#include <velora/platform/exceptions.h>
#include "tests/support/expect_raises.h"

namespace velora::calendar {
namespace {

using testing::ExpectRaises;

constexpr double kSecond = 1.0 / 86400.0;

// A clock the test moves by hand.
struct TManualClock {
  double Now = 45356.5;  // 2024-03-05 12:00
  // The lambda reads Now on each call, so adding to Now moves the time at once. It captures this,
  // so a copied or moved clock would still refer to the first object.
  TScopedClock Scope{[this] { return TDateTime(Now); }};
};

TEST(Stopwatch, StartReturnsAndReadMeasuresFromTheStart) {
  TManualClock clock;
  EXPECT_EQ(Cronometro(3, U'I'), TDateTime(clock.Now));
  clock.Now += 2 * kSecond;
  EXPECT_NEAR(GetTiempoCronometro(3).Value(), 2 * kSecond, 1e-9);
  EXPECT_NEAR(Cronometro(3, U'R').Value(), 2 * kSecond, 1e-9);
}

TEST(Stopwatch, RestartingOneLeavesTheOthersAlone) {
  TManualClock clock;
  IniciarCronometro(3);
  IniciarCronometro(4);
  clock.Now += 10 * kSecond;
  IniciarCronometro(3);
  clock.Now += 2 * kSecond;
  // Slot 3 was restarted after the 10 seconds and shows 2; slot 4 kept its start and shows 10 + 2
  // = 12.
  EXPECT_NEAR(GetTiempoCronometro(3).Value(), 2 * kSecond, 1e-9);
  EXPECT_NEAR(GetTiempoCronometro(4).Value(), 12 * kSecond, 1e-9);
}

TEST(Stopwatch, NeverStartedSlotMeasuresFromTheZeroDate) {
  TManualClock clock;  // slot 5 is started by no test
  // With a start of zero the elapsed time equals the clock itself, 45356.5. Starting slot 5 in
  // another test of this process could break this one.
  EXPECT_EQ(GetTiempoCronometro(5), TDateTime(clock.Now));
}

TEST(Stopwatch, SlotsAreSharedByEveryInstance) {
  TManualClock clock;
  TDtmGnLibre first;
  TDtmGnLibre second;
  first.IniciarCronometro(2);
  clock.Now += 7 * kSecond;
  EXPECT_NEAR(second.GetTiempoCronometro(2).Value(), 7 * kSecond, 1e-9);
}

TEST(Stopwatch, RejectsUnknownActionsAndNumbersWithoutTouchingASlot) {
  TManualClock clock;
  IniciarCronometro(1);
  const struct {
    uint8_t Numero;
    char32_t Accion;
    const char* Message;
  } cases[] = {
      {1, U'i', "Accion inválida para la función Cronometro"},
      {1, U'r', "Accion inválida para la función Cronometro"},
      {1, U'X', "Accion inválida para la función Cronometro"},
      {1, U'\0', "Accion inválida para la función Cronometro"},
      {0, U'I', "Número de cronómetro inválido para la función Cronometro: 0"},
      {6, U'I', "Número de cronómetro inválido para la función Cronometro: 6"},
      {255, U'R', "Número de cronómetro inválido para la función Cronometro: 255"},
  };
  for (const auto& c : cases) {
    clock.Now += kSecond;
    ExpectRaises<Exception>([&] { Cronometro(c.Numero, c.Accion); }, c.Message);
  }
  // Seven refused calls, each after one more second, leave 7 seconds on slot 1. Had one of them
  // restarted it, the reading would be shorter.
  EXPECT_NEAR(GetTiempoCronometro(1).Value(), 7 * kSecond, 1e-9);
}

}  // namespace
}  // namespace velora::calendar

#include <velora/platform/random.h>

#include <atomic>
#include <chrono>

namespace velora {

void TRandom::Seed(uint64_t pSeed) noexcept { FState = pSeed; }

int32_t TRandom::Next(int32_t pInRange) noexcept {
  if (pInRange <= 0) return 0;
  const auto range = static_cast<uint32_t>(pInRange);
  // Draws below the threshold would favour the low results; they are drawn again.
  const uint32_t threshold = (0u - range) % range;
  for (;;) {
    // splitmix64: a full-period 64-bit sequence with well-mixed output.
    FState += 0x9E3779B97F4A7C15ull;
    uint64_t z = FState;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    const auto draw = static_cast<uint32_t>(z >> 32);
    if (draw >= threshold) return static_cast<int32_t>(draw % range);
  }
}

TRandom& GlobalRandom() noexcept {
  thread_local TRandom generator;
  return generator;
}

void Randomize() noexcept {
  // The real clock in nanoseconds, so that two seedings in one millisecond still differ, and
  // a count of seedings spread over the high bits, so that two threads seeding in the same
  // nanosecond still start different sequences.
  static std::atomic<uint64_t> seedings{0};
  const auto ticks = std::chrono::system_clock::now().time_since_epoch().count();
  const uint64_t count = seedings.fetch_add(1, std::memory_order_relaxed);
  GlobalRandom().Seed(static_cast<uint64_t>(ticks) ^ (count * 0x9E3779B97F4A7C15ull));
}

}  // namespace velora

#pragma once
// A seedable pseudo-random generator, and the platform's generator with its classic seeding:
// one per thread, so that threads that draw at the same time never share its state.

#include <cstdint>

#include <velora/platform/api.h>

namespace velora {

class VELORA_API TRandom {
 public:
  explicit TRandom(uint64_t pSeed = 0) noexcept { Seed(pSeed); }
  void Seed(uint64_t pSeed) noexcept;
  // A number from 0 to pInRange - 1; 0 when pInRange <= 0.
  int32_t Next(int32_t pInRange) noexcept;

 private:
  uint64_t FState = 0;
};

// The calling thread's generator; each thread starts with its own, seeded 0. A TRandom object
// of one's own is the seedable form for tests.
//   GlobalRandom().Seed(7); GlobalRandom().Next(100);   // as TRandom(7).Next(100)
VELORA_API TRandom& GlobalRandom() noexcept;
// Seeds the calling thread's generator from the clock; two seedings never get the same seed,
// in one thread or in several at the same instant.
VELORA_API void Randomize() noexcept;

}  // namespace velora

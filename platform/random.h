#pragma once
// A seedable pseudo-random generator, and the process-wide one with its classic seeding.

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

// The process-wide generator (unguarded, like the platform's).
VELORA_API TRandom& GlobalRandom() noexcept;
// Seeds the process-wide generator from the clock.
VELORA_API void Randomize() noexcept;

}  // namespace velora

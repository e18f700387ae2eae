#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <velora/platform/guid.h>
#include <velora/platform/random.h>

namespace velora {
namespace {

TEST(Guid, RegistryTextForm) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string text = CreateGuidText();
    ASSERT_EQ(text.size(), 38u) << text;
    EXPECT_EQ(text.front(), '{');
    EXPECT_EQ(text.back(), '}');
    for (std::size_t pos = 1; pos < 37; ++pos) {
      if (pos == 9 || pos == 14 || pos == 19 || pos == 24) {
        EXPECT_EQ(text[pos], '-') << text;
      } else {
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(text[pos])) &&
                    !std::islower(static_cast<unsigned char>(text[pos])))
            << text;
      }
    }
    EXPECT_EQ(text[15], '4') << "version 4: " << text;
    EXPECT_NE(std::string("89AB").find(text[20]), std::string::npos)
        << "RFC 4122 variant: " << text;
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(Random, SameSeedSameSequence) {
  const uint64_t seeds[] = {0, 1, 42, 0xFFFFFFFFFFFFFFFFull};
  for (uint64_t seed : seeds) {
    TRandom first(seed);
    TRandom second;
    second.Seed(seed);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(first.Next(1000), second.Next(1000)) << seed;
  }
  TRandom a(1);
  TRandom b(2);
  int same = 0;
  for (int i = 0; i < 100; ++i) same += a.Next(1 << 30) == b.Next(1 << 30);
  EXPECT_LT(same, 3) << "different seeds give different sequences";
}

TEST(Random, NextStaysInRange) {
  const int32_t ranges[] = {1, 2, 3, 7, 100, 1000003, 0x7FFFFFFF};
  for (int32_t range : ranges) {
    TRandom generator(range);
    for (int i = 0; i < 10000; ++i) {
      const int32_t value = generator.Next(range);
      ASSERT_GE(value, 0);
      ASSERT_LT(value, range);
    }
  }
  const int32_t empty[] = {0, -1, -2147483647 - 1};
  TRandom generator(5);
  for (int32_t range : empty) EXPECT_EQ(generator.Next(range), 0) << range;
}

TEST(Random, EveryResultIsDrawnEvenly) {
  // 100 names of the random file suffix: each should come up about 1000 times in 100000 draws.
  TRandom generator(20240305);
  std::array<int, 100> counts{};
  for (int i = 0; i < 100000; ++i) ++counts[static_cast<std::size_t>(generator.Next(100))];
  for (int count : counts) {
    EXPECT_GT(count, 850);
    EXPECT_LT(count, 1150);
  }
  // A range just above 2^31 / 2 would favour the low half if draws were reduced modulo alone.
  const int32_t range = 0x60000000;
  int low = 0;
  for (int i = 0; i < 100000; ++i) low += generator.Next(range) < range / 2;
  EXPECT_GT(low, 48500);
  EXPECT_LT(low, 51500);
}

TEST(Random, GlobalGeneratorAndRandomize) {
  EXPECT_EQ(&GlobalRandom(), &GlobalRandom());
  GlobalRandom().Seed(7);
  const int32_t seeded = GlobalRandom().Next(1 << 30);
  EXPECT_EQ(seeded, TRandom(7).Next(1 << 30));
  // Two seedings from the clock, however close together, start different sequences.
  Randomize();
  const int32_t first = GlobalRandom().Next(1 << 30);
  Randomize();
  const int32_t second = GlobalRandom().Next(1 << 30);
  EXPECT_NE(first, second);
}

// Each thread draws from a generator of its own: seeded alike, every thread gets the seeded
// sequence whole, however the draws interleave (a shared state would mix them).
TEST(Random, GlobalGeneratorFromSeveralThreads) {
  constexpr int kDraws = 200000;
  std::vector<int32_t> expected;
  TRandom reference(11);
  for (int i = 0; i < kDraws; ++i) expected.push_back(reference.Next(1 << 30));
  std::vector<std::vector<int32_t>> drawn(4);
  std::vector<std::thread> threads;
  for (auto& sequence : drawn) {
    threads.emplace_back([&sequence] {
      GlobalRandom().Seed(11);
      for (int i = 0; i < kDraws; ++i) sequence.push_back(GlobalRandom().Next(1 << 30));
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const auto& sequence : drawn) EXPECT_TRUE(sequence == expected);
  // Seedings from the clock in several threads at once start different sequences.
  std::vector<int32_t> firsts(8);
  threads.clear();
  for (int32_t& first : firsts) {
    threads.emplace_back([&first] {
      Randomize();
      first = GlobalRandom().Next(1 << 30);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(std::set<int32_t>(firsts.begin(), firsts.end()).size(), firsts.size());
}

}  // namespace
}  // namespace velora

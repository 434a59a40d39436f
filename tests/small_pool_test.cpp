// The host program's small-block pool (vantrelmorvane/small_pool.h).
#include "small_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Pool = morvane::SmallPool<16 << 10>;

struct Live {
  unsigned char* p;
  std::size_t n;
  unsigned char mark;
};

// Every live block keeps its own bytes: none overlaps another.
void expect_intact(const std::vector<Live>& live) {
  for (const Live& b : live)
    for (std::size_t i = 0; i < b.n; ++i) ASSERT_EQ(b.p[i], b.mark) << b.n << " at " << i;
}

TEST(SmallPool, BlocksAreAlignedSeparateAndReused) {
  auto pool = std::make_unique<Pool>();
  std::vector<Live> live;
  for (std::size_t n : {0, 1, 8, 15, 16, 17, 31, 32, 33, 100, 255, 256, 500, 511, 512}) {
    auto* p = static_cast<unsigned char*>(pool->allocate(n));
    ASSERT_NE(p, nullptr) << n;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u) << n;
    EXPECT_TRUE(pool->owns(p));
    const auto mark = static_cast<unsigned char>(live.size() + 1);
    std::memset(p, mark, n);
    live.push_back({p, n, mark});
  }
  expect_intact(live);
  // A freed block serves the next request of its size class, and only that.
  auto at = live.begin() + 8;  // 33 bytes: the class of 33 to 48
  ASSERT_EQ(at->n, 33u);
  const Live freed = *at;
  live.erase(at);
  pool->release(freed.p, freed.n);
  EXPECT_NE(pool->allocate(32), freed.p);
  EXPECT_NE(pool->allocate(49), freed.p);
  EXPECT_EQ(pool->allocate(48), freed.p);
  expect_intact(live);
}

TEST(SmallPool, DeclinesLargeRequestsAndAFullRegion) {
  auto pool = std::make_unique<Pool>();
  EXPECT_EQ(pool->allocate(Pool::kLargest + 1), nullptr);
  std::vector<void*> blocks;
  while (void* p = pool->allocate(Pool::kLargest)) blocks.push_back(p);
  EXPECT_EQ(blocks.size(), (16u << 10) / Pool::kLargest);
  EXPECT_EQ(pool->allocate(1), nullptr);
  // Full, it still hands out what was given back.
  pool->release(blocks[3], Pool::kLargest);
  EXPECT_EQ(pool->allocate(Pool::kLargest - 10), blocks[3]);
  void* elsewhere = std::malloc(16);
  EXPECT_FALSE(pool->owns(elsewhere));
  EXPECT_FALSE(pool->owns(nullptr));
  std::free(elsewhere);
}

}  // namespace

// The command's per-thread block pool (cli/block_pool.h).
#include "block_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

using morvane::cli::BlockPool;

// A held block and the byte written over all its n bytes: a write through another block that
// overlaps it shows up as a changed byte.
struct Live {
  unsigned char* p;
  std::size_t n;
  unsigned char mark;
};

bool intact(const Live& b) {
  for (std::size_t i = 0; i < b.n; ++i)
    if (b.p[i] != b.mark) return false;
  return true;
}

TEST(BlockPool, BlocksAreAlignedOwnedAndReusedByClass) {
  std::vector<Live> live;
  // Sizes on and beside class edges, such as 16 and 17, and 0, which must still give a non-null
  // pointer.
  for (std::size_t n : {0, 1, 15, 16, 17, 33, 100, 256, 500, 511, 512}) {
    auto* p = static_cast<unsigned char*>(BlockPool::allocate(n));
    ASSERT_NE(p, nullptr) << n;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % BlockPool::kGrain, 0u) << n;
    EXPECT_TRUE(BlockPool::owns(p));
    // The last byte must be owned too; for n = 0 the start is asked again, as n - 1 would wrap
    // around.
    EXPECT_TRUE(BlockPool::owns(p + (n ? n - 1 : 0)));
    const auto mark = static_cast<unsigned char>(live.size() + 1);
    std::memset(p, mark, n);
    live.push_back({p, n, mark});
  }
  // Checked only once all blocks are filled, so that a later fill running into an earlier block is
  // seen.
  for (const Live& b : live) EXPECT_TRUE(intact(b)) << b.n;
  // A freed block of 33 bytes (the class of 33 to 48) serves only that class.
  const Live freed = live[5];
  // Guards the index above against changes to the list of sizes.
  ASSERT_EQ(freed.n, 33u);
  BlockPool::release(freed.p, freed.n);
  // 49 is one past the freed block's class, so it must get another block, while 48 must get the
  // freed one back.
  void* other = BlockPool::allocate(49);
  EXPECT_NE(other, freed.p);
  EXPECT_EQ(BlockPool::allocate(48), freed.p);
  BlockPool::release(other, 49);
  EXPECT_EQ(BlockPool::allocate(BlockPool::kLargest + 1), nullptr);
  void* elsewhere = std::malloc(64);
  EXPECT_FALSE(BlockPool::owns(elsewhere));
  EXPECT_FALSE(BlockPool::owns(nullptr));
  std::free(elsewhere);
}

// Threads allocate, write, check and free blocks of every class, half of
// them freed by another thread than their own: no block ever overlaps
// another, across chunks and threads.
TEST(BlockPool, ThreadsKeepTheirBlocksApartAcrossChunks) {
  constexpr int kThreads = 4;
  constexpr int kSteps = 40000;
  std::mutex handed_mutex;
  std::vector<Live> handed;  // blocks waiting to be freed by any thread
  // Each thread touches only its own element, so no lock is needed; the totals are read after the
  // joins.
  std::vector<int> failures(kThreads, 0);
  auto work = [&](int id) {
    // A seed per thread gives each its own sequence, the same on each run.
    std::mt19937 rng(static_cast<unsigned>(id) + 1);
    std::vector<Live> mine;
    for (int step = 0; step < kSteps; ++step) {
      // About two steps in three allocate until 2000 blocks are held; at that limit a step must
      // free one.
      if (mine.size() < 2000 && rng() % 3 != 0) {
        const std::size_t n = rng() % (BlockPool::kLargest + 1);
        auto* p = static_cast<unsigned char*>(BlockPool::allocate(n));
        if (p == nullptr) {
          ++failures[id];
          continue;
        }
        // 1 to 255, never 0, so that a block overwritten with zeros is noticed.
        const auto mark = static_cast<unsigned char>(rng() % 255 + 1);
        std::memset(p, mark, n);
        mine.push_back({p, n, mark});
      } else if (!mine.empty()) {
        const std::size_t k = rng() % mine.size();
        Live b = mine[k];
        // The last entry fills the gap, which avoids shifting the rest; b was copied out before.
        mine[k] = mine.back();
        mine.pop_back();
        // Must come before the block is handed on or released, as its memory may then be reused.
        if (!intact(b)) ++failures[id];
        if (rng() % 2) {
          std::lock_guard<std::mutex> lock(handed_mutex);
          handed.push_back(b);
        } else {
          BlockPool::release(b.p, b.n);
        }
      }
      // Whichever thread gets here frees all the waiting blocks, its own among them.
      if (step % 64 == 0) {
        std::lock_guard<std::mutex> lock(handed_mutex);
        for (const Live& b : handed) {
          if (!intact(b)) ++failures[id];
          BlockPool::release(b.p, b.n);
        }
        // Without this the next thread would release the same blocks again.
        handed.clear();
      }
    }
    for (const Live& b : mine) {
      if (!intact(b)) ++failures[id];
      BlockPool::release(b.p, b.n);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
  for (std::thread& t : threads) t.join();
  // The last sweep is at step 39936, so blocks handed over in the 63 steps after it can still be
  // here, their threads already ended.
  for (const Live& b : handed) EXPECT_TRUE(intact(b));
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace

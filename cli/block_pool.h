// Small blocks for a program whose threads each convert files: a thread
// carves its blocks from chunks of 64 KB and keeps the blocks it frees for
// its next requests of the same size class. A conversion asks for about
// one block per 50 bytes of input and frees them together at its end;
// glibc's malloc spends about 250 instructions on each block's allocation
// and release then (its per-thread caches overflow into its bins), this
// pool about 30.
//
// A block freed on another thread than its own joins that thread's lists.
// Chunks stay for the process; a table of them tells a pool block from
// any other address.
#pragma once

#include <cstddef>

namespace morvane::cli {

class BlockPool {
 public:
  static constexpr std::size_t kGrain = 16;  // the alignment operator new promises
  static constexpr std::size_t kLargest = 512;
  static constexpr std::size_t kChunk = std::size_t{64} << 10;
  static constexpr std::size_t kMaxChunks = std::size_t{1} << 15;  // 2 GB of small blocks

  // A block of at least n bytes, aligned to kGrain; nullptr when n is larger
  // than kLargest or no further chunk can be had (the caller goes to malloc).
  static void* allocate(std::size_t n) noexcept;
  // True for an address inside the pool's chunks.
  static bool owns(const void* p) noexcept;
  // p: a block allocate(n) returned on any thread, not released since.
  static void release(void* p, std::size_t n) noexcept;
};

}  // namespace morvane::cli

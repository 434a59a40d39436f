#include "block_pool.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace morvane::cli {
namespace {

struct Block {
  Block* next;
};

constexpr std::size_t kClasses = BlockPool::kLargest / BlockPool::kGrain + 1;

// Each thread's lists and the unused end of its current chunk. Zero to
// begin with, so that the thread needs no initialisation call.
struct ThreadBlocks {
  Block* free[kClasses];
  char* next;
  char* end;
};
thread_local constinit ThreadBlocks blocks{};

// The chunks' start addresses, by open addressing; 0 marks a free slot.
// Slots are only ever filled, so a lookup never misses a chunk that was
// entered before the block it asks about was handed over.
constexpr std::size_t kSlots = 2 * BlockPool::kMaxChunks;
static_assert((kSlots & (kSlots - 1)) == 0);
std::atomic<std::uintptr_t> chunk_table[kSlots];
std::atomic<std::size_t> chunks_taken{0};

std::size_t slot_of(std::uintptr_t chunk) {
  return static_cast<std::size_t>(((chunk / BlockPool::kChunk) * 0x9E3779B97F4A7C15u) >> 32) &
         (kSlots - 1);
}

void enter_chunk(std::uintptr_t chunk) {
  for (std::size_t i = slot_of(chunk);; i = (i + 1) & (kSlots - 1)) {
    std::uintptr_t expected = 0;
    if (chunk_table[i].compare_exchange_strong(expected, chunk, std::memory_order_acq_rel)) return;
  }
}

// A fresh chunk aligned to its size, so that a block's chunk is its
// address rounded down; nullptr once kMaxChunks are out or memory is not
// to be had. Chunks come from malloc, which serves them from memory that
// larger blocks gave back.
char* take_chunk() {
  if (chunks_taken.fetch_add(1, std::memory_order_relaxed) >= BlockPool::kMaxChunks) return nullptr;
  void* chunk = std::aligned_alloc(BlockPool::kChunk, BlockPool::kChunk);
  if (chunk == nullptr) return nullptr;
  enter_chunk(reinterpret_cast<std::uintptr_t>(chunk));
  return static_cast<char*>(chunk);
}

std::size_t class_of(std::size_t n) {
  return n == 0 ? 1 : (n + BlockPool::kGrain - 1) / BlockPool::kGrain;
}

}  // namespace

void* BlockPool::allocate(std::size_t n) noexcept {
  if (n > kLargest) return nullptr;
  const std::size_t c = class_of(n);
  ThreadBlocks& t = blocks;
  if (Block* b = t.free[c]) {
    t.free[c] = b->next;
    return b;
  }
  const std::size_t bytes = c * kGrain;
  if (static_cast<std::size_t>(t.end - t.next) < bytes) {
    char* chunk = take_chunk();
    if (chunk == nullptr) return nullptr;
    t.next = chunk;
    t.end = chunk + kChunk;
  }
  void* p = t.next;
  t.next += bytes;
  return p;
}

bool BlockPool::owns(const void* p) noexcept {
  const std::uintptr_t chunk = reinterpret_cast<std::uintptr_t>(p) & ~(kChunk - 1);
  for (std::size_t i = slot_of(chunk);; i = (i + 1) & (kSlots - 1)) {
    const std::uintptr_t entry = chunk_table[i].load(std::memory_order_acquire);
    if (entry == chunk && chunk != 0) return true;
    if (entry == 0) return false;
  }
}

void BlockPool::release(void* p, std::size_t n) noexcept {
  const std::size_t c = class_of(n);
  ThreadBlocks& t = blocks;
  t.free[c] = new (p) Block{t.free[c]};
}

}  // namespace morvane::cli

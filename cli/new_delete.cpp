// The command's operator new and delete: small blocks from the threads'
// block pools (block_pool.h), the rest from malloc.
#include "block_pool.h"

namespace {

struct ProgramPool {
  static void* allocate(std::size_t n) noexcept { return morvane::cli::BlockPool::allocate(n); }
  static bool owns(const void* p) noexcept { return morvane::cli::BlockPool::owns(p); }
  static void release(void* p, std::size_t n) noexcept { morvane::cli::BlockPool::release(p, n); }
};

}  // namespace

#include "program_new.inc"

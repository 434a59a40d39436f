// The program's operator new and delete: small blocks from a SmallPool
// (small_pool.h), the rest from malloc (program_new.inc). One conversion on
// one thread, so the pool needs no lock. Once its region is used up, a long
// input's further small blocks go to malloc: the region bounds what the
// pool adds to the process's memory, and the blocks it loses to deletes
// without a size.
#include "small_pool.h"

namespace {

// In the large-data section, which the link places after all other
// zero-initialised data: that data stays together on its few pages.
[[gnu::section(".lbss.morvane_pool")]] constinit morvane::SmallPool<std::size_t{256} << 10> pool;

// Every conversion takes at least this much of the pool (the converter's
// entity map alone is 16 KB).
[[gnu::constructor]] void warm_pool() { pool.warm(std::size_t{28} << 10); }

struct ProgramPool {
  static void* allocate(std::size_t n) noexcept { return pool.allocate(n); }
  static bool owns(const void* p) noexcept { return pool.owns(p); }
  static void release(void* p, std::size_t n) noexcept { pool.release(p, n); }
};

}  // namespace

#include "program_new.inc"

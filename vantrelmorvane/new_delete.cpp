// The program's operator new and delete: small blocks from a SmallPool
// (small_pool.h), the rest from malloc. One conversion on one thread, so
// the pool needs no lock. Once its region is used up, a long input's
// further small blocks go to malloc: the region bounds what the pool adds
// to the process's memory. A block of the pool deleted without its size
// is not used again (the containers all give it; the region bounds that
// too).
#include <cstdlib>
#include <new>

#include "small_pool.h"

namespace {

// In the large-data section, which the link places after all other
// zero-initialised data: that data stays together on its few pages.
[[gnu::section(".lbss.morvane_pool")]] constinit morvane::SmallPool<std::size_t{256} << 10> pool;

// Every conversion takes at least this much of the pool (the converter's
// entity map alone is 16 KB).
[[gnu::constructor]] void warm_pool() { pool.warm(std::size_t{28} << 10); }

void* allocate(std::size_t n) {
  if (void* p = pool.allocate(n)) return p;
  for (;;) {
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* allocate_or_null(std::size_t n) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}

void release(void* p) noexcept {
  if (!pool.owns(p)) std::free(p);
}

void release(void* p, std::size_t n) noexcept {
  if (pool.owns(p)) {
    pool.release(p, n);
  } else {
    std::free(p);
  }
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate_or_null(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate_or_null(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t n) noexcept { release(p, n); }
void operator delete[](void* p, std::size_t n) noexcept { release(p, n); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

#include "arena.h"

#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>

namespace morvane::html {

namespace {

// Writable pages come in steps that double with what is writable already,
// from kMinStep to kMaxStep: few system calls for a large document, little
// committed beyond use for a small one. Multiples of any page size in use.
// A writable page costs nothing until written, while each step takes the
// lock of the address space that other threads' page faults wait on: a
// first step of 1 MB, not 64 KB, took `-j 8` over the python docs from 73
// to 41 such calls (median 63.9 -> 63.1 ms, alternating runs).
constexpr std::size_t kMinStep = std::size_t{1} << 20;
constexpr std::size_t kMaxStep = std::size_t{8} << 20;

std::size_t round_up(std::size_t n, std::size_t unit) { return (n + unit - 1) / unit * unit; }

// Each thread keeps the range of its last document for the next: a batch
// then reuses pages it has already faulted in.
thread_local AddressRange spare;

// Huge pages would round a document up to 2 MB: the part of the range
// within 16 MB of either end, which every document uses first, has small
// pages only, so that rounding costs a document at most an eighth more; the
// part beyond, which only a large document reaches, may have huge ones,
// sparing it most of its page faults. (At 4 MB, a page of 900 KB whose
// nodes took 4.4 MB peaked 1.6 MB higher.)
void advise(char* base, std::size_t size, char* p, std::size_t n) {
  constexpr std::size_t kSmall = std::size_t{16} << 20;
  if (size <= 2 * kSmall) {
    madvise(p, n, MADV_NOHUGEPAGE);
    return;
  }
  char* mid_begin = base + kSmall;
  char* mid_end = base + size - kSmall;
  char* end = p + n;
  if (p < mid_begin)
    madvise(p, static_cast<std::size_t>(std::min(end, mid_begin) - p), MADV_NOHUGEPAGE);
  char* from = std::max(p, mid_begin);
  char* to = std::min(end, mid_end);
  if (from < to) madvise(from, static_cast<std::size_t>(to - from), MADV_HUGEPAGE);
  if (end > mid_end) {
    char* q = std::max(p, mid_end);
    madvise(q, static_cast<std::size_t>(end - q), MADV_NOHUGEPAGE);
  }
}

}  // namespace

AddressRange AddressRange::reserve(std::size_t bytes, std::size_t floor) {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    while (bytes > floor && bytes > limit.rlim_cur / 4) bytes /= 2;
  }
  for (;;) {
    void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) {
      advise(static_cast<char*>(p), bytes, static_cast<char*>(p), bytes);
      return AddressRange(static_cast<char*>(p), bytes);
    }
    if (bytes / 2 < floor) throw std::bad_alloc();
    bytes /= 2;
  }
}

AddressRange AddressRange::take() {
  if (spare.base_) return std::move(spare);
  return reserve();
}

void AddressRange::give_back(AddressRange range) {
  if (!range.base_) return;
  range.shrink(kRetainBytes);
  if (!spare.base_) spare = std::move(range);
}

AddressRange& AddressRange::operator=(AddressRange&& other) noexcept {
  if (this != &other) {
    unmap();
    base_ = std::exchange(other.base_, nullptr);
    size_ = std::exchange(other.size_, 0);
    low_ = std::exchange(other.low_, 0);
    high_ = std::exchange(other.high_, 0);
  }
  return *this;
}

void AddressRange::unmap() {
  if (base_) munmap(base_, size_);
  base_ = nullptr;
  size_ = low_ = high_ = 0;
}

void AddressRange::grow_low(const char* end) {
  char* low = low_end();
  if (end <= low) return;
  auto target = static_cast<std::size_t>(end - base_);
  target = std::max(round_up(target, kMinStep), low_ + std::clamp(low_, kMinStep, kMaxStep));
  target = std::min(target, size_ - high_);
  if (target <= low_) return;
  if (mprotect(low, target - low_, PROT_READ | PROT_WRITE) != 0) throw std::bad_alloc();
  low_ = target;
}

void AddressRange::grow_high(const char* start) {
  if (start >= high_begin()) return;
  auto from_end = static_cast<std::size_t>(end() - start);
  from_end = std::max(round_up(from_end, kMinStep), high_ + std::clamp(high_, kMinStep, kMaxStep));
  from_end = std::min(from_end, size_ - low_);
  if (from_end <= high_) return;
  if (mprotect(end() - from_end, from_end - high_, PROT_READ | PROT_WRITE) != 0)
    throw std::bad_alloc();
  high_ = from_end;
}

void AddressRange::shrink(std::size_t keep) {
  // A fresh mapping in place gives back the pages and what they were
  // accounted for; should that fail, the pages at least are freed.
  auto release = [this](char* p, std::size_t n) {
    void* q = mmap(p, n, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
    if (q == MAP_FAILED) {
      madvise(p, n, MADV_DONTNEED);
      return false;
    }
    advise(base_, size_, p, n);
    return true;
  };
  if (low_ > keep && release(base_ + keep, low_ - keep)) low_ = keep;
  if (high_ > keep && release(high_begin(), high_ - keep)) high_ = keep;
}

void* Arena::grow_low(std::size_t size) {
  if (size > static_cast<std::size_t>(bytes_ - next_)) throw std::bad_alloc();
  range_.grow_low(next_ + size);
  char* p = next_;
  next_ += size;
  set_limits();
  return p;
}

char* Arena::grow_high(std::size_t size) {
  if (size > static_cast<std::size_t>(bytes_ - next_)) throw std::bad_alloc();
  range_.grow_high(bytes_ - size);
  bytes_ -= size;
  set_limits();
  return bytes_;
}

void Arena::set_limits() {
  // Either end may have taken pages the other's steps made writable, where
  // the range was too full for its own: the fast paths then stop where the
  // other end's allocations begin, and past its own pages an end takes
  // every allocation through here.
  limit_ = std::max(next_, std::min(range_.low_end(), bytes_));
  bytes_limit_ = std::min(bytes_, std::max(range_.high_begin(), next_));
}

void* Arena::allocate_aligned(std::size_t size, std::size_t align) {
  std::size_t pad = (align - reinterpret_cast<std::uintptr_t>(next_) % align) % align;
  return static_cast<char*>(allocate(pad + size)) + pad;
}

}  // namespace morvane::html

#include "arena.h"

#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>

namespace morvane::html {

namespace {

// Writable pages come in steps that double with what is writable already,
// from kMinStep to kMaxStep: few system calls for a large document, little
// committed beyond use for a small one. Multiples of any page size in use.
constexpr std::size_t kMinStep = std::size_t{64} << 10;
constexpr std::size_t kMaxStep = std::size_t{8} << 20;

std::size_t round_up(std::size_t n, std::size_t unit) { return (n + unit - 1) / unit * unit; }

// Each thread keeps the range of its last document for the next: a batch
// then reuses pages it has already faulted in.
thread_local AddressRange spare;

}  // namespace

AddressRange AddressRange::reserve(std::size_t bytes, std::size_t floor) {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    while (bytes > floor && bytes > limit.rlim_cur / 4) bytes /= 2;
  }
  for (;;) {
    void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) {
      // Huge pages would round a small document up to 2 MB.
      madvise(p, bytes, MADV_NOHUGEPAGE);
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

std::size_t AddressRange::step(std::size_t writable, std::size_t bytes) const {
  std::size_t need = round_up(bytes, kMinStep);
  std::size_t room = size_ - low_ - high_;
  if (need > room) throw std::bad_alloc();
  return std::min(room, std::max(need, std::clamp(writable, kMinStep, kMaxStep)));
}

void AddressRange::grow_low(std::size_t bytes) {
  std::size_t n = step(low_, bytes);
  if (mprotect(base_ + low_, n, PROT_READ | PROT_WRITE) != 0) throw std::bad_alloc();
  low_ += n;
}

void AddressRange::grow_high(std::size_t bytes) {
  std::size_t n = step(high_, bytes);
  if (mprotect(high_begin() - n, n, PROT_READ | PROT_WRITE) != 0) throw std::bad_alloc();
  high_ += n;
}

void AddressRange::shrink(std::size_t keep) {
  // A fresh mapping in place gives back the pages and what they were
  // accounted for; should that fail, the pages at least are freed.
  auto release = [](char* p, std::size_t n) {
    void* q = mmap(p, n, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
    if (q == MAP_FAILED) {
      madvise(p, n, MADV_DONTNEED);
      return false;
    }
    madvise(p, n, MADV_NOHUGEPAGE);
    return true;
  };
  if (low_ > keep && release(base_ + keep, low_ - keep)) low_ = keep;
  if (high_ > keep && release(high_begin(), high_ - keep)) high_ = keep;
}

void Arena::grow_low(std::size_t size) {
  range_.grow_low(size - static_cast<std::size_t>(limit_ - next_));
  limit_ = range_.low_end();
}

void Arena::grow_high(std::size_t size) {
  range_.grow_high(size - static_cast<std::size_t>(bytes_ - bytes_limit_));
  bytes_limit_ = range_.high_begin();
}

void* Arena::allocate_aligned(std::size_t size, std::size_t align) {
  std::size_t pad = (align - reinterpret_cast<std::uintptr_t>(next_) % align) % align;
  size = round_up(size, kAlign);
  if (pad + size > static_cast<std::size_t>(limit_ - next_)) grow_low(pad + size);
  char* p = next_ + pad;
  next_ = p + size;
  return p;
}

}  // namespace morvane::html

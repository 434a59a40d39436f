// Small blocks for a short single-threaded process: carved in order from
// one fixed region, and each freed block kept for the next request of its
// size class. glibc's malloc pays a hundred or more instructions for each
// of the first few hundred blocks of a process (its bins are all empty),
// and a selection's conversion asks for about five hundred.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>

#include "fault_in.h"

namespace morvane {

template <std::size_t Capacity>
class SmallPool {
 public:
  static constexpr std::size_t kGrain = 16;  // the alignment operator new promises
  // Larger blocks are few (a conversion's lists and its output). Taking
  // them too, up to 64 KB in classes a quarter apart, was measured: 20
  // selections, the same instructions and 1 to 7 page faults more each, as
  // freed blocks serve only their own class where malloc splits and merges.
  static constexpr std::size_t kLargest = 512;
  static_assert(Capacity % kGrain == 0);

  // nullptr when the request is larger than kLargest or the region is used
  // up; the caller goes elsewhere then.
  void* allocate(std::size_t n) {
    if (n > kLargest) return nullptr;
    const std::size_t c = class_of(n);
    if (Block* b = free_[c]) {
      free_[c] = b->next;
      return b;
    }
    if (Capacity - used_ < c * kGrain) return nullptr;
    void* p = region_ + used_;
    used_ += c * kGrain;
    return p;
  }

  bool owns(const void* p) const {
    return reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(region_) <
           Capacity;
  }

  // Faults in the pages of the pool's first bytes (fault_in.h).
  void warm(std::size_t bytes) {
    fault_in(this, sizeof free_ + sizeof used_ + std::min(bytes, Capacity));
  }

  // p: a block allocate(n) returned, not released since.
  void release(void* p, std::size_t n) {
    const std::size_t c = class_of(n);
    free_[c] = new (p) Block{free_[c]};
  }

 private:
  struct Block {
    Block* next;
  };

  static std::size_t class_of(std::size_t n) { return n == 0 ? 1 : (n + kGrain - 1) / kGrain; }

  // The lists and the count first: they share a page with the region's
  // first blocks. In static storage all is zero, and the region costs a
  // page fault only where it is used.
  Block* free_[kLargest / kGrain + 1] = {};
  std::size_t used_ = 0;
  alignas(kGrain) unsigned char region_[Capacity] = {};
};

}  // namespace morvane

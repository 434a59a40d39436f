// Faulting a range of fresh anonymous memory in with one system call costs
// about half as much as touching its pages one by one, a page fault each
// (about 2 us a page here, 1 us with madvise).
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace morvane {

// The pages holding [p, p + size), made present and writable (Linux 5.14 and
// later; elsewhere they fault in as they are used, as without the call).
inline void fault_in(void* p, std::size_t size) {
  constexpr std::uintptr_t kPage = 4096;
  auto* bytes = static_cast<unsigned char*>(p);
  const std::uintptr_t lead = reinterpret_cast<std::uintptr_t>(bytes) & (kPage - 1);
  madvise(bytes - lead, (lead + size + kPage - 1) & ~(kPage - 1), MADV_POPULATE_WRITE);
}

}  // namespace morvane

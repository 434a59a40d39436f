// The host application's entry: the selection's HTML arrives in
// VANTREL_HTML; the Markdown goes to standard output with one line feed.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fault_in.h"
#include "markdownify.h"

namespace {

// A selection's conversion touches heap for each byte of its input (the
// python docs' selections of 5 to 20 KB), each page a page fault. As many
// as it will use are faulted in at once (fault_in.h) in a block that is
// then handed back to the heap's top, from which the conversion's blocks
// are carved in order. With the block pool's first pages (new_delete.cpp),
// 20 selections: 104 -> 78.5 page faults, 947 -> 926 us median wall time
// in alternating runs, when the parse tree was in the heap (6 bytes a
// byte). With the tree in a range of its own (html/arena.h), 2 bytes a
// byte: 909 -> 850 us against 6 (1 and 3 even with 2; none 862 us); a
// larger cap (248 KB, malloc's threshold for a mapping raised) saved no
// fault.
void warm_heap(std::size_t input_size) {
  constexpr std::size_t kBase = std::size_t{16} << 10;
  constexpr std::size_t kPerByte = 2;
  // Below the size from which malloc maps a block of its own.
  constexpr std::size_t kMost = std::size_t{120} << 10;
  const std::size_t size = std::min(kBase + std::min(input_size, kMost) * kPerByte, kMost);
  // Freed below, the block joins the heap's top: a top this large would be
  // handed back to the system at once, its pages with it.
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(4 * kMost));
  void* block = std::malloc(size);
  if (block == nullptr) return;
  morvane::fault_in(block, size);
  std::free(block);
}

}  // namespace

int main() {
  const char* env = std::getenv("VANTREL_HTML");
  if (env == nullptr) return 0;
  const std::string_view html(env);
  warm_heap(html.size());
  try {
    // The one-shot conversion: its converter builds no state that only a
    // caller steering it could read, and hands its text over.
    std::string markdown = morvane::markdownify(html, morvane::Options{});
    markdown.push_back('\n');
    for (std::size_t done = 0; done < markdown.size();) {
      ssize_t n = ::write(1, markdown.data() + done, markdown.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  } catch (...) {
    // Out of memory is the only way here; the host still gets status 0.
  }
  // Nothing is left to flush (the output went out by write) and nothing
  // needs taking apart: leaving at once spares the exit handlers and the
  // libraries' finalisers, each a page or two touched for the first time.
  std::_Exit(0);
}

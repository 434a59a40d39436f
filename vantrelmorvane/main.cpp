// The host application's entry: the selection's HTML arrives in
// VANTREL_HTML; the Markdown goes to standard output with one line feed.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>

#include "markdownify.h"

int main() {
  const char* html = std::getenv("VANTREL_HTML");
  if (html == nullptr) return 0;
  try {
    // The converter lives in static storage and is never destroyed: the
    // process ends right after, and taking it apart would only hand memory
    // back to a process about to exit.
    alignas(morvane::Morvane) static unsigned char slot[sizeof(morvane::Morvane)];
    auto* converter = new (slot) morvane::Morvane("");
    std::string markdown = morvane::markdownify(*converter, html);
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

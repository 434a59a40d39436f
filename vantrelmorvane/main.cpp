// The host application's entry: the selection's HTML arrives in
// VANTREL_HTML; the Markdown goes to standard output with one line feed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "markdownify.h"

int main() {
  const char* html = std::getenv("VANTREL_HTML");
  if (html == nullptr) return 0;
  try {
    std::string markdown = morvane::markdownify(html);
    markdown.push_back('\n');
    std::fwrite(markdown.data(), 1, markdown.size(), stdout);
  } catch (...) {
    // Out of memory is the only way here; the host still gets status 0.
  }
  return 0;
}

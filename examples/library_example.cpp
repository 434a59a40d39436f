/*
 * Converts a small HTML string with inline links and dash bullets switched on, and prints the
 * Markdown.
 */
#include <morvane.h>

#include <iostream>

int main() {
  morvane::Options options;
  options.inline_links = true;
  options.dash_unordered_list = true;
  std::cout << morvane::convert(
      "<h2>Notes</h2><ul><li><a href='https://example.org'>home</a></li>"
      "<li><strong>bold</strong> move</li></ul>",
      options);
}

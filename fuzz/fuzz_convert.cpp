// Converts arbitrary bytes through the library in the program's mode and in
// Google Docs mode with wrapping; any crash, leak or undefined behaviour is
// a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "markdownify.h"
#include "morvane.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view html(reinterpret_cast<const char*>(data), size);
  morvane::markdownify(html);
  morvane::Options options;
  options.google_doc = true;
  options.hide_strikethrough = size % 2 == 0;
  options.body_width = static_cast<std::int64_t>(size % 13);
  options.inline_links = size % 3 == 0;
  options.escape_all = size % 5 == 0;
  morvane::convert(html, options);
  return 0;
}

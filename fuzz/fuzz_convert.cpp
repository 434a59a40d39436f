// Converts arbitrary bytes through the library in the program's mode and
// with options taken from the input's first three bytes. Besides crashes,
// leaks and undefined behaviour, a finding is an output that is not valid
// UTF-8 or that does not end as the programs' output ends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <vector>

#include "markdownify.h"
#include "morvane.h"
#include "text_ops.h"

namespace {

// An independent check: shortest forms only, no surrogates, at most U+10FFFF.
bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b = byte(i);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    std::uint32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < smallest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

void check(bool holds) {
  if (!holds) std::abort();
}

// A break marker left whole: one whose both ends are character boundaries.
// Next to a combining mark or after a prepended one its bytes are no
// marker, as the replacement matches whole characters only.
bool has_whole_marker(std::string_view md) {
  static constexpr std::string_view marker = "__BR__";
  std::size_t at = md.find(marker);
  if (at == std::string_view::npos) return false;
  const std::vector<std::size_t> bounds = morvane::grapheme_boundaries(md);
  auto boundary = [&](std::size_t i) {
    return std::binary_search(bounds.begin(), bounds.end(), i);
  };
  for (; at != std::string_view::npos; at = md.find(marker, at + 1))
    if (boundary(at) && boundary(at + marker.size())) return true;
  return false;
}

// Bit k of the first two bytes sets the k-th flag; the third byte picks the
// body width, a base URL and the list indent.
morvane::Options options_from(const std::uint8_t* b) {
  using O = morvane::Options;
  static constexpr bool O::*flags[] = {
      &O::google_doc,          &O::hide_strikethrough, &O::inline_links,
      &O::escape_all,          &O::ignore_emphasis,    &O::links_each_paragraph,
      &O::dash_unordered_list, &O::asterisk_emphasis,  &O::skip_internal_links,
      &O::ignore_links,        &O::ignore_images,
  };
  O o;
  unsigned bits = b[0] | (b[1] << 8);
  for (std::size_t k = 0; k < std::size(flags); ++k) o.*flags[k] = (bits >> k) & 1;
  o.body_width = b[2] & 31;
  if (b[2] & 32) o.baseurl = "http://x.org/d/p?q#f";
  o.list_indent = ((b[2] >> 6) & 3) * 18 + (b[1] >> 4);  // 0 included: no depth from margins
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  // The program's result: valid text that ends in a line feed, whose runs
  // of line feeds are cut to two and whose break markers are all replaced.
  std::string md = morvane::markdownify(all);
  check(valid_utf8(md));
  check(!md.empty() && md.back() == '\n');
  check(md.find("\n\n\n") == std::string::npos);
  check(!has_whole_marker(md));

  if (size < 3) return 0;
  morvane::Options options = options_from(data);
  std::string_view html = all.substr(3);
  std::string converted = morvane::convert(html, options);
  check(valid_utf8(converted));
  check(!converted.empty() && converted.back() == '\n');
  return 0;
}

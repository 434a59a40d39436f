// Converts arbitrary bytes through the library in the program's mode and
// with options taken from the input's first three bytes. Besides crashes,
// leaks and undefined behaviour, a finding is an output that is not valid
// UTF-8 or that does not end as the programs' output ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "markdownify.h"
#include "morvane.h"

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

morvane::Options options_from(const std::uint8_t* b) {
  morvane::Options o;
  o.google_doc = b[0] & 1;
  o.hide_strikethrough = b[0] & 2;
  o.inline_links = b[0] & 4;
  o.escape_all = b[0] & 8;
  o.ignore_emphasis = b[0] & 16;
  o.links_each_paragraph = b[0] & 32;
  o.dash_unordered_list = b[0] & 64;
  o.asterisk_emphasis = b[0] & 128;
  o.body_width = b[1] & 63;
  o.skip_internal_links = b[1] & 64;
  o.ignore_links = b[1] & 128;
  o.ignore_images = b[2] & 1;
  if (b[2] & 2) o.baseurl = "http://x.org/d/p?q#f";
  o.list_indent = (b[2] >> 2) * 3;  // 0 included: no depth from margins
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
  check(md.find("__BR__") == std::string::npos);

  if (size < 3) return 0;
  morvane::Options options = options_from(data);
  std::string_view html = all.substr(3);
  std::string converted = morvane::convert(html, options);
  check(valid_utf8(converted));
  check(!converted.empty() && converted.back() == '\n');
  return 0;
}

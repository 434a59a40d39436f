// Substring, percent-encoding, URL and pattern-match helpers.
// Counts are user-perceived characters, as everywhere in text_ops.h.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace morvane {

// The text without its first n characters; n is clamped to the length.
std::string substring_starting_at(std::string_view s, std::size_t n);
// The first n characters; n is clamped to the length.
std::string substring_ending_at(std::string_view s, std::size_t n);
// True when the pattern finds a match anywhere in s; false if it does not compile.
bool matches(std::string_view s, std::string_view pattern);

// application/x-www-form-urlencoded bytes: ASCII letters, digits, "-._*"
// stay, a space becomes "+", every other byte "%XX". Absent for a text that
// is not valid UTF-8.
std::optional<std::string> stringByAddingPercentEncodingForFormUrlencoded(std::string_view s);

// True when s is an absolute URI: a scheme (a letter, then letters, digits,
// "+", "-" or ".") followed by ":".
bool is_absolute_url(std::string_view s);
// An "href" as a browser's URL parser first sees it: without its leading and
// trailing C0 controls and spaces, and without every tab, line feed and
// carriage return inside it.
std::string clean_href(std::string_view href);
// Whether s holds a byte up to the space (0x00-0x20): without one,
// clean_href() returns s unchanged.
bool has_space_or_control(std::string_view s);

// Whether test(p) holds for a block of width bytes at some p covering s,
// which is at least width bytes long: the blocks a step apart, the last
// one overlapping the one before it.
template <std::size_t width, typename Test>
bool any_block(std::string_view s, Test test) {
  for (std::size_t i = 0; i + width < s.size(); i += width)
    if (test(s.data() + i)) return true;
  return test(s.data() + s.size() - width);
}
// RFC 3986 section 5.2 resolution of ref_text against the absolute base_text.
std::string resolve_reference(std::string_view base_text, std::string_view ref_text);

}  // namespace morvane

#include "markdownify.h"

#include "text_ops.h"

#include <algorithm>
#include <cstring>

namespace morvane {
namespace {

bool bullet_at(std::string_view s, std::size_t i) {
  return i + 1 < s.size() && (s[i] == '*' || s[i] == '-' || s[i] == '+') && s[i + 1] == ' ';
}

// The first offset >= i that may begin a bullet.
std::size_t next_bullet_mark(std::string_view s, std::size_t i) {
  return std::min(find_any(s, i, '*', '-', '+'), s.size());
}

}  // namespace

// A scan rather than the pattern, which is quadratic on long lines holding
// many "- ". A bullet's lazy ".*?" can only end at the first line
// terminator after it, so every bullet on a line succeeds or fails alike.
std::string join_list_lines(std::string input) {
  std::string_view s = input;
  std::string out;
  std::size_t copied = 0, pos = 0;
  const std::size_t n = s.size();
  while ((pos = next_bullet_mark(s, pos)) < n) {
    if (!bullet_at(s, pos)) {
      ++pos;
      continue;
    }
    std::size_t t = next_line_terminator(s, pos + 2);
    std::size_t k = t;
    while (k < n && s[k] == '\n') ++k;
    if (k > t && bullet_at(s, k)) {
      out.append(s.substr(copied, t - copied));
      out.push_back('\n');
      copied = pos = k;
    } else {
      pos = t;
    }
  }
  if (copied == 0) return input;
  out.append(s.substr(copied));
  return out;
}

namespace {

// Whether a bullet stands in the line that ends at the line feed at t, the
// line beginning at or after from.
bool bullet_in_line(std::string_view s, std::size_t from, std::size_t t) {
  for (std::size_t j = t; j-- > from;) {
    if (bullet_at(s, j)) return true;
    if (line_terminator_at(s, j) != 0) return false;
  }
  return false;
}

}  // namespace

// The first two clean-ups in one pass, in place. join_list_lines() takes a
// whole run of line feeds, one that ends a line holding a bullet and comes
// just before another bullet, to one line feed; the cut takes every other
// run of two or more to two. Neither makes or merges runs, so each run is
// settled where it stands.
std::string clean_up(std::string markdown) {
  const std::string_view s = markdown;
  const std::size_t n = s.size();
  std::size_t w = 0, r = 0;
  while (r < n) {
    const void* found = std::memchr(s.data() + r, '\n', n - r);
    const std::size_t t = found ? static_cast<const char*>(found) - s.data() : n;
    std::size_t k = t;
    while (k < n && s[k] == '\n') ++k;
    // Read before the text up to t moves down over it.
    std::size_t keep = std::min<std::size_t>(k - t, 2);
    if (keep == 2 && bullet_at(s, k) && bullet_in_line(s, r, t)) keep = 1;
    if (w != r) std::memmove(markdown.data() + w, s.data() + r, t - r);
    w += t - r;
    for (std::size_t i = 0; i < keep; ++i) markdown[w++] = '\n';
    r = k;
  }
  markdown.resize(w);
  replace_in_place(markdown, "__BR__", "  ");
  return markdown;
}

std::string markdownify(std::string_view html, const Options& options) {
  return clean_up(convert(html, options));
}

namespace {

std::string convert_as_host(Morvane& converter, std::string_view html) {
  return converter.main("", html, false, false, false, false, false, false, 0, 36, false, false);
}

}  // namespace

std::string markdownify(std::string_view html) {
  std::string markdown;
  {
    Morvane converter("");
    markdown = convert_as_host(converter, html);
  }
  return clean_up(std::move(markdown));
}

std::string markdownify(Morvane& converter, std::string_view html) {
  return clean_up(convert_as_host(converter, html));
}

}  // namespace morvane

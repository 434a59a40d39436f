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

std::string clean_up(std::string markdown) {
  std::string text = join_list_lines(std::move(markdown));
  // Runs of two or more line feeds become two, in place, moving the text
  // between runs in blocks.
  std::size_t w = 0, i = 0;
  while (i < text.size()) {
    std::size_t run = text.find("\n\n", i);
    std::size_t keep = (run == std::string::npos ? text.size() : run + 2) - i;
    if (w != i) std::memmove(text.data() + w, text.data() + i, keep);
    w += keep;
    if (run == std::string::npos) break;
    i = run + 2;
    while (i < text.size() && text[i] == '\n') ++i;
  }
  text.resize(w);
  if (text.find("__BR__") == std::string::npos) return text;
  return replace(text, "__BR__", "  ");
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

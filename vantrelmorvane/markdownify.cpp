#include "markdownify.h"

#include "text_ops.h"

namespace morvane {
namespace {

bool bullet_at(std::string_view s, std::size_t i) {
  return i + 1 < s.size() && (s[i] == '*' || s[i] == '-' || s[i] == '+') && s[i + 1] == ' ';
}

}  // namespace

// A scan rather than the pattern, which is quadratic on long lines holding
// many "- ". A bullet's lazy ".*?" can only end at the first line
// terminator after it, so every bullet on a line succeeds or fails alike.
std::string join_list_lines(std::string_view s) {
  std::string out;
  std::size_t copied = 0, pos = 0;
  const std::size_t n = s.size();
  while (pos < n) {
    if (!bullet_at(s, pos)) {
      ++pos;
      continue;
    }
    std::size_t t = pos + 2;
    while (t < n && line_terminator_at(s, t) == 0) ++t;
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
  if (copied == 0) return std::string(s);
  out.append(s.substr(copied));
  return out;
}

std::string clean_up(std::string_view markdown) {
  std::string joined = join_list_lines(markdown);
  std::string squeezed;
  squeezed.reserve(joined.size());
  for (std::size_t i = 0; i < joined.size();) {
    if (joined[i] == '\n' && i + 1 < joined.size() && joined[i + 1] == '\n') {
      while (i < joined.size() && joined[i] == '\n') ++i;
      squeezed += "\n\n";
    } else {
      squeezed.push_back(joined[i++]);
    }
  }
  return replace(squeezed, "__BR__", "  ");
}

std::string markdownify(std::string_view html, const Options& options) {
  return clean_up(convert(html, options));
}

std::string markdownify(std::string_view html) {
  Morvane converter("");
  return clean_up(converter.main("", html, false, false, false, false, false, false, 0, 36,
                                 false, false));
}

}  // namespace morvane

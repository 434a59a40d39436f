// Markdown escaping of text runs and the whole-text passes run after close().
#include "morvane.h"

#include <algorithm>
#include <unordered_map>

namespace morvane {
namespace {

constexpr std::string_view kDotMatcher = "(?m)^(\\s*\\d+)(\\.)(?=\\s)";
constexpr std::string_view kPlusMatcher = "(?m)^(\\s*)(\\+)(?=\\s)";
constexpr std::string_view kDashMatcher = "^(\\s*)(-)(?=\\s|\\-)";
constexpr std::string_view kCharsAll = "([`\\*_{}\\[\\]\\(\\)#!])";

// A pattern at its default value is skipped when the one character that
// every match holds is absent: same result, no pattern run.
bool may_match(std::string_view pattern, std::string_view default_pattern, std::string_view text,
               std::string_view needed) {
  return pattern != default_pattern || text.find_first_of(needed) != std::string_view::npos;
}

// First position >= from holding one of chars, cached for queries that move forward.
class NextOf {
 public:
  NextOf(std::string_view s, std::string_view chars) : s_(s), chars_(chars) {}
  std::size_t operator()(std::size_t from) {
    if (valid_ && from >= from_ && from <= at_) return at_;
    valid_ = true;
    from_ = from;
    at_ = s_.find_first_of(chars_, from);
    return at_;
  }

 private:
  std::string_view s_, chars_;
  bool valid_ = false;
  std::size_t from_ = 0, at_ = 0;
};

class NextTerminator {
 public:
  explicit NextTerminator(std::string_view s) : s_(s) {}
  std::size_t operator()(std::size_t from) {
    if (valid_ && from >= from_ && from <= at_) return at_;
    valid_ = true;
    from_ = from;
    at_ = from;
    while (at_ < s_.size() && line_terminator_at(s_, at_) == 0) ++at_;
    return at_;
  }

 private:
  std::string_view s_;
  bool valid_ = false;
  std::size_t from_ = 0, at_ = 0;
};

}  // namespace

std::string backslash_matcher_for(std::string_view chars) {
  std::string klass;
  for (char c : chars) {
    if (c == '\\' || c == '[' || c == ']' || c == '-' || c == '^') klass.push_back('\\');
    klass.push_back(c);
  }
  return "(\\\\)(?=[" + klass + "])";
}

std::string Morvane::escape_md(std::string_view text) const {
  return re::sub(md_chars_matcher, "\\\\\\1", text);
}

std::string Morvane::escape_md_section(std::string_view text, bool snob) const {
  std::string t(text);
  static const std::string default_backslash = backslash_matcher_for("\\`*_{}[]()#+-.!");
  if (may_match(md_backslash_matcher, default_backslash, t, "\\"))
    t = re::sub(md_backslash_matcher, "\\\\\\1", t);
  if (snob && may_match(md_chars_matcher_all, kCharsAll, t, "`*_{}[]()#!"))
    t = re::sub(md_chars_matcher_all, "\\\\\\1", t);
  if (may_match(md_dot_matcher, kDotMatcher, t, ".")) t = re::sub(md_dot_matcher, "\\1\\\\\\2", t);
  if (may_match(md_plus_matcher, kPlusMatcher, t, "+")) t = re::sub(md_plus_matcher, "\\1\\\\\\2", t);
  if (may_match(md_dash_matcher, kDashMatcher, t, "-")) t = re::sub(md_dash_matcher, "\\1\\\\\\2", t);
  return t;
}

bool Morvane::skipwrap(std::string_view line) const {
  if (startswith(line, "    ") || startswith(line, "\t")) return true;
  std::string s = lstrip(line);
  if (startswith(s, "--") && length(s) > 2 && char_at(s, 2) != "-") return false;
  if (startswith(s, "-") || startswith(s, "*")) return true;
  return re::match(ordered_list_matcher, s).boolValue() ||
         re::match(unordered_list_matcher, s).boolValue();
}

std::string Morvane::optwrap(std::string_view text) const {
  if (body_width <= 0) return std::string(text);
  std::string result;
  int newlines = 0;
  std::vector<std::string_view> lines;
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A carriage return and a line feed are one character, not a line end.
    if (text[i] == '\n' && !(i > 0 && text[i - 1] == '\r')) {
      lines.push_back(text.substr(from, i - from));
      from = i + 1;
    }
  }
  lines.push_back(text.substr(from));
  for (std::string_view line : lines) {
    if (!line.empty()) {
      if (skipwrap(line)) {
        if (!onlywhite(line)) {
          result.append(line).push_back('\n');
          newlines = 1;
        }
      } else {
        result += join("\n", wrap(line, body_width));
        if (endswith(line, "  ")) {
          result += "  \n";
          newlines = 1;
        } else {
          result += "\n\n";
          newlines = 2;
        }
      }
    } else if (newlines < 2) {
      result += "\n";
      ++newlines;
    }
  }
  return result;
}

// Moves an emphasis or code marker that stands just before a link's opening
// bracket to just inside it: "**[x**][1]" becomes "[**x**][1]". Written as a
// scan rather than a pattern, which would be quadratic on long runs of
// markers; the tests hold it to the pattern
//   (\s*)(`|[\*_]+)\[([^\]]*?\2[^\]]*\])(?=[\[(])  ->  $1[$2$3
std::string Morvane::fixbrackets(std::string_view text) {
  if (text.find("](") == std::string_view::npos && text.find("][") == std::string_view::npos)
    return std::string(text);
  const std::size_t n = text.size();
  NextOf next_close(text, "]"), next_tick(text, "`"), next_star(text, "*"), next_under(text, "_");
  std::string out;
  std::size_t copied = 0, pos = 0;
  auto followed_by_link = [&](std::size_t r) {
    return r + 1 < n && (text[r + 1] == '[' || text[r + 1] == '(');
  };
  auto emit = [&](std::size_t at, std::string_view marker, std::size_t q, std::size_t r) {
    out.append(text.substr(copied, at - copied));
    out.push_back('[');
    out.append(marker);
    out.append(text.substr(q, r + 1 - q));
    copied = pos = r + 1;
  };
  while (pos < n) {
    char c = text[pos];
    if (c == '`') {
      std::size_t q = pos + 2;
      if (pos + 1 < n && text[pos + 1] == '[') {
        std::size_t r = next_close(q);
        if (r != std::string_view::npos && followed_by_link(r) && next_tick(q) < r) {
          emit(pos, "`", q, r);
          continue;
        }
      }
      ++pos;
    } else if (c == '*' || c == '_') {
      std::size_t e = pos;
      while (e < n && (text[e] == '*' || text[e] == '_')) ++e;
      std::size_t q = e + 1;
      std::size_t r = e < n && text[e] == '[' ? next_close(q) : std::string_view::npos;
      if (r == std::string_view::npos || !followed_by_link(r)) {
        pos = e;
        continue;
      }
      // The marker is a suffix of the run; the longest one that occurs
      // before the closing bracket wins, as the leftmost start.
      char last = text[e - 1];
      if ((last == '*' ? next_star(q) : next_under(q)) >= r) {
        pos = e;
        continue;
      }
      std::string_view inside = text.substr(q, r - q);
      std::size_t lo = 1, hi = e - pos;
      while (lo < hi) {
        std::size_t mid = (lo + hi + 1) / 2;
        if (inside.find(text.substr(e - mid, mid)) != std::string_view::npos) {
          lo = mid;
        } else {
          hi = mid - 1;
        }
      }
      emit(e - lo, text.substr(e - lo, lo), q, r);
    } else {
      ++pos;
    }
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

// Turns a heading inside a link, "[\n\n## Title\n\n](url)", into
// "## [Title](url)". A scan with the same result as the pattern
//   (?:\[\n*)?(#+) \[?(.*?)\n+\]([\[\(].*?[\]\)])  ->  $1 [$2]$3
// which backtracks quadratically on long lines of "# ".
std::string Morvane::fixheadlines(std::string_view text) {
  if (text.find("\n]") == std::string_view::npos) return std::string(text);
  const std::size_t n = text.size();
  NextTerminator next_terminator(text);
  // Result of the tail "\n+](...)" for a line end: the end of group 3, or 0.
  std::unordered_map<std::size_t, std::size_t> tail_end;
  auto tail_at = [&](std::size_t t) -> std::size_t {
    auto it = tail_end.find(t);
    if (it != tail_end.end()) return it->second;
    std::size_t j = t, end = 0;
    while (j < n && text[j] == '\n') ++j;
    if (j + 1 < n && text[j] == ']' && (text[j + 1] == '[' || text[j + 1] == '(')) {
      std::size_t k = j + 2;
      while (k < n && text[k] != ']' && text[k] != ')' && line_terminator_at(text, k) == 0) ++k;
      if (k < n && (text[k] == ']' || text[k] == ')')) end = k + 1;
    }
    tail_end.emplace(t, end);
    return end;
  };
  std::string out;
  std::size_t copied = 0, pos = 0;
  while (pos < n) {
    std::size_t j = pos;
    if (text[j] == '[') {
      ++j;
      while (j < n && text[j] == '\n') ++j;
    }
    if (j >= n || text[j] != '#') {
      ++pos;
      continue;
    }
    std::size_t hashes = j;
    while (j < n && text[j] == '#') ++j;
    std::size_t hashes_end = j;
    bool ok = j < n && text[j] == ' ';
    std::size_t title = 0, t = 0, end = 0;
    if (ok) {
      ++j;
      if (j < n && text[j] == '[') ++j;
      title = j;
      t = next_terminator(j);
      ok = t < n && text[t] == '\n' && (end = tail_at(t)) != 0;
    }
    if (!ok) {
      // Every start inside the same run of "#" fails the same way.
      pos = text[pos] == '#' ? hashes_end : pos + 1;
      continue;
    }
    std::size_t close = t;
    while (text[close] == '\n') ++close;
    out.append(text.substr(copied, pos - copied));
    out.append(text.substr(hashes, hashes_end - hashes));
    out.append(" [");
    out.append(text.substr(title, t - title));
    out.append("]");
    out.append(text.substr(close + 1, end - close - 1));
    copied = pos = end;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

}  // namespace morvane

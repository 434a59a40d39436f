// Markdown escaping of text runs and the whole-text passes run after close().
#include "morvane.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvane {
namespace {

constexpr std::string_view kDotMatcher = "(?m)^(\\s*\\d+)(\\.)(?=\\s)";
constexpr std::string_view kPlusMatcher = "(?m)^(\\s*)(\\+)(?=\\s)";
constexpr std::string_view kDashMatcher = "^(\\s*)(-)(?=\\s|\\-)";
constexpr std::string_view kCharsAll = "([`\\*_{}\\[\\]\\(\\)#!])";

// First position >= from holding c, cached for queries that move forward.
class NextOf {
 public:
  NextOf(std::string_view s, char c) : s_(s), c_(c) {}
  std::size_t operator()(std::size_t from) {
    if (valid_ && from >= from_ && from <= at_) return at_;
    valid_ = true;
    from_ = from;
    at_ = s_.find(c_, from);
    return at_;
  }

 private:
  std::string_view s_;
  char c_;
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
    at_ = next_line_terminator(s_, from);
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

namespace {

bool one_of(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// ICU's \s at s[i], the character's length in *len; ASCII without decoding.
bool space_at(std::string_view s, std::size_t i, std::size_t* len) {
  if (auto b = static_cast<unsigned char>(s[i]); b < 0x80) {
    *len = 1;
    return (b >= 0x09 && b <= 0x0D) || b == 0x20;
  }
  return is_pattern_space(decode_utf8(s, i, len));
}

// ICU's \d: a decimal digit of any script.
bool digit_at(std::string_view s, std::size_t i, std::size_t* len) {
  if (auto b = static_cast<unsigned char>(s[i]); b < 0x80) {
    *len = 1;
    return b >= '0' && b <= '9';
  }
  char32_t c = decode_utf8(s, i, len);
  return c < 0x80 ? c >= '0' && c <= '9' : u_isdigit(static_cast<UChar32>(c));
}

// Offsets where a multi-line "^" matches: the start, and after every line
// terminator except between a carriage return and its line feed.
template <typename Fn>
void for_each_line_start(std::string_view s, Fn&& fn) {
  fn(0);
  for (std::size_t i = next_line_terminator(s, 0); i < s.size(); i = next_line_terminator(s, i)) {
    std::size_t len = line_terminator_at(s, i);
    i += len;
    if (len == 1 && s[i - 1] == '\r' && i < s.size() && s[i] == '\n') continue;
    if (i < s.size()) fn(i);
  }
}

// The end of the run of \s from at.
std::size_t skip_space(std::string_view s, std::size_t at) {
  std::size_t len = 1, i = at;
  while (i < s.size() && space_at(s, i, &len)) i += len;
  return i;
}

// The marker that the pattern escapes at i, just past "^(\s*", or npos.
// number: "\d+)(\.)(?=\s)"; plus: ")(\+)(?=\s)"; dash: ")(-)(?=\s|\-)".
enum class Marker { number_dot, plus, dash };
std::size_t marker_at(std::string_view s, std::size_t i, Marker kind) {
  std::size_t len = 1;
  if (kind == Marker::number_dot) {
    std::size_t digits = i;
    while (i < s.size() && digit_at(s, i, &len)) i += len;
    if (i == digits || i >= s.size() || s[i] != '.') return std::string_view::npos;
  } else if (i >= s.size() || s[i] != (kind == Marker::plus ? '+' : '-')) {
    return std::string_view::npos;
  }
  std::size_t next = i + 1;
  if (next >= s.size()) return std::string_view::npos;
  if (kind == Marker::dash && s[next] == '-') return i;
  return space_at(s, next, &len) ? i : std::string_view::npos;
}

std::size_t escaped_marker(std::string_view s, std::size_t at, Marker kind) {
  return marker_at(s, skip_space(s, at), kind);
}

void append_with_backslashes(std::string& out, std::string_view s,
                             const std::vector<std::size_t>& before) {
  // Sized only when new: a text that grows by appends keeps its growth.
  if (out.empty()) out.reserve(s.size() + before.size());
  std::size_t from = 0;
  for (std::size_t at : before) {
    out.append(s.substr(from, at - from)).push_back('\\');
    from = at;
  }
  out.append(s.substr(from));
}

std::string insert_backslashes(std::string_view s, const std::vector<std::size_t>& before) {
  std::string out;
  append_with_backslashes(out, s, before);
  return out;
}

// "(?m)^..." patterns: every line start, matches never overlapping; the
// offsets of the markers to escape are added to at. With both kinds, one
// scan: at a start where one kind matches the other fails, and no line
// starts between the white space and the end of the match.
void line_marker_offsets(std::string_view s, bool number, bool plus, std::vector<std::size_t>& at) {
  // Each marker needs its own character; once one is there, a kind whose
  // character is missing just fails at every start.
  if (!(number && s.find('.') != std::string_view::npos) &&
      !(plus && s.find('+') != std::string_view::npos))
    return;
  // Starts before `consumed` lie inside a match, or inside the white space
  // of a failed attempt, which every later start in it would repeat.
  std::size_t consumed = 0;
  for_each_line_start(s, [&](std::size_t start) {
    if (start < consumed) return;
    std::size_t space_end = skip_space(s, start);
    std::size_t m = number ? marker_at(s, space_end, Marker::number_dot) : std::string_view::npos;
    if (m == std::string_view::npos && plus) m = marker_at(s, space_end, Marker::plus);
    consumed = m != std::string_view::npos ? m + 1 : space_end;
    if (m != std::string_view::npos) at.push_back(m);
  });
}

std::string escape_line_markers(std::string_view s, Marker kind) {
  std::vector<std::size_t> at;
  line_marker_offsets(s, kind == Marker::number_dot, kind == Marker::plus, at);
  return at.empty() ? std::string(s) : insert_backslashes(s, at);
}

std::string escape_each(std::string_view s, std::string_view chars, bool only_after_backslash) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (only_after_backslash) {
      if (s[i] == '\\' && i + 1 < s.size() && one_of(s[i + 1], chars)) at.push_back(i);
    } else if (one_of(s[i], chars)) {
      at.push_back(i);
    }
  }
  return at.empty() ? std::string(s) : insert_backslashes(s, at);
}

// Whether the backslash escape is the default one, which a scan carries out.
bool default_backslash_escape(const Morvane& m) {
  static constexpr std::string_view chars = "\\`*_{}[]()#+-.!";
  static const std::string pattern = backslash_matcher_for(chars);
  return m.md_backslash_matcher == pattern && m.slash_chars == chars;
}

}  // namespace

// Whether escape_md_section would run with every pattern at its default.
bool escapes_are_default(const Morvane& m, bool snob) {
  return default_backslash_escape(m) && (!snob || m.md_chars_matcher_all == kCharsAll) &&
         m.md_dot_matcher == kDotMatcher && m.md_plus_matcher == kPlusMatcher &&
         m.md_dash_matcher == kDashMatcher;
}

namespace {

// Byte classes for the short way through escaped_collapsed: ASCII text
// where no escape can apply.
enum ByteClass : unsigned char { plain, white, terminator, digit, marker, dash, stop };

constexpr std::array<ByteClass, 256> byte_classes(bool snob) {
  std::array<ByteClass, 256> classes{};
  for (int b = 0x80; b < 0x100; ++b) classes[b] = stop;
  classes['\\'] = stop;
  if (snob)
    for (char c : std::string_view("`*_{}[]()#!")) classes[static_cast<unsigned char>(c)] = stop;
  classes['\t'] = classes[' '] = white;
  for (int b = 0x0A; b <= 0x0D; ++b) classes[b] = terminator;
  for (int b = '0'; b <= '9'; ++b) classes[b] = digit;
  classes['.'] = classes['+'] = marker;
  classes['-'] = dash;
  return classes;
}

constexpr std::array<ByteClass, 256> plain_classes = byte_classes(false),
                                     snob_classes = byte_classes(true);

#if defined(__SSE2__)
// How many bytes from p the collapse copies as they are and the escapes
// leave alone once a line has begun with other than white space and digits:
// up to the first byte below 0x20 or from 0x80, space before white space or
// such a byte, or backslash; p[16] must be readable. The 16 bytes from p
// are stored at to whatever the count, to be overwritten past it.
std::size_t copy_as_is(const char* p, char* to) {
  const __m128i space = _mm_set1_epi8(' '), above_space = _mm_set1_epi8(' ' + 1),
                backslash = _mm_set1_epi8('\\');
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), x);
  __m128i stop =
      _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(x, space), _mm_cmpeq_epi8(x, backslash)),
                   _mm_and_si128(_mm_cmpeq_epi8(x, space), _mm_cmplt_epi8(next, above_space)));
  int mask = _mm_movemask_epi8(stop);
  return mask ? static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask))) : 16;
}
#endif

#if defined(__SSE2__)
// Whether a 16-byte block holds no byte of 0x80 and above, no backslash, no
// tab or line terminator, and no space followed by a space; a space in the
// last lane is reported in *last_space for the next block.
bool block_as_is(__m128i x, bool& last_space) {
  const __m128i bad = _mm_or_si128(
      _mm_or_si128(_mm_cmplt_epi8(x, _mm_setzero_si128()), _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'))),
      _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8('\t' - 1)),
                    _mm_cmplt_epi8(x, _mm_set1_epi8('\r' + 1))));
  const auto spaces =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(' '))));
  const bool ok = _mm_movemask_epi8(bad) == 0 && (spaces & ((spaces << 1) | last_space)) == 0;
  last_space = (spaces >> 15) & 1;
  return ok;
}

// The n < 16 bytes at p in the low lanes, zero bytes above them (which
// pass and end no run of spaces), read without a byte past p + n: the loads
// overlap instead, and no store comes between them and the block.
[[gnu::always_inline]] inline __m128i short_block(const char* p, std::size_t n) {
  auto load = [](const char* at, std::size_t bytes) {
    std::uint64_t v = 0;
    std::memcpy(&v, at, bytes);
    return v;
  };
  std::uint64_t low = 0, high = 0;
  if (n >= 8) {
    low = load(p, 8);
    // The last eight bytes, shifted down past the ones low holds.
    if (n > 8) high = load(p + n - 8, 8) >> (8 * (16 - n));
  } else if (n >= 4) {
    low = load(p, 4) | (load(p + n - 4, 4) << (8 * (n - 4)));
  } else if (n > 0) {
    low = static_cast<unsigned char>(p[0]) |
          static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << (8 * (n / 2)) |
          static_cast<std::uint64_t>(static_cast<unsigned char>(p[n - 1])) << (8 * (n - 1));
  }
  return _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
}

// Whether s is its own collapse and no escape applies to it: ASCII without a
// backslash, tab or line terminator, spaces only alone, and neither "-" as
// the first character but spaces nor "." or "+" before the first character
// that is no space, digit or marker. False says nothing.
[[gnu::always_inline]] inline bool unchanged_ascii(std::string_view s) {
  const std::size_t n = s.size();
  // Most texts begin with a letter, which settles the markers at once.
  const ByteClass lead = n ? plain_classes[static_cast<unsigned char>(s[0])] : plain;
  if (lead >= white && lead <= dash) {
    std::size_t i = 0;
    while (i < n && s[i] == ' ') ++i;
    if (i < n && s[i] == '-') return false;
    for (; i < n && (s[i] == ' ' || s[i] == '.' || s[i] == '+' || (s[i] >= '0' && s[i] <= '9'));
         ++i) {
      if (s[i] == '.' || s[i] == '+') return false;
    }
  }
  bool last_space = false;
  if (n < 16) return block_as_is(short_block(s.data(), n), last_space);
  auto block = [&s](std::size_t at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + at));
  };
  std::size_t at = 0;
  for (; at + 16 <= n; at += 16)
    if (!block_as_is(block(at), last_space)) return false;
  // The last block overlaps the one before; its first lane has been seen.
  last_space = false;
  return at == n || block_as_is(block(n - 16), last_space);
}
#endif

// The collapse of s when it is ASCII without a backslash (or, with snob,
// any character that escape) and no "." or "+" follows only white space
// and digits since a line began, nor "-" the first character but white
// space: no escape applies then. False, with out unspecified, otherwise;
// the collapse is written from out, which has room for s and 16 bytes
// more that the block copies may write; the result is its size.
std::optional<std::size_t> collapse_unescaped_ascii(std::string_view s, bool snob, char* out) {
  const std::array<ByteClass, 256>& classes = snob ? snob_classes : plain_classes;
  char* to = out;
  bool in_run = false, line_start = true, text_start = true;
#if defined(__SSE2__)
  // The last bytes, which a block read from s would pass, are read from a
  // copy, the zero bytes after them a stop.
  alignas(16) char tail[32] = {};
#endif
  for (std::size_t i = 0, n = s.size(); i < n;) {
#if defined(__SSE2__)
    if (!snob && !line_start && !in_run) {
      const char* from = s.data() + i;
      if (n - i < 17) {
        const std::size_t rest = n - i;
        const __m128i last = rest == 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(from))
                                        : short_block(from, rest);
        _mm_store_si128(reinterpret_cast<__m128i*>(tail), last);
        from = tail;
      }
      if (std::size_t k = copy_as_is(from, to)) {
        // A space copied last has no white space after it.
        to += k;
        i += k;
        // Short of a whole block, the copy stopped at a byte that the steps
        // below take: no second try of the copy at it.
        if (k == 16 || i == n) continue;
      }
    }
#endif
    const char c = s[i++];
    switch (classes[static_cast<unsigned char>(c)]) {
      case stop:
        return std::nullopt;
      case terminator:
        line_start = true;
        [[fallthrough]];
      case white:
        if (!in_run) *to++ = ' ';
        in_run = true;
        continue;
      case marker:
        if (line_start) return std::nullopt;
        break;
      case dash:
        if (text_start) return std::nullopt;
        line_start = false;
        break;
      case digit:
        break;
      case plain:
        line_start = false;
        break;
    }
    in_run = text_start = false;
    *to++ = c;
  }
  return static_cast<std::size_t>(to - out);
}

// escaped_collapsed() for a text with escapes to insert or other than
// ASCII.
[[gnu::noinline]] std::string_view escaped_in_general(const Morvane& m, std::string_view s,
                                                      bool snob, std::string& out,
                                                      std::string* escaped) {
  std::vector<std::size_t> at;
  // Without snob only backslashes are wanted, found at memchr speed.
  std::string_view wanted = snob ? "\\`*_{}[]()#!" : "\\";
  auto next = [&](std::size_t from) {
    return snob ? s.find_first_of(wanted, from) : s.find('\\', from);
  };
  for (std::size_t i = next(0); i != std::string_view::npos; i = next(i + 1)) {
    if (s[i] == '\\' ? i + 1 < s.size() && one_of(s[i + 1], m.slash_chars) : true) at.push_back(i);
  }
  line_marker_offsets(s, true, true, at);
  // Only white space or the dash itself can begin a match.
  auto lead = s.empty() ? 0 : static_cast<unsigned char>(s[0]);
  if (lead >= 0x80 || lead == '-' || lead == ' ' || (lead >= 0x09 && lead <= 0x0D)) {
    if (std::size_t d = escaped_marker(s, 0, Marker::dash); d != std::string_view::npos)
      at.push_back(d);
  }
  std::sort(at.begin(), at.end());
  if (escaped) append_with_backslashes(*escaped, s, at);
  out = collapse_white_space(s, at);
  return out;
}

// escaped_collapsed() past a text that stays as it is without a copy kept:
// one that changes, or one whose copy is kept.
[[gnu::noinline]] std::string_view changed_or_kept(const Morvane& m, std::string_view s, bool snob,
                                                   std::string& out, std::string* escaped) {
#if defined(__SSE2__)
  if (escaped && !snob && unchanged_ascii(s)) {
    escaped->append(s);
    return s;
  }
#endif
  // out keeps its size from text to text, so that it is seldom filled
  // only to be written over.
  if (out.size() < s.size() + 16) out.resize(s.size() + 16);
  if (std::optional<std::size_t> size = collapse_unescaped_ascii(s, snob, out.data())) {
    if (escaped) escaped->append(s);
    return {out.data(), *size};
  }
  return escaped_in_general(m, s, snob, out, escaped);
}

}  // namespace

// Each escape of escape_md_section inserts a backslash before a character
// that is no white space, no digit and no other escape's marker, so none
// changes what a later one matches: all are found on the text as given and
// written together with the white-space collapse.
std::string_view escaped_collapsed(const Morvane& m, std::string_view s, bool snob,
                                   std::string& out, std::string* escaped) {
#if defined(__SSE2__)
  // The text itself, the most common result, costs no call.
  if (!snob && !escaped && unchanged_ascii(s)) return s;
#endif
  return changed_or_kept(m, s, snob, out, escaped);
}

// Here, with the scan of the common case: a text that stays as it is goes
// to the writer without a frame of its own.
void Morvane::put_text(std::string_view data) {
#if defined(__SSE2__)
  if (!escape_snob && unchanged_ascii(data)) {
    put_collapsed(data);
    return;
  }
#endif
  put_collapsed(changed_or_kept(*this, data, escape_snob, text_piece_, nullptr));
}

std::string Morvane::escape_md(std::string_view text) const {
  if (md_chars_matcher == "([\\\\\\[\\]\\(\\)])") return escape_each(text, "\\[]()", false);
  return re::sub(md_chars_matcher, "\\\\\\1", text);
}

// The pattern fields at their defaults are carried out by scans with the
// same results (the tests hold them to the patterns); changed fields run
// as patterns.
std::string Morvane::escape_md_section(std::string_view text, bool snob) const {
  std::string t(text);
  if (default_backslash_escape(*this)) {
    t = escape_each(t, slash_chars, true);
  } else {
    t = re::sub(md_backslash_matcher, "\\\\\\1", t);
  }
  if (snob) {
    t = md_chars_matcher_all == kCharsAll ? escape_each(t, "`*_{}[]()#!", false)
                                          : re::sub(md_chars_matcher_all, "\\\\\\1", t);
  }
  t = md_dot_matcher == kDotMatcher ? escape_line_markers(t, Marker::number_dot)
                                    : re::sub(md_dot_matcher, "\\1\\\\\\2", t);
  t = md_plus_matcher == kPlusMatcher ? escape_line_markers(t, Marker::plus)
                                      : re::sub(md_plus_matcher, "\\1\\\\\\2", t);
  if (md_dash_matcher == kDashMatcher) {
    std::size_t m = escaped_marker(t, 0, Marker::dash);
    if (m != std::string_view::npos) t.insert(m, 1, '\\');
  } else {
    t = re::sub(md_dash_matcher, "\\1\\\\\\2", t);
  }
  return t;
}

namespace {

// The default list matchers at the start of s, as scans: "\d+\.\s" and
// "[-\*\+]\s".
bool starts_numbered(std::string_view s) {
  std::size_t i = 0, len = 1;
  while (i < s.size() && digit_at(s, i, &len)) i += len;
  return i > 0 && i + 1 < s.size() && s[i] == '.' && is_pattern_space(decode_utf8(s, i + 1));
}

bool starts_bulleted(std::string_view s) {
  return s.size() > 1 && (s[0] == '-' || s[0] == '*' || s[0] == '+') &&
         is_pattern_space(decode_utf8(s, 1));
}

}  // namespace

bool Morvane::skipwrap(std::string_view line) const {
  if (startswith(line, "    ") || startswith(line, "\t")) return true;
  std::string s = lstrip(line);
  if (startswith(s, "--") && length(s) > 2 && char_at(s, 2) != "-") return false;
  if (startswith(s, "-") || startswith(s, "*")) return true;
  bool numbered = ordered_list_matcher == "\\d+\\.\\s"
                      ? starts_numbered(s)
                      : re::match(ordered_list_matcher, s).boolValue();
  return numbered || (unordered_list_matcher == "[-\\*\\+]\\s"
                          ? starts_bulleted(s)
                          : re::match(unordered_list_matcher, s).boolValue());
}

std::string Morvane::optwrap(std::string input) const {
  if (body_width <= 0) return input;
  std::string_view text = input;
  std::string result;
  int newlines = 0;
  for (std::size_t from = 0, end = 0; end != std::string_view::npos; from = end + 1) {
    // A carriage return and a line feed are one character, not a line end.
    end = text.find('\n', from);
    while (end != std::string_view::npos && end > 0 && text[end - 1] == '\r')
      end = text.find('\n', end + 1);
    std::string_view line = text.substr(from, end == std::string_view::npos ? end : end - from);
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
std::string Morvane::fixbrackets(std::string input) {
  if (find_pair(input, 0, "]", "([") == std::string::npos) return input;
  std::string_view text = input;
  const std::size_t n = text.size();
  NextOf next_close(text, ']'), next_tick(text, '`'), next_star(text, '*'), next_under(text, '_');
  std::size_t pos = 0;
  auto followed_by_link = [&](std::size_t r) {
    return r + 1 < n && (text[r + 1] == '[' || text[r + 1] == '(');
  };
  // The marker at [at, q - 1) and the bracket at q - 1 trade places, in
  // place: the scan reads nothing behind q again.
  auto emit = [&](std::size_t at, std::size_t q, std::size_t r) {
    std::rotate(input.begin() + static_cast<std::ptrdiff_t>(at),
                input.begin() + static_cast<std::ptrdiff_t>(q - 1),
                input.begin() + static_cast<std::ptrdiff_t>(q));
    pos = r + 1;
  };
  // Only a marker just before an opening bracket can begin a match: such
  // pairs are found, and the run of markers before each bracket is read
  // backwards, never behind where the scan stands.
  auto next_bracket = [&](std::size_t from) {
    std::size_t at = find_pair(text, from - 1, "`*_", "[");
    return at == std::string_view::npos ? at : at + 1;
  };
  for (std::size_t b = next_bracket(1); b != std::string_view::npos;
       b = next_bracket(std::max(b, pos) + 1)) {
    const std::size_t q = b + 1;
    if (text[b - 1] == '`') {
      std::size_t r = next_close(q);
      if (r != std::string_view::npos && followed_by_link(r) && next_tick(q) < r) emit(b - 1, q, r);
      continue;
    }
    auto in_run = [&](std::size_t i) { return text[i] == '*' || text[i] == '_'; };
    if (!in_run(b - 1)) continue;
    std::size_t run = b - 1;
    while (run > pos && in_run(run - 1)) --run;
    std::size_t r = next_close(q);
    if (r == std::string_view::npos || !followed_by_link(r)) continue;
    // The marker is a suffix of the run; the longest one that occurs
    // before the closing bracket wins, as the leftmost start.
    if ((text[b - 1] == '*' ? next_star(q) : next_under(q)) >= r) continue;
    std::string_view inside = text.substr(q, r - q);
    std::size_t lo = 1, hi = b - run;
    while (lo < hi) {
      std::size_t mid = (lo + hi + 1) / 2;
      if (inside.find(text.substr(b - mid, mid)) != std::string_view::npos) {
        lo = mid;
      } else {
        hi = mid - 1;
      }
    }
    emit(b - lo, q, r);
  }
  return input;
}

// Turns a heading inside a link, "[\n\n## Title\n\n](url)", into
// "## [Title](url)". A scan with the same result as the pattern
//   (?:\[\n*)?(#+) \[?(.*?)\n+\]([\[\(].*?[\]\)])  ->  $1 [$2]$3
// which backtracks quadratically on long lines of "# ".
std::string Morvane::fixheadlines(std::string input) {
  if (find_pair(input, 0, "\n", "]") == std::string::npos) return input;
  std::string_view text = input;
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
  if (copied == 0) return input;
  out.append(text.substr(copied));
  return out;
}

}  // namespace morvane

// Text, pattern, map and list helpers of the converter.
//
// Texts are UTF-8 strings. Lengths, positions and prefix tests count
// user-perceived characters (extended grapheme clusters), so "\r\n" is one
// character. Equality, prefix/suffix tests and replace() compare under
// Unicode canonical equivalence. Patterns use the ICU dialect, compiled with
// no options; a pattern that does not compile never raises, each operation
// falls back as documented. Compiled patterns are cached per thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvane {

// The result of re::search and re::match: for every match, the whole match
// followed by each capture group (an empty text for a group that did not
// take part).
struct RegularExpressionMatch {
  std::vector<std::string> matchedStrings;
  std::optional<std::string> group(std::size_t i) const;
  bool boolValue() const { return !matchedStrings.empty(); }
};

struct re {
  static RegularExpressionMatch search(std::string_view pattern, std::string_view text);
  // Anchors the pattern with "^" unless it already begins with one.
  static RegularExpressionMatch match(std::string_view pattern, std::string_view text);
  // Pieces between matches; with capturing groups each separator's whole
  // match is kept between its neighbours. Empty pattern: {text}; a pattern
  // that does not compile: {}.
  static std::vector<std::string> split(std::string_view pattern, std::string_view text);
  // "\0".."\9" in the replacement become "$0".."$9" first. A pattern that
  // does not compile leaves the text unchanged.
  static std::string sub(std::string_view pattern, std::string_view replacement,
                         std::string_view text);
};

// The six-character white-space set: tab, LF, CR, U+0011, U+0012, space.
inline constexpr std::string_view WHITESPACE_REGEXP = "[\t\n\r\x11\x12 ]";

bool is_ascii(std::string_view s);
bool is_valid_utf8(std::string_view s);
// Invalid UTF-8 sequences become U+FFFD.
std::string to_valid_utf8(std::string_view s);
// In one pass, replace_each(to_valid_utf8(s), ...) of the four typographic
// quotes U+201C, U+201D (to '"'), U+2018, U+2019 (to "'"); nullopt when
// that leaves s as it is.
std::optional<std::string> valid_utf8_plain_quotes(std::string_view s);
// The same change made to text itself, without a copy unless U+FFFD takes
// more bytes than the quotes before it have saved; whether text changed.
// For a caller that owns its input: valid_utf8_plain_quotes() of a view
// copies the whole text when it changes one byte.
bool valid_utf8_plain_quotes_in_place(std::string& text);
// The first offset >= from holding a, b or c; npos when there is none.
std::size_t find_any(std::string_view s, std::size_t from, char a, char b, char c);
// The first offset >= from where the bytes of needle begin; npos when there
// is none. For needles rare in the text: a frequent first byte costs no
// search call each, as the first two bytes are then looked for together.
std::size_t find_bytes(std::string_view s, std::string_view needle, std::size_t from = 0);
// The first offset i >= from at which s[i] is a byte of `first` and s[i + 1]
// a byte of `second` (each one to three bytes); npos when there is none.
std::size_t find_pair(std::string_view s, std::size_t from, std::string_view first,
                      std::string_view second);

// Byte offsets of the boundaries between user-perceived characters,
// including 0 and s.size() (just {0} for the empty text).
std::vector<std::size_t> grapheme_boundaries(std::string_view s);
std::size_t length(std::string_view s);
// Byte length of the last n user-perceived characters (all of s if fewer).
std::size_t tail_bytes(std::string_view s, std::size_t n);

// The last offset <= at where a code point begins after which character
// boundaries do not depend on the text before it; npos if there is none.
std::size_t context_free_point(std::string_view s, std::size_t at);

bool text_equal(std::string_view a, std::string_view b);
// The canonical decomposition (NFD): equal exactly for equivalent texts.
std::string canonical_form(std::string_view s);
bool startswith(std::string_view s, std::string_view prefix);
bool endswith(std::string_view s, std::string_view suffix);
std::string replace(std::string_view s, std::string_view old_text, std::string_view new_text);
// s = replace(s, old_text, new_text), in place when new_text is no longer.
void replace_in_place(std::string& s, std::string_view old_text, std::string_view new_text);
// Whether s[begin, end), non-empty ASCII, begins and ends on boundaries
// between user-perceived characters: where replace() takes an ASCII needle
// found at begin (one with no canonical equivalent in s).
bool whole_ascii_run(std::string_view s, std::size_t begin, std::size_t end);
// replace() of each pair in turn; one pass over s when every needle is a
// single code point that joins its neighbours like an ordinary character
// and every replacement printable ASCII.
std::string replace_each(
    std::string_view s, std::initializer_list<std::pair<std::string_view, std::string_view>> pairs);

std::vector<std::string> split(std::string_view s);                        // on white space
std::vector<std::string> split(std::string_view s, std::string_view sep);  // one character
std::string lstrip(std::string_view s, std::string_view chars = {});
std::string rstrip(std::string_view s, std::string_view chars = {});
std::string strip(std::string_view s, std::string_view chars = {});
// strip(s) without a copy: a part of s, unless a line terminator outside the
// white-space set ends s after white space, when storage holds the result.
std::string_view strip_view(std::string_view s, std::string& storage);
std::vector<std::string> wrap(std::string_view s, std::int64_t width);
std::string join(std::string_view sep, const std::vector<std::string>& items);
std::string repeat(std::string_view s, std::int64_t n);
std::string char_at(std::string_view s, std::int64_t i);
std::string chr(std::uint32_t code_point);
std::vector<std::int64_t> xrange(std::int64_t n);

// The code point whose UTF-8 form begins at offset i of valid UTF-8, and
// its byte length in *len.
char32_t decode_utf8(std::string_view s, std::size_t i, std::size_t* len = nullptr);

// Byte length of the line terminator that begins at offset i (LF, VT, FF,
// CR, U+0085, U+2028, U+2029: where a pattern's "." stops), 0 if none.
inline std::size_t line_terminator_at(std::string_view s, std::size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  if (c >= 0x0A && c <= 0x0D) return 1;
  if (c == 0xC2) return i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85 ? 2 : 0;
  if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
      (static_cast<unsigned char>(s[i + 2]) == 0xA8 ||
       static_cast<unsigned char>(s[i + 2]) == 0xA9))
    return 3;
  return 0;
}

// The first offset >= i where a line terminator begins, s.size() if none.
std::size_t next_line_terminator(std::string_view s, std::size_t i);

// An optional sign and ASCII digits, nothing else, within the signed 64-bit range.
std::optional<std::int64_t> parse_decimal(std::string_view s);
// ICU's \s: the Unicode White_Space property.
bool is_pattern_space(char32_t c);
// ICU's Grapheme_Cluster_Break value of c (a UGraphemeClusterBreak).
int grapheme_cluster_break(char32_t c);
// Every run of \s characters replaced by one space.
std::string collapse_white_space(std::string_view s);
// The same, with a backslash written before each offset in before (sorted,
// each the start of a character that is no white space).
std::string collapse_white_space(std::string_view s, const std::vector<std::size_t>& before);

// Whether two names are equal. Names are short and most differ in length
// or first byte: a byte loop beats a call to memcmp.
constexpr bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Attribute map: names to values, kept in insertion order.
class AttrMap {
 public:
  using Entry = std::pair<std::string, std::string>;
  // The lookups are inline, so that a name known at the call is compared
  // without a loop over its bytes.
  const std::string* get(std::string_view key) const {
    for (const Entry& e : entries_)
      if (same_name(e.first, key)) return &e.second;
    return nullptr;
  }
  bool has_key(std::string_view key) const { return get(key) != nullptr; }
  void set(std::string_view key, std::string_view value) {
    for (Entry& e : entries_) {
      if (same_name(e.first, key)) {
        e.second = value;
        return;
      }
    }
    entries_.emplace_back(key, value);
  }
  // Adds the pair unless the key is present already.
  void insert(std::string_view key, std::string_view value) {
    if (!has_key(key)) entries_.emplace_back(key, value);
  }
  bool empty() const { return entries_.empty(); }
  void reserve(std::size_t n) { entries_.reserve(n); }
  std::size_t size() const { return entries_.size(); }
  const std::vector<Entry>& items() const { return entries_; }
  bool operator==(const AttrMap&) const = default;

 private:
  std::vector<Entry> entries_;
};

template <typename T>
std::optional<T> pop(std::vector<T>& list) {
  if (list.empty()) return std::nullopt;
  T last = std::move(list.back());
  list.pop_back();
  return last;
}

}  // namespace morvane

#include "text_ops.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvane {
namespace {

// ---------------------------------------------------------------- patterns

// Compiled patterns, per thread; nullptr records a pattern that does not
// compile. Bounded so that callers passing endless distinct patterns cannot
// grow it without limit.
const icu::RegexPattern* compiled(std::string_view pattern) {
  thread_local std::unordered_map<std::string, std::unique_ptr<icu::RegexPattern>> cache;
  auto it = cache.find(std::string(pattern));
  if (it != cache.end()) return it->second.get();
  if (cache.size() >= 512) cache.clear();
  UErrorCode status = U_ZERO_ERROR;
  UParseError parse_error;
  std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(
      icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), pattern.size())), 0,
      parse_error, status));
  if (U_FAILURE(status)) p.reset();
  return cache.emplace(std::string(pattern), std::move(p)).first->second.get();
}

// ICU strings index with 32-bit integers; longer texts are not handed to
// the pattern engine, whose operations then fall back as for a pattern that
// does not compile.
constexpr std::size_t kMaxPatternText = 0x3FFFFFFF;

icu::UnicodeString to_unicode(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), s.size()));
}

std::string to_utf8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

// The first offset >= i holding a byte of 0x80 or more, sixteen bytes a
// step where SSE2 is there (128 while none is found), else eight.
std::size_t next_non_ascii(std::string_view s, std::size_t i) {
#if defined(__SSE2__)
  for (; i + 128 <= s.size(); i += 128) {
    auto block = [&](std::size_t k) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i + k));
    };
    auto four = [&](std::size_t k) {
      return _mm_or_si128(_mm_or_si128(block(k), block(k + 16)),
                          _mm_or_si128(block(k + 32), block(k + 48)));
    };
    if (_mm_movemask_epi8(_mm_or_si128(four(0), four(64))) != 0) break;
  }
  for (; i + 16 <= s.size(); i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    if (int mask = _mm_movemask_epi8(x)) return i + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080ull) break;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

// The UTF-8 sequence that starts at s[i] (a byte of 0x80 or more): its
// length when it is well formed, else the length of its maximal subpart,
// which becomes one U+FFFD.
struct Utf8Step {
  std::size_t length;
  bool valid;
};

Utf8Step utf8_step(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return {1, false};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return {k, false};
    auto c = static_cast<unsigned char>(s[i + k]);
    if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return {k, false};
  }
  return {need + 1, true};
}

// ------------------------------------------------------ grapheme clusters

// A new character break iterator, or null when ICU has none.
icu::BreakIterator* new_character_breaks() {
  UErrorCode status = U_ZERO_ERROR;
  icu::BreakIterator* it =
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status);
  if (U_FAILURE(status)) {
    delete it;
    return nullptr;
  }
  return it;
}

icu::BreakIterator* character_breaks() {
  thread_local std::unique_ptr<icu::BreakIterator> iter(new_character_breaks());
  // The analyzer cannot follow a thread_local owner and reports this read
  // as a use after free; the iterator lives as long as the thread.
  return iter.get();  // NOLINT(clang-analyzer-cplusplus.NewDelete)
}

// The character break iterator set on a text; closes its UText when done.
class Breaks {
 public:
  explicit Breaks(std::string_view s) : it_(character_breaks()) {
    UErrorCode status = U_ZERO_ERROR;
    ut_ = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
    if (U_SUCCESS(status) && it_) it_->setText(ut_, status);
    ok_ = U_SUCCESS(status) && it_;
  }
  ~Breaks() { utext_close(ut_); }
  Breaks(const Breaks&) = delete;
  Breaks& operator=(const Breaks&) = delete;
  bool ok() const { return ok_; }
  icu::BreakIterator* operator->() const { return it_; }

 private:
  icu::BreakIterator* it_;
  UText* ut_ = nullptr;
  bool ok_ = false;
};

// Whether the characters of s are its code points, but for CR LF: valid
// UTF-8 whose code points from U+0080 up break like ordinary characters
// or controls on both sides, the common case that needs no iterator.
bool code_point_clusters(std::string_view s) {
  for (std::size_t i = next_non_ascii(s, 0); i < s.size(); i = next_non_ascii(s, i)) {
    Utf8Step step = utf8_step(s, i);
    if (!step.valid) return false;
    int gcb = grapheme_cluster_break(decode_utf8(s, i));
    if (gcb != U_GCB_OTHER && gcb != U_GCB_CONTROL) return false;
    i += step.length;
  }
  return true;
}

// Runs fn(offset) for each boundary, 0 and s.size() included, from the
// start (or from the end), until fn returns false.
template <typename Fn>
void for_each_boundary(std::string_view s, Fn&& fn, bool from_end = false) {
  if (!code_point_clusters(s)) {
    Breaks it(s);
    if (it.ok()) {
      for (int32_t b = from_end ? it->last() : it->first(); b != icu::BreakIterator::DONE;
           b = from_end ? it->previous() : it->next())
        if (!fn(static_cast<std::size_t>(b))) break;
      return;
    }
  }
  for (std::size_t k = 0; k <= s.size(); ++k) {
    std::size_t i = from_end ? s.size() - k : k;
    if (i > 0 && i < s.size() &&
        ((s[i - 1] == '\r' && s[i] == '\n') || (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80))
      continue;
    if (!fn(i)) return;
  }
}

template <typename Fn>
void for_each_boundary_from_end(std::string_view s, Fn&& fn) {
  for_each_boundary(s, std::forward<Fn>(fn), true);
}

std::vector<std::string_view> clusters_of(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t prev = 0;
  bool first = true;
  for_each_boundary(s, [&](std::size_t b) {
    if (!first) out.push_back(s.substr(prev, b - prev));
    first = false;
    prev = b;
    return true;
  });
  return out;
}

icu::UnicodeString nfd(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
  icu::UnicodeString u = to_unicode(s);
  if (U_FAILURE(status)) return u;
  icu::UnicodeString out = n->normalize(u, status);
  return U_FAILURE(status) ? u : out;
}

// ASCII characters that another code point is canonically equivalent to:
// U+037E is ";", U+1FEF is "`", U+212A is "K". (A test checks this list
// against ICU.) An ASCII needle can match only its own bytes unless it holds
// one of them and the text holds its equivalent.
bool byte_exact_needle(std::string_view needle, std::string_view text) {
  // Needles are short: one look at each byte settles the common case.
  bool equivalents = false;
  for (char c : needle) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
    equivalents = equivalents || c == ';' || c == '`' || c == 'K';
  }
  if (!equivalents) return true;
  return text.find("\u037E") == std::string_view::npos &&
         text.find("\u1FEF") == std::string_view::npos &&
         text.find("\u212A") == std::string_view::npos;
}

char32_t decode_before(std::string_view s, std::size_t i) {
  std::size_t j = i - 1;
  while (j > 0 && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) --j;
  return decode_utf8(s, j);
}

// Whether byte offset i of s is a character boundary, for an i where a
// plain ASCII needle, or a code point that joins its neighbours like an
// ordinary character, begins (before) or ends (after) in s.
bool boundary_before_ascii(std::string_view s, std::size_t i) {
  if (i == 0) return true;
  if (s[i] == '\n' && s[i - 1] == '\r') return false;
  if (s[i] == '\n' || s[i] == '\r' || static_cast<unsigned char>(s[i]) < 0x20 || s[i] == 0x7F)
    return true;
  char32_t prev = decode_before(s, i);
  return grapheme_cluster_break(prev) != U_GCB_PREPEND;
}

bool boundary_after_ascii(std::string_view s, std::size_t j) {
  if (j == s.size()) return true;
  char last = s[j - 1];
  if (last == '\r') return s[j] != '\n';
  if (last == '\n' || static_cast<unsigned char>(last) < 0x20 || last == 0x7F) return true;
  if (static_cast<unsigned char>(s[j]) < 0x80) return true;
  int gcb = grapheme_cluster_break(decode_utf8(s, j));
  return gcb != U_GCB_EXTEND && gcb != U_GCB_ZWJ && gcb != U_GCB_SPACING_MARK;
}

const icu::Normalizer2* nfd_instance() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
  return U_SUCCESS(status) ? n : nullptr;
}

// Whether c (from U+0080) may have a canonical decomposition that begins
// with an ASCII character: Latin letters with marks, U+037E, U+1FEF, U+212A,
// U+212B and the negated relations U+2260, U+226E, U+226F. (A test checks
// these ranges against ICU.)
bool may_decompose_to_ascii(char32_t c) {
  return (c >= 0xC0 && c <= 0x233) || c == 0x37E || (c >= 0x1E00 && c <= 0x1EF9) || c == 0x1FEF ||
         c == 0x212A || c == 0x212B || (c >= 0x2260 && c <= 0x226F);
}

// The first code point of a code point's canonical decomposition.
UChar32 first_of_decomposition(const icu::Normalizer2* n, UChar32 c) {
  if (c < 0x80 || n->isInert(c)) return c;
  icu::UnicodeString d;
  return n->getDecomposition(c, d) ? d.char32At(0) : c;
}

// Leftmost non-overlapping occurrences of needle as a whole sequence of
// characters; calls fn(begin, end) for each.
template <typename Fn>
void find_occurrences(std::string_view s, std::string_view needle, Fn&& fn) {
  if (needle.empty() || s.empty()) return;
  if (byte_exact_needle(needle, s)) {
    std::size_t pos = 0;
    while ((pos = s.find(needle, pos)) != std::string_view::npos) {
      std::size_t end = pos + needle.size();
      if (boundary_before_ascii(s, pos) && boundary_after_ascii(s, end)) {
        fn(pos, end);
        pos = end;
      } else {
        ++pos;
      }
    }
    return;
  }
  // Beyond ASCII only U+037E, U+1FEF and U+212A decompose to ASCII, so an
  // ASCII text holds no match for a needle with any other such code point;
  // that is settled without the normaliser and the break iterator.
  if (is_ascii(s)) {
    for (std::size_t i = 0, len = 1; i < needle.size(); i += len) {
      char32_t c = decode_utf8(needle, i, &len);
      if (c >= 0x80 && c != 0x037E && c != 0x1FEF && c != 0x212A) return;
    }
  }
  struct Wanted {
    std::string_view raw;
    icu::UnicodeString nfd;
    std::string nfd_utf8;
  };
  std::vector<Wanted> want;
  for (std::string_view c : clusters_of(needle)) {
    icu::UnicodeString d = nfd(c);
    want.push_back({c, d, to_utf8(d)});
  }
  // A character equivalent to the needle's first one decomposes to text
  // that begins like the needle's decomposition (for a needle that begins
  // with a base character): only code points whose decomposition begins
  // with that code point are looked at, and the break iterator settles
  // each of them locally.
  const icu::Normalizer2* norm = nfd_instance();
  if (!norm || want[0].nfd.isEmpty()) return;
  const UChar32 lead = want[0].nfd.char32At(0);
  const bool lead_is_base = u_getCombiningClass(lead) == 0;
  if (lead >= 0x80 && lead_is_base && is_ascii(s)) return;
  auto candidate = [&](std::size_t from) {
    for (std::size_t i = from; i < s.size();) {
      if (lead >= 0x80 && lead_is_base) i = next_non_ascii(s, i);
      if (i >= s.size()) break;
      std::size_t len = 1;
      char32_t c = static_cast<unsigned char>(s[i]) < 0x80 ? static_cast<unsigned char>(s[i])
                                                           : decode_utf8(s, i, &len);
      if (!lead_is_base || static_cast<UChar32>(c) == lead ||
          (c >= 0x80 && first_of_decomposition(norm, static_cast<UChar32>(c)) == lead))
        return i;
      i += len;
    }
    return std::string_view::npos;
  };

  auto same = [](std::string_view cluster, const Wanted& w) {
    if (cluster == w.raw) return true;
    if (is_ascii(cluster)) return cluster == w.nfd_utf8;  // ASCII is its own decomposition
    return nfd(cluster) == w.nfd;
  };
  // A needle of one code point that is its own decomposition and joins no
  // neighbour but by the rules of an ordinary character (curly quotes, say)
  // is a whole character wherever its own bytes stand between two
  // boundaries, which its neighbours settle; other candidates ask the
  // break iterator, built on the first of them.
  std::size_t lead_len = 0;
  decode_utf8(needle, 0, &lead_len);
  const bool plain_code_point =
      want.size() == 1 && lead_len == needle.size() && want[0].raw == want[0].nfd_utf8 &&
      grapheme_cluster_break(static_cast<char32_t>(lead)) == U_GCB_OTHER &&
      !u_hasBinaryProperty(lead, UCHAR_EXTENDED_PICTOGRAPHIC);
  std::optional<Breaks> it;
  std::size_t pos = 0;
  while ((pos = candidate(pos)) != std::string_view::npos) {
    if (plain_code_point && s.substr(pos, needle.size()) == needle) {
      std::size_t end = pos + needle.size();
      if (boundary_before_ascii(s, pos) && boundary_after_ascii(s, end)) fn(pos, end);
      pos = end;
      continue;
    }
    if (!it) {
      it.emplace(s);
      if (!it->ok()) return;
    }
    bool hit = (*it)->isBoundary(static_cast<int32_t>(pos));
    std::size_t end = pos;
    for (std::size_t m = 0; m < want.size() && hit; ++m) {
      int32_t e = (*it)->following(static_cast<int32_t>(end));
      hit = e != icu::BreakIterator::DONE &&
            same(s.substr(end, static_cast<std::size_t>(e) - end), want[m]);
      if (hit) end = static_cast<std::size_t>(e);
    }
    if (hit) {
      fn(pos, end);
      pos = end;
    } else {
      std::size_t len = 1;
      decode_utf8(s, pos, &len);
      pos += len;
    }
  }
}

bool in_ws_set(char c) {
  return c == '\t' || c == '\n' || c == '\r' || c == 0x11 || c == 0x12 || c == ' ';
}

// Line terminators that "$" may stand before at the end of a text, other
// than those of the white-space set.
std::size_t final_foreign_terminator(std::string_view s) {
  if (s.empty()) return 0;
  char last = s.back();
  if (last == '\x0B' || last == '\x0C') return 1;
  if (s.size() >= 2 && s.substr(s.size() - 2) == "\xC2\x85") return 2;
  if (s.size() >= 3 &&
      (s.substr(s.size() - 3) == "\xE2\x80\xA8" || s.substr(s.size() - 3) == "\xE2\x80\xA9"))
    return 3;
  return 0;
}

}  // namespace

// ------------------------------------------------------------- re

std::optional<std::string> RegularExpressionMatch::group(std::size_t i) const {
  if (i >= matchedStrings.size()) return std::nullopt;
  return matchedStrings[i];
}

RegularExpressionMatch re::search(std::string_view pattern, std::string_view text) {
  RegularExpressionMatch result;
  if (pattern.empty() || text.size() > kMaxPatternText) return result;
  const icu::RegexPattern* p = compiled(pattern);
  if (!p) return result;
  icu::UnicodeString u = to_unicode(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(p->matcher(u, status));
  if (U_FAILURE(status)) return result;
  int32_t groups = m->groupCount();
  while (m->find(status) && U_SUCCESS(status)) {
    for (int32_t g = 0; g <= groups; ++g) {
      UErrorCode gs = U_ZERO_ERROR;
      icu::UnicodeString part = m->start(g, gs) < 0 ? icu::UnicodeString() : m->group(g, gs);
      result.matchedStrings.push_back(U_FAILURE(gs) ? std::string() : to_utf8(part));
    }
  }
  return result;
}

RegularExpressionMatch re::match(std::string_view pattern, std::string_view text) {
  if (pattern.substr(0, 1) == "^") return search(pattern, text);
  return search("^" + std::string(pattern), text);
}

std::vector<std::string> re::split(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return {std::string(text)};
  const icu::RegexPattern* p = compiled(pattern);
  if (!p || text.size() > kMaxPatternText) return {};
  std::string stripped = replace(replace(pattern, "\\(", ""), "(?", "");
  bool has_groups = stripped.find('(') != std::string::npos;
  icu::UnicodeString u = to_unicode(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(p->matcher(u, status));
  if (U_FAILURE(status)) return {};
  std::vector<std::string> out;
  int32_t e = 0;
  icu::UnicodeString previous;
  bool any = false;
  while (m->find(status) && U_SUCCESS(status)) {
    if (has_groups && any) out.push_back(to_utf8(previous));
    int32_t st = m->start(status);
    out.push_back(to_utf8(icu::UnicodeString(u, e, st - e)));
    e = m->end(status);
    previous = m->group(status);
    any = true;
  }
  if (has_groups && any) out.push_back(to_utf8(previous));
  out.push_back(to_utf8(icu::UnicodeString(u, e)));
  return out;
}

std::string re::sub(std::string_view pattern, std::string_view replacement, std::string_view text) {
  std::string templ(replacement);
  for (char d = '0'; d <= '9'; ++d) {
    const char from[] = {'\\', d, 0};
    const char to[] = {'$', d, 0};
    templ = replace(templ, from, to);
  }
  const icu::RegexPattern* p = compiled(pattern);
  if (!p || text.size() > kMaxPatternText) return std::string(text);
  icu::UnicodeString u = to_unicode(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(p->matcher(u, status));
  if (U_FAILURE(status)) return std::string(text);
  icu::UnicodeString out = m->replaceAll(to_unicode(templ), status);
  if (U_FAILURE(status)) return std::string(text);
  return to_utf8(out);
}

// ------------------------------------------------------------- text

bool is_ascii(std::string_view s) { return next_non_ascii(s, 0) == s.size(); }

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = next_non_ascii(s, 0); i < s.size(); i = next_non_ascii(s, i)) {
    Utf8Step step = utf8_step(s, i);
    if (!step.valid) return false;
    i += step.length;
  }
  return true;
}

std::string to_valid_utf8(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t ascii_end = next_non_ascii(s, i);
    out.append(s.substr(i, ascii_end - i));
    i = ascii_end;
    if (i >= s.size()) break;
    Utf8Step step = utf8_step(s, i);
    if (step.valid) {
      out.append(s.substr(i, step.length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += step.length;
  }
  return out;
}

namespace {

// The changes of valid_utf8_plain_quotes in order: put(at, skip, with) has
// the skip bytes at offset at become with. No byte before at + skip is read
// after the call, so put may write over them.
template <typename Put>
void plain_quote_changes(std::string_view s, Put&& put) {
  // The previous non-ASCII sequence, when it ends where the next begins:
  // a prepended mark there takes a quote into its character. A sequence
  // that changed (a quote, or one that became U+FFFD) is no such mark, as
  // replace() has it on the repaired text, so only unchanged ones are read.
  std::size_t last_begin = 0, last_end = 0;
  bool last_kept = false;
  for (std::size_t i = next_non_ascii(s, 0); i < s.size(); i = next_non_ascii(s, i)) {
    Utf8Step step = utf8_step(s, i);
    bool kept = step.valid;
    if (!step.valid) {
      put(i, step.length, "\xEF\xBF\xBD");
    } else if (step.length == 3 && static_cast<unsigned char>(s[i]) == 0xE2 &&
               static_cast<unsigned char>(s[i + 1]) == 0x80) {
      auto third = static_cast<unsigned char>(s[i + 2]);
      bool quote = third == 0x98 || third == 0x99 || third == 0x9C || third == 0x9D;
      bool before = !(last_end == i && last_kept &&
                      grapheme_cluster_break(decode_utf8(s, last_begin)) == U_GCB_PREPEND);
      std::size_t j = i + 3;
      bool after = j == s.size() || static_cast<unsigned char>(s[j]) < 0x80 ||
                   !utf8_step(s, j).valid || boundary_after_ascii(s, j);
      if (quote && before && after) {
        put(i, 3, third >= 0x9C ? "\"" : "'");
        kept = false;
      }
    }
    last_begin = i;
    last_end = i + step.length;
    last_kept = kept;
    i = last_end;
  }
}

}  // namespace

std::optional<std::string> valid_utf8_plain_quotes(std::string_view s) {
  std::string out;
  std::size_t copied = 0;
  plain_quote_changes(s, [&](std::size_t at, std::size_t skip, std::string_view with) {
    if (out.empty()) out.reserve(s.size() + 2);
    out.append(s.substr(copied, at - copied)).append(with);
    copied = at + skip;
  });
  if (copied == 0) return std::nullopt;
  out.append(s.substr(copied));
  return out;
}

bool valid_utf8_plain_quotes_in_place(std::string& text) {
  const std::string_view s = text;
  char* const d = text.data();
  // Output so far: d[0, w) while every change has fitted where its bytes
  // were, then a copy, once a U+FFFD would outgrow what has been saved.
  std::size_t w = 0, copied = 0;
  bool changed = false, copying = false;
  std::string out;
  plain_quote_changes(s, [&](std::size_t at, std::size_t skip, std::string_view with) {
    changed = true;
    if (!copying && w + (at - copied) + with.size() > at + skip) {
      copying = true;
      out.reserve(s.size() + 2);
      out.assign(d, w);
    }
    if (copying) {
      out.append(s.substr(copied, at - copied)).append(with);
    } else {
      if (w != copied) std::memmove(d + w, d + copied, at - copied);
      w += at - copied;
      std::memcpy(d + w, with.data(), with.size());
      w += with.size();
    }
    copied = at + skip;
  });
  if (!changed) return false;
  if (copying) {
    out.append(s.substr(copied));
    text = std::move(out);
  } else {
    std::memmove(d + w, d + copied, s.size() - copied);
    text.resize(w + s.size() - copied);
  }
  return true;
}

std::size_t find_any(std::string_view s, std::size_t from, char a, char b, char c) {
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c);
  for (; i + 16 <= s.size(); i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)),
                             _mm_cmpeq_epi8(x, vc));
    if (int mask = _mm_movemask_epi8(m)) return i + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  for (; i < s.size(); ++i)
    if (s[i] == a || s[i] == b || s[i] == c) return i;
  return std::string_view::npos;
}

std::size_t find_bytes(std::string_view s, std::string_view needle, std::size_t from) {
  if (needle.size() < 2) return s.find(needle, from);
  // Where the first byte is rare, each search call skips far; once it has
  // come often, its first two bytes are looked for together instead,
  // sixteen bytes a step, so that a frequent one costs no call of its own.
  constexpr int kCallsBeforePairs = 64;
  std::size_t at = s.find(needle[0], from);
  for (int calls = 0; at != std::string_view::npos && calls < kCallsBeforePairs; ++calls) {
    if (s.substr(at, needle.size()) == needle) return at;
    at = s.find(needle[0], at + 1);
  }
  const std::string_view a = needle.substr(0, 1), b = needle.substr(1, 1);
  for (at = at == std::string_view::npos ? at : find_pair(s, at, a, b);
       at != std::string_view::npos; at = find_pair(s, at + 1, a, b)) {
    if (s.substr(at, needle.size()) == needle) return at;
  }
  return std::string_view::npos;
}

#if defined(__SSE2__)
namespace {

// Lanes of x equal to one of the N bytes in set.
template <std::size_t N>
__m128i any_of(__m128i x, const __m128i* set) {
  __m128i m = _mm_cmpeq_epi8(x, set[0]);
  for (std::size_t k = 1; k < N; ++k) m = _mm_or_si128(m, _mm_cmpeq_epi8(x, set[k]));
  return m;
}

// find_pair's blocks for sets of A and B bytes: true with *i at the pair
// when one is found, else false with *i where fewer than 17 bytes are left.
// Two blocks a step, tested together: pairs are rare where it is called.
template <std::size_t A, std::size_t B>
bool find_pair_blocks(std::string_view s, std::size_t* i, const __m128i* a, const __m128i* b) {
  auto block = [](const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  auto hits = [&](const char* p) {
    return _mm_and_si128(any_of<A>(block(p), a), any_of<B>(block(p + 1), b));
  };
  std::size_t at = *i;
  for (; at + 33 <= s.size(); at += 32) {
    const char* p = s.data() + at;
    const __m128i low = hits(p), high = hits(p + 16);
    if (_mm_movemask_epi8(_mm_or_si128(low, high)) != 0) {
      const auto mask = static_cast<unsigned>(_mm_movemask_epi8(low)) |
                        static_cast<unsigned>(_mm_movemask_epi8(high)) << 16;
      *i = at + static_cast<std::size_t>(__builtin_ctz(mask));
      return true;
    }
  }
  for (; at + 17 <= s.size(); at += 16) {
    if (int mask = _mm_movemask_epi8(hits(s.data() + at))) {
      *i = at + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
      return true;
    }
  }
  *i = at;
  return false;
}

template <std::size_t A>
bool find_pair_blocks(std::string_view s, std::size_t* i, const __m128i* a, std::size_t b_size,
                      const __m128i* b) {
  switch (b_size) {
    case 1:
      return find_pair_blocks<A, 1>(s, i, a, b);
    case 2:
      return find_pair_blocks<A, 2>(s, i, a, b);
    default:
      return find_pair_blocks<A, 3>(s, i, a, b);
  }
}

}  // namespace
#endif

std::size_t find_pair(std::string_view s, std::size_t from, std::string_view first,
                      std::string_view second) {
  auto in = [](std::string_view set, char c) { return set.find(c) != std::string_view::npos; };
  if (from >= s.size()) return std::string_view::npos;
  std::size_t i = from;
#if defined(__SSE2__)
  if (!first.empty() && first.size() <= 3 && !second.empty() && second.size() <= 3) {
    __m128i a[3], b[3];
    for (std::size_t k = 0; k < first.size(); ++k) a[k] = _mm_set1_epi8(first[k]);
    for (std::size_t k = 0; k < second.size(); ++k) b[k] = _mm_set1_epi8(second[k]);
    bool found = false;
    switch (first.size()) {
      case 1:
        found = find_pair_blocks<1>(s, &i, a, second.size(), b);
        break;
      case 2:
        found = find_pair_blocks<2>(s, &i, a, second.size(), b);
        break;
      default:
        found = find_pair_blocks<3>(s, &i, a, second.size(), b);
        break;
    }
    if (found) return i;
  }
#endif
  for (; i + 1 < s.size(); ++i)
    if (in(first, s[i]) && in(second, s[i + 1])) return i;
  return std::string_view::npos;
}

std::size_t next_line_terminator(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    // Past sixteen (SSE2) or eight bytes at a time while none is below
    // 0x0E, where the terminators of ASCII lie, or from 0x80, where the
    // others begin.
#if defined(__SSE2__)
    for (const __m128i low = _mm_set1_epi8(0x0E); i + 16 <= s.size(); i += 16) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
      if (int mask = _mm_movemask_epi8(_mm_cmplt_epi8(x, low))) {  // signed: 0x80 up too
        i += __builtin_ctz(static_cast<unsigned>(mask));
        break;
      }
    }
#endif
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    for (std::uint64_t word; i + 8 <= s.size(); i += 8) {
      std::memcpy(&word, s.data() + i, 8);
      if (((word - ones * 0x0E) & ~word & highs) != 0 || (word & highs) != 0) break;
    }
    if (i >= s.size()) break;
    if (line_terminator_at(s, i) != 0) return i;
    ++i;
  }
  return s.size();
}

std::vector<std::size_t> grapheme_boundaries(std::string_view s) {
  std::vector<std::size_t> out;
  for_each_boundary(s, [&](std::size_t b) {
    out.push_back(b);
    return true;
  });
  return out;
}

std::size_t length(std::string_view s) {
  std::size_t n = 0;
  for_each_boundary(s, [&](std::size_t) {
    ++n;
    return true;
  });
  return n - 1;
}

std::size_t tail_bytes(std::string_view s, std::size_t n) {
  std::size_t seen = 0, at = s.size();
  for_each_boundary_from_end(s, [&](std::size_t b) {
    at = b;
    return seen++ < n;
  });
  return s.size() - at;
}

std::size_t context_free_point(std::string_view s, std::size_t at) {
  if (s.empty()) return std::string_view::npos;
  if (at >= s.size()) at = s.size() - 1;
  for (std::size_t i = at + 1; i-- > 0;) {
    auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) == 0x80) continue;
    char32_t c = decode_utf8(s, i);
    if (c < 0x80 ? (c >= 0x20 && c < 0x7F)
                 : grapheme_cluster_break(c) == U_GCB_OTHER &&
                       !u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC)) {
      return i;
    }
  }
  return std::string_view::npos;
}

bool text_equal(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // An ASCII character is its own decomposition and a starter, which no
  // mark after it moves before: a common ASCII prefix stays the start of
  // both canonical forms, and the character after it settles the answer
  // when it is ASCII in both or missing in one.
  std::size_t i = 0;
  const std::size_t common = std::min(a.size(), b.size());
  while (i < common && a[i] == b[i] && static_cast<unsigned char>(a[i]) < 0x80) ++i;
  if (i == a.size() || i == b.size()) return false;
  const bool ascii_a = static_cast<unsigned char>(a[i]) < 0x80,
             ascii_b = static_cast<unsigned char>(b[i]) < 0x80;
  if (ascii_a && ascii_b) return false;
  // Against an ASCII character, one whose decomposition begins with another
  // code point never matches: a starter there stays first, and a mark,
  // whatever the reordering, leaves a mark first.
  if (ascii_a != ascii_b) {
    std::string_view other = ascii_a ? b : a;
    if (utf8_step(other, i).valid) {
      char32_t c = decode_utf8(other, i);
      // Most code points settle it without the normaliser (a pilcrow
      // against a link's "#", say), which a short conversion would load
      // for this alone.
      if (!may_decompose_to_ascii(c)) return false;
      const icu::Normalizer2* n = nfd_instance();
      if (n && first_of_decomposition(n, static_cast<UChar32>(c)) != (ascii_a ? a[i] : b[i]))
        return false;
    }
  }
  if (is_ascii(a) && is_ascii(b)) return false;
  return nfd(a) == nfd(b);
}

std::string canonical_form(std::string_view s) {
  if (is_ascii(s)) return std::string(s);
  return to_utf8(nfd(s));
}

bool startswith(std::string_view s, std::string_view prefix) {
  if (prefix.empty()) return true;
  if (byte_exact_needle(prefix, s.substr(0, 4 * prefix.size() + 4))) {
    return s.substr(0, prefix.size()) == prefix && boundary_after_ascii(s, prefix.size());
  }
  std::vector<std::string_view> want = clusters_of(prefix);
  std::vector<std::string_view> have;
  std::size_t prev = 0;
  bool first = true;
  for_each_boundary(s, [&](std::size_t b) {
    if (!first) have.push_back(s.substr(prev, b - prev));
    first = false;
    prev = b;
    return have.size() < want.size();
  });
  if (have.size() < want.size()) return false;
  for (std::size_t k = 0; k < want.size(); ++k)
    if (!text_equal(have[k], want[k])) return false;
  return true;
}

bool endswith(std::string_view s, std::string_view suffix) {
  if (suffix.empty()) return true;
  if (byte_exact_needle(
          suffix,
          s.substr(s.size() > 4 * suffix.size() + 4 ? s.size() - 4 * suffix.size() - 4 : 0))) {
    if (s.size() < suffix.size()) return false;
    std::size_t at = s.size() - suffix.size();
    return s.substr(at) == suffix && boundary_before_ascii(s, at);
  }
  std::vector<std::string_view> want = clusters_of(suffix);
  std::vector<std::string_view> have;
  std::size_t prev = s.size();
  bool first = true;
  for_each_boundary_from_end(s, [&](std::size_t b) {
    if (!first) have.push_back(s.substr(b, prev - b));
    first = false;
    prev = b;
    return have.size() < want.size();
  });
  if (have.size() < want.size()) return false;
  for (std::size_t k = 0; k < want.size(); ++k)
    if (!text_equal(have[k], want[want.size() - 1 - k])) return false;
  return true;
}

std::string replace(std::string_view s, std::string_view old_text, std::string_view new_text) {
  std::string out;
  std::size_t copied = 0;
  find_occurrences(s, old_text, [&](std::size_t b, std::size_t e) {
    out.append(s.substr(copied, b - copied));
    out.append(new_text);
    copied = e;
  });
  if (copied == 0 && out.empty()) return std::string(s);
  out.append(s.substr(copied));
  return out;
}

void replace_in_place(std::string& s, std::string_view old_text, std::string_view new_text) {
  if (new_text.size() > old_text.size()) {
    s = replace(s, old_text, new_text);
    return;
  }
  // Found first: the search reads the text around each match.
  std::vector<std::pair<std::size_t, std::size_t>> found;
  find_occurrences(s, old_text, [&](std::size_t b, std::size_t e) { found.emplace_back(b, e); });
  if (found.empty()) return;
  char* d = s.data();
  std::size_t w = found[0].first, copied = w;
  for (auto [b, e] : found) {
    std::memmove(d + w, d + copied, b - copied);
    w += b - copied;
    std::memcpy(d + w, new_text.data(), new_text.size());
    w += new_text.size();
    copied = e;
  }
  std::memmove(d + w, d + copied, s.size() - copied);
  s.resize(w + s.size() - copied);
}

bool whole_ascii_run(std::string_view s, std::size_t begin, std::size_t end) {
  return boundary_before_ascii(s, begin) && boundary_after_ascii(s, end);
}

std::string replace_each(
    std::string_view s,
    std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  auto in_turn = [&] {
    std::string t(s);
    for (const auto& [old_text, new_text] : pairs) t = replace(t, old_text, new_text);
    return t;
  };
  // Such a replacement neither changes where its neighbours' characters
  // end nor makes a needle, so the needles may be found together.
  std::vector<char32_t> leads;
  for (const auto& [old_text, new_text] : pairs) {
    std::size_t len = 0;
    char32_t c = old_text.empty() ? 0 : decode_utf8(old_text, 0, &len);
    bool printable = !new_text.empty() && std::all_of(new_text.begin(), new_text.end(),
                                                      [](char b) { return b >= 0x20 && b < 0x7F; });
    // Beyond ASCII only these three decompose to ASCII (a test checks it).
    if (c < 0x80 || c == 0x037E || c == 0x1FEF || c == 0x212A || len != old_text.size() ||
        !printable)
      return in_turn();
    leads.push_back(c);
  }
  if (is_ascii(s)) return std::string(s);
  const icu::Normalizer2* norm = nfd_instance();
  if (!norm) return in_turn();
  for (char32_t c : leads) {
    if (!norm->isInert(static_cast<UChar32>(c)) || grapheme_cluster_break(c) != U_GCB_OTHER ||
        u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EXTENDED_PICTOGRAPHIC))
      return in_turn();
  }
  std::string out;
  std::size_t copied = 0;
  for (std::size_t i = next_non_ascii(s, 0); i < s.size(); i = next_non_ascii(s, i)) {
    std::size_t len = 1;
    char32_t c = decode_utf8(s, i, &len);
    auto k = std::find(leads.begin(), leads.end(), c);
    if (k != leads.end()) {
      if (boundary_before_ascii(s, i) && boundary_after_ascii(s, i + len)) {
        if (out.empty()) out.reserve(s.size());
        out.append(s.substr(copied, i - copied)).append(pairs.begin()[k - leads.begin()].second);
        copied = i + len;
      }
    } else if (std::find(leads.begin(), leads.end(),
                         static_cast<char32_t>(first_of_decomposition(
                             norm, static_cast<UChar32>(c)))) != leads.end()) {
      return in_turn();  // a character equivalent to one beginning with a needle
    }
    i += len;
  }
  if (copied == 0) return std::string(s);
  out.append(s.substr(copied));
  return out;
}

std::vector<std::string> split(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && in_ws_set(s[i])) ++i;
    std::size_t j = i;
    while (j < s.size() && !in_ws_set(s[j])) ++j;
    if (j > i) out.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

std::vector<std::string> split(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  std::size_t from = 0;
  find_occurrences(s, sep, [&](std::size_t b, std::size_t e) {
    if (b > from) out.emplace_back(s.substr(from, b - from));
    from = e;
  });
  if (s.size() > from) out.emplace_back(s.substr(from));
  return out;
}

std::string lstrip(std::string_view s, std::string_view chars) {
  if (!chars.empty()) return re::sub("^" + std::string(chars) + "+", "", s);
  std::size_t i = 0;
  while (i < s.size() && in_ws_set(s[i])) ++i;
  return std::string(s.substr(i));
}

namespace {

// rstrip() without a copy where the result is a part of s.
std::string_view rstrip_view(std::string_view s, std::string& storage) {
  const std::size_t keep = final_foreign_terminator(s);
  const std::size_t end = s.size() - keep;
  std::size_t i = end;
  while (i > 0 && in_ws_set(s[i - 1])) --i;
  if (keep == 0) return s.substr(0, i);
  if (i == end) return s;
  storage.assign(s.substr(0, i)).append(s.substr(end));
  return storage;
}

}  // namespace

std::string rstrip(std::string_view s, std::string_view chars) {
  if (!chars.empty()) return re::sub(std::string(chars) + "+$", "", s);
  std::string storage;
  return std::string(rstrip_view(s, storage));
}

std::string strip(std::string_view s, std::string_view chars) {
  if (!chars.empty()) return rstrip(lstrip(s, chars), chars);
  std::string storage;
  return std::string(strip_view(s, storage));
}

std::string_view strip_view(std::string_view s, std::string& storage) {
  std::size_t i = 0;
  while (i < s.size() && in_ws_set(s[i])) ++i;
  return rstrip_view(s.substr(i), storage);
}

std::vector<std::string> wrap(std::string_view s, std::int64_t width) {
  std::vector<std::string> out;
  if (s.empty()) return out;
  if (width < 1) width = 1;
  std::size_t start = 0;
  std::int64_t count = 0;
  for_each_boundary(s, [&](std::size_t b) {
    if (b == 0) return true;
    if (++count == width) {
      out.emplace_back(s.substr(start, b - start));
      start = b;
      count = 0;
    }
    return true;
  });
  if (start < s.size()) out.emplace_back(s.substr(start));
  return out;
}

std::string join(std::string_view sep, const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.append(sep);
    out.append(items[i]);
  }
  return out;
}

std::string repeat(std::string_view s, std::int64_t n) {
  std::string out;
  if (n <= 0) return out;
  out.reserve(s.size() * static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) out.append(s);
  return out;
}

std::string char_at(std::string_view s, std::int64_t i) {
  std::vector<std::size_t> b = grapheme_boundaries(s);
  auto count = static_cast<std::int64_t>(b.size()) - 1;
  if (i < 0) i += count;
  if (i < 0 || i >= count) return {};
  return std::string(s.substr(b[i], b[i + 1] - b[i]));
}

std::string chr(std::uint32_t c) {
  std::string out;
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

std::vector<std::int64_t> xrange(std::int64_t n) {
  std::vector<std::int64_t> out;
  for (std::int64_t i = 0; i < n; ++i) out.push_back(i);
  return out;
}

char32_t decode_utf8(std::string_view s, std::size_t i, std::size_t* len) {
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (i + n > s.size()) n = 1;
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  if (len) *len = n;
  return c;
}

std::optional<std::int64_t> parse_decimal(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return std::nullopt;
  // Accumulate negatively so that the minimum value fits.
  std::int64_t value = 0;
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    int d = s[i] - '0';
    if (value < (min + d) / 10) return std::nullopt;
    value = value * 10 - d;
  }
  if (!negative) {
    if (value == min) return std::nullopt;
    value = -value;
  }
  return value;
}

int grapheme_cluster_break(char32_t c) {
  if (c < 0x80) {
    if (c == '\r') return U_GCB_CR;
    if (c == '\n') return U_GCB_LF;
    return c < 0x20 || c == 0x7F ? U_GCB_CONTROL : U_GCB_OTHER;
  }
  // Latin-1 and the letters and modifiers up to U+02FF, but for the soft
  // hyphen (a control), and most general punctuation are ordinary
  // characters: no property lookup, whose code and tables a short
  // conversion would touch for a quote or a dash.
  if ((c >= 0xA0 && c < 0x300 && c != 0xAD) || (c >= 0x2010 && c <= 0x2027) ||
      (c >= 0x202F && c <= 0x205F))
    return U_GCB_OTHER;
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
}

// The White_Space property's list, stable since Unicode 6.3 (a test checks
// it against ICU's \s): no property lookup, whose code and tables a short
// conversion would touch for a no-break space.
bool is_pattern_space(char32_t c) {
  if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || c == 0x20;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string collapse_white_space(std::string_view s) { return collapse_white_space(s, {}); }

namespace {

bool ordinary_ascii(unsigned char b) { return b > 0x20 && b < 0x7F; }

// Whether the eight bytes at s[i] are printable ASCII whose spaces stand
// alone, the last one no space: the collapse leaves such bytes as they are.
bool unchanged_word(std::string_view s, std::size_t i) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull,
                          lows = 0x7F7F7F7F7F7F7F7Full;
  std::uint64_t word;
  std::memcpy(&word, s.data() + i, 8);
  if ((word & highs) != 0 || ((word - ones * 0x20) & ~word & highs) != 0) return false;
  std::uint64_t x = word ^ (ones * 0x20);
  std::uint64_t spaces = ~(((x & lows) + lows) | x) & highs;  // exactly the 0x20 bytes
  return (spaces & (spaces << 8)) == 0 && (spaces >> 56) == 0;
}

// How many bytes from s[i], at most limit, the collapse leaves as they are
// when no white space comes just before s[i]: sixteen at a time where SSE2
// is there, eight else; 0 when s[i] needs a look of its own.
std::size_t unchanged_prefix(std::string_view s, std::size_t i, std::size_t limit) {
#if defined(__SSE2__)
  if (i + 17 <= s.size()) {
    // A byte below 0x20 or from 0x80 (signed), or a space with one of
    // those or another space after it.
    const __m128i space = _mm_set1_epi8(' '), above_space = _mm_set1_epi8(' ' + 1);
    for (std::size_t k = 0;;) {
      const char* p = s.data() + i + k;
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
      __m128i stop =
          _mm_or_si128(_mm_cmplt_epi8(x, space),
                       _mm_and_si128(_mm_cmpeq_epi8(x, space), _mm_cmplt_epi8(next, above_space)));
      if (int mask = _mm_movemask_epi8(stop))
        return std::min(k + __builtin_ctz(static_cast<unsigned>(mask)), limit);
      k += 16;
      if (k >= limit || i + k + 17 > s.size()) return std::min(k, limit);
    }
  }
#endif
  return limit >= 8 && i + 8 <= s.size() && unchanged_word(s, i) ? 8 : 0;
}

}  // namespace

std::string collapse_white_space(std::string_view s, const std::vector<std::size_t>& before) {
  std::string out;
  out.reserve(s.size() + before.size());
  const std::size_t n = s.size();
  std::size_t i = 0, copied = 0, next = 0;
  std::size_t due = before.empty() ? n : before[0];
  bool in_run = false;
  // Text is copied in blocks between the places the collapse changes: runs
  // of white space other than one space, and the backslashes due.
  while (i < n) {
    if (i == due) {
      out.append(s.substr(copied, i - copied)).push_back('\\');
      copied = i;
      due = ++next < before.size() ? before[next] : n;
    }
    if (!in_run) {
      if (std::size_t k = unchanged_prefix(s, i, due - i)) {
        i += k;
        continue;
      }
    }
    auto b = static_cast<unsigned char>(s[i]);
    if (ordinary_ascii(b) || (b == ' ' && !in_run && i + 1 < n &&
                              ordinary_ascii(static_cast<unsigned char>(s[i + 1])))) {
      in_run = false;
      ++i;
      continue;
    }
    std::size_t len = 1;
    bool white = b < 0x80 ? (b >= 0x09 && b <= 0x0D) || b == 0x20
                          : is_pattern_space(decode_utf8(s, i, &len));
    if (white) {
      if (!in_run) {
        out.append(s.substr(copied, i - copied)).push_back(' ');
        in_run = true;
      }
      copied = i + len;
    } else {
      in_run = false;
    }
    i += len;
  }
  out.append(s.substr(copied));
  return out;
}

}  // namespace morvane

#include "markdownify.h"

#include "text_ops.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
__m128i block_at(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Lanes of the 16 bytes at p where a backward search for a bullet in the
// line stops: a bullet mark before a space, or a byte that may begin a line
// terminator. p[16] must be readable.
unsigned bullet_or_terminator_lanes(const char* p) {
  const __m128i x = block_at(p), next = block_at(p + 1);
  const __m128i mark = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('*')), _mm_cmpeq_epi8(x, _mm_set1_epi8('-'))),
      _mm_cmpeq_epi8(x, _mm_set1_epi8('+')));
  const __m128i bullet = _mm_and_si128(mark, _mm_cmpeq_epi8(next, _mm_set1_epi8(' ')));
  // Signed compares: bytes from 0x80 are below 0x0A.
  const __m128i ascii_terminator =
      _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(0x09)), _mm_cmplt_epi8(x, _mm_set1_epi8(0x0E)));
  const __m128i lead = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xC2))),
                                    _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xE2))));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(bullet, _mm_or_si128(ascii_terminator, lead))));
}
#endif

// Whether a bullet stands in the line that ends at offset at (a line feed,
// or the "__" of a break), reading back to a line terminator or to from,
// where before_from tells about the part of the line before it.
bool bullet_in_line(std::string_view s, std::size_t from, bool before_from, std::size_t at) {
  std::size_t j = at;
#if defined(__SSE2__)
  // Lines are long and hold few candidates: sixteen bytes a step.
  for (; j >= from + 16; j -= 16) {
    for (unsigned lanes = bullet_or_terminator_lanes(s.data() + j - 16); lanes != 0;) {
      const unsigned lane = 31 - static_cast<unsigned>(__builtin_clz(lanes));
      const std::size_t k = j - 16 + lane;
      if (bullet_at(s, k)) return true;
      if (line_terminator_at(s, k) != 0) return false;
      lanes &= ~(1u << lane);
    }
  }
#endif
  while (j-- > from) {
    if (bullet_at(s, j)) return true;
    if (line_terminator_at(s, j) != 0) return false;
  }
  return before_from;
}

// The first offset >= i where "\n\n" or "__" begins, npos if none: where
// runs to cut and breaks begin.
std::size_t next_run_or_break(std::string_view s, std::size_t i) {
  const std::size_t n = s.size();
#if defined(__SSE2__)
  const __m128i line_feed = _mm_set1_epi8('\n'), under = _mm_set1_epi8('_');
  // A byte equal to the next, and either of the two.
  auto pairs = [&](const char* p) {
    const __m128i x = block_at(p);
    return _mm_and_si128(_mm_cmpeq_epi8(x, block_at(p + 1)),
                         _mm_or_si128(_mm_cmpeq_epi8(x, line_feed), _mm_cmpeq_epi8(x, under)));
  };
  for (; i + 33 <= n; i += 32) {
    const __m128i low = pairs(s.data() + i), high = pairs(s.data() + i + 16);
    if (_mm_movemask_epi8(_mm_or_si128(low, high)) != 0) {
      const auto mask = static_cast<unsigned>(_mm_movemask_epi8(low)) |
                        static_cast<unsigned>(_mm_movemask_epi8(high)) << 16;
      return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
  }
  for (; i + 17 <= n; i += 16) {
    if (int mask = _mm_movemask_epi8(pairs(s.data() + i)))
      return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  for (; i + 1 < n; ++i)
    if ((s[i] == '\n' || s[i] == '_') && s[i + 1] == s[i]) return i;
  return std::string_view::npos;
}

constexpr std::string_view kBreak = "__BR__";

}  // namespace

// The three clean-ups in one pass, in place. join_list_lines() takes a
// whole run of line feeds, one that ends a line holding a bullet and comes
// just before another bullet, to one line feed; the cut takes every other
// run of two or more to two. Neither makes or merges runs, so each run is
// settled where it stands. A break, "__BR__", holds no line feed and keeps
// its neighbours, so the breaks are replaced in the same pass, leftmost
// first; the bullets are read as the text was before any break became
// spaces ("-__BR__ x" holds none).
std::string clean_up(std::string markdown) {
  const std::string_view s = markdown;
  const std::size_t n = s.size();
  char* const d = markdown.data();
  // Bytes before `copied` have gone to d[0, w); those from it are as they
  // came. A line that began before copied holds a bullet there when
  // `bullet_before` says so.
  std::size_t w = 0, copied = 0;
  bool bullet_before = false;
  auto put = [&](std::size_t at, std::size_t skip, std::string_view with) {
    if (w != copied) std::memmove(d + w, d + copied, at - copied);
    w += at - copied;
    std::memcpy(d + w, with.data(), with.size());
    w += with.size();
    copied = at + skip;
  };
  for (std::size_t i = next_run_or_break(s, 0); i != std::string_view::npos;
       i = next_run_or_break(s, i)) {
    if (s[i] == '\n') {
      std::size_t k = i + 2;
      while (k < n && s[k] == '\n') ++k;
      const std::size_t keep =
          bullet_at(s, k) && bullet_in_line(s, copied, bullet_before, i) ? 1 : 2;
      if (k - i != keep) {
        put(i, k - i, std::string_view("\n\n", keep));
        bullet_before = false;
      }
      i = k;
    } else if (s.substr(i, kBreak.size()) == kBreak && whole_ascii_run(s, i, i + kBreak.size())) {
      // Read before the text up to i moves down over it.
      bullet_before = bullet_in_line(s, copied, bullet_before, i);
      put(i, kBreak.size(), "  ");
      i += kBreak.size();
    } else {
      ++i;
    }
  }
  if (copied == 0) return markdown;
  if (w != copied) std::memmove(d + w, d + copied, n - copied);
  markdown.resize(w + n - copied);
  return markdown;
}

std::string markdownify(std::string_view html, const Options& options) {
  return clean_up(convert(html, options));
}

std::string markdownify_owned(std::string&& html, const Options& options) {
  return clean_up(convert_owned(std::move(html), options));
}

// The defaults of Options are those of main().
std::string markdownify(std::string_view html) { return markdownify(html, Options{}); }

}  // namespace morvane

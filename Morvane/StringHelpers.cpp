/*
 * Cuts text by characters, searches it with a pattern, form-encodes it, and cleans and resolves
 * link references. resolve_reference() has split_uri() cut both texts into views, chooses each
 * component from the reference or the base, and joins them again; a relative path goes through
 * merge() and remove_dot_segments() on the way. clean_href() asks has_space_or_control() first and
 * copies a text without such bytes as it is. No state is shared between calls, and split parts
 * stay valid only while the text they came from does.
 */
#include "StringHelpers.h"

#include "text_ops.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvane {

std::string substring_starting_at(std::string_view s, std::size_t n) {
  if (n == 0) return std::string(s);
  std::vector<std::size_t> b = grapheme_boundaries(s);
  // b[n] serves as the byte offset where character n starts, so an n beyond the list leaves no
  // text.
  if (n >= b.size()) return {};
  return std::string(s.substr(b[n]));
}

std::string substring_ending_at(std::string_view s, std::size_t n) {
  std::vector<std::size_t> b = grapheme_boundaries(s);
  if (n >= b.size()) return std::string(s);
  return std::string(s.substr(0, b[n]));
}

bool matches(std::string_view s, std::string_view pattern) {
  if (pattern.empty()) return false;
  return re::search(pattern, s).boolValue();
}

std::optional<std::string> stringByAddingPercentEncodingForFormUrlencoded(std::string_view s) {
  if (to_valid_utf8(s) != s) return std::nullopt;
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '.' || c == '_' || c == '*';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      // c is unsigned, so a byte from 0x80 up still gives an index of 0 to 15: 0xC3 becomes %C3 by
      // way of 12 and 3.
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

namespace {

// An absent part differs from an empty one: "a?" has an empty query, "a" has none, and
// resolve_reference() writes the "?" back only for the first.
struct UriParts {
  std::optional<std::string_view> scheme, authority, query, fragment;
  std::string_view path;
};

bool is_scheme(std::string_view s) {
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (s.empty() || !alpha(s[0])) return false;
  return std::all_of(s.begin() + 1, s.end(), [&](char c) {
    return alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
}

// The splitting expression of RFC 3986 appendix B, by hand, with a scheme
// taken only when it is one by section 3.1 ("1:x" is a relative path).
UriParts split_uri(std::string_view s) {
  UriParts u;
  // The colon counts only when it comes before the other delimiters: in "a/b:c" the slash is found
  // first, so there is no scheme.
  std::size_t colon = s.find_first_of(":/?#");
  if (colon != std::string_view::npos && s[colon] == ':' && is_scheme(s.substr(0, colon))) {
    u.scheme = s.substr(0, colon);
    s.remove_prefix(colon + 1);
  }
  if (s.substr(0, 2) == "//") {
    std::size_t end = s.find_first_of("/?#", 2);
    if (end == std::string_view::npos) end = s.size();
    u.authority = s.substr(2, end - 2);
    s.remove_prefix(end);
  }
  std::size_t end = s.find_first_of("?#");
  if (end == std::string_view::npos) end = s.size();
  u.path = s.substr(0, end);
  s.remove_prefix(end);
  if (!s.empty() && s[0] == '?') {
    std::size_t h = s.find('#');
    if (h == std::string_view::npos) h = s.size();
    u.query = s.substr(1, h - 1);
    s.remove_prefix(h);
  }
  if (!s.empty() && s[0] == '#') u.fragment = s.substr(1);
  return u;
}

// Each turn shortens input, so the loop ends. "/a/b/../c" moves "/a" and "/b" to output, then
// "/../c" becomes "/c" and takes "/b" back out, which leaves "/a/c".
std::string remove_dot_segments(std::string_view in) {
  std::string input(in), output;
  while (!input.empty()) {
    if (input.rfind("../", 0) == 0) {
      input.erase(0, 3);
    } else if (input.rfind("./", 0) == 0 || input.rfind("/./", 0) == 0) {
      input.erase(0, 2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.rfind("/../", 0) == 0 || input == "/..") {
      input = input == "/.." ? "/" : input.substr(3);
      std::size_t last = output.rfind('/');
      // With output already empty nothing happens here, so ".." cannot climb above the root.
      output.erase(last == std::string::npos ? 0 : last);
    } else if (input == "." || input == "..") {
      input.clear();
    } else {
      // The search skips a leading slash, which moves along with its segment; finding that slash
      // itself would give a length of 0 and the loop would not end.
      std::size_t next = input.find('/', input[0] == '/' ? 1 : 0);
      if (next == std::string::npos) next = input.size();
      output.append(input, 0, next);
      input.erase(0, next);
    }
  }
  return output;
}

std::string merge(const UriParts& base, std::string_view ref_path) {
  if (base.authority && base.path.empty()) return "/" + std::string(ref_path);
  std::size_t last = base.path.rfind('/');
  if (last == std::string_view::npos) return std::string(ref_path);
  return std::string(base.path.substr(0, last + 1)) + std::string(ref_path);
}

}  // namespace

bool is_absolute_url(std::string_view s) {
  std::size_t colon = s.find(':');
  return colon != std::string_view::npos && is_scheme(s.substr(0, colon));
}

bool has_space_or_control(std::string_view s) {
  const std::size_t n = s.size();
#if defined(__SSE2__)
  if (n >= 16) {
    // Sixteen bytes a step, the last block overlapping the one before: a
    // byte up to the space is one the unsigned minimum with it leaves alone.
    const __m128i space = _mm_set1_epi8(0x20);
    return any_block<16>(s, [space](const char* b) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
      return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(x, space), x)) != 0;
    });
  }
#endif
  if (n >= 8) {
    // Eight bytes a step, likewise: a byte below 0x21 is the only kind that
    // borrows into its top bit without having it.
    return any_block<8>(s, [](const char* b) {
      std::uint64_t x;
      std::memcpy(&x, b, 8);
      // A borrow can also mark the byte above, but only a byte below 0x21 starts one, so the
      // answer holds. 0x20 gives 0xFF and hits; 0xC3 gives 0xA2, whose top bit ~x clears.
      return ((x - 0x2121212121212121u) & ~x & 0x8080808080808080u) != 0;
    });
  }
  for (char c : s)
    if (static_cast<unsigned char>(c) <= 0x20) return true;
  return false;
}

std::string clean_href(std::string_view href) {
  // What is removed below is all made of such bytes.
  if (!has_space_or_control(href)) return std::string(href);
  auto outer = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!href.empty() && outer(href.front())) href.remove_prefix(1);
  while (!href.empty() && outer(href.back())) href.remove_suffix(1);
  auto inner = [](char c) { return c == '\t' || c == '\n' || c == '\r'; };
  std::size_t first = 0;
  while (first < href.size() && !inner(href[first])) ++first;
  std::string out(href.substr(0, first));
  for (char c : href.substr(first))
    if (!inner(c)) out.push_back(c);
  return out;
}

std::string resolve_reference(std::string_view base_text, std::string_view ref_text) {
  UriParts base = split_uri(base_text);
  UriParts ref = split_uri(ref_text);
  std::optional<std::string_view> scheme, authority, query;
  std::string path;
  if (ref.scheme) {
    scheme = ref.scheme;
    authority = ref.authority;
    path = remove_dot_segments(ref.path);
    query = ref.query;
  } else {
    scheme = base.scheme;
    if (ref.authority) {
      authority = ref.authority;
      path = remove_dot_segments(ref.path);
      query = ref.query;
    } else {
      authority = base.authority;
      // A reference such as "#f" keeps the base's path, dots and all, and its query; a bare "?"
      // has a query that is present but empty, and it replaces the base's.
      if (ref.path.empty()) {
        path = std::string(base.path);
        query = ref.query ? ref.query : base.query;
      } else {
        // "../c" against the path "/a/b" merges to "/a/../c", which becomes "/c".
        path = ref.path[0] == '/' ? remove_dot_segments(ref.path)
                                  : remove_dot_segments(merge(base, ref.path));
        query = ref.query;
      }
    }
  }
  std::string out;
  if (scheme) out.append(*scheme).push_back(':');
  if (authority) out.append("//").append(*authority);
  out.append(path);
  if (query) out.append("?").append(*query);
  if (ref.fragment) out.append("#").append(*ref.fragment);
  return out;
}

}  // namespace morvane

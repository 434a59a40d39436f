#include "char_ref.h"

#include <algorithm>

namespace morvane::html {
namespace {

// Offsets into kNamedRefChars rather than pointers: the table needs no
// relocation when the program starts.
struct NamedRef {
  std::uint16_t name_offset;
  std::uint16_t value_offset;
  std::uint8_t name_size;
  std::uint8_t value_size;
};

#include "named_refs.inc"

std::string_view name_of(const NamedRef& r) {
  return {kNamedRefChars + r.name_offset, r.name_size};
}
std::string_view value_of(const NamedRef& r) {
  return {kNamedRefChars + r.value_offset, r.value_size};
}

// The references most pages use. A name ending in ';' is the longest match
// of any text that begins with it, as no name has a ';' inside.
std::size_t common_ref(const char* p, const char* end, std::string_view& value) {
  auto is = [&](std::string_view name, std::string_view v) {
    if (static_cast<std::size_t>(end - p) < name.size() || std::string_view(p, name.size()) != name)
      return false;
    value = v;
    return true;
  };
  switch (*p) {
    case 'a':
      return is("amp;", "&") ? 4 : 0;
    case 'l':
      return is("lt;", "<") ? 3 : 0;
    case 'g':
      return is("gt;", ">") ? 3 : 0;
    case 'q':
      return is("quot;", "\"") ? 5 : 0;
    case 'n':
      return is("nbsp;", "\xC2\xA0") ? 5 : 0;
    default:
      return 0;
  }
}

}  // namespace

std::size_t match_named_ref(const char* p, const char* end, std::string_view& value) {
  if (p >= end) return 0;
  if (std::size_t n = common_ref(p, end, value)) return n;
  unsigned char c = static_cast<unsigned char>(*p);
  if (c < 'A' || c > 'z') return 0;
  const NamedRef* lo = kNamedRefs + kNamedRefFirst[c - 'A'];
  const NamedRef* hi = kNamedRefs + kNamedRefFirst[c - 'A' + 1];
  std::size_t best = 0;
  // Every entry in [lo, hi) starts with p[0, k); sorted order puts an entry
  // equal to that prefix first.
  for (std::size_t k = 1; lo < hi; ++k) {
    if (lo->name_size == k) {
      best = k;
      value = value_of(*lo);
      ++lo;
    }
    if (lo >= hi || p + k >= end) break;
    char ch = p[k];
    lo = std::partition_point(lo, hi, [&](const NamedRef& r) { return name_of(r)[k] < ch; });
    hi = std::partition_point(lo, hi, [&](const NamedRef& r) { return name_of(r)[k] == ch; });
  }
  return best;
}

char32_t numeric_ref_code_point(std::uint32_t n) {
  if (n == 0 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return 0xFFFD;
  if (n >= 0x80 && n <= 0x9F && kNumericRefC1[n - 0x80] != 0) return kNumericRefC1[n - 0x80];
  return n;
}

std::size_t encode_utf8(char32_t cp, char* buf) {
  if (cp < 0x80) {
    buf[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (cp >> 6));
    buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    buf[0] = static_cast<char>(0xE0 | (cp >> 12));
    buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  buf[0] = static_cast<char>(0xF0 | (cp >> 18));
  buf[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  buf[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

}  // namespace morvane::html

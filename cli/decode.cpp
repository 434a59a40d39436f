/*
 * Bytes become UTF-8 in two stages: source_of settles how they are encoded, then decode_to_utf8
 * either runs them through an ICU converter or hands them back without their byte-order mark. When
 * neither a mark nor the caller settles it, a small tag scanner walks the start of the input
 * looking for a declared charset. Labels from the caller and from the page pass through the same
 * alias mapping before ICU sees them. Input that ends up with no converter is returned as it
 * stands, with no check that it is valid UTF-8.
 */
#include "decode.h"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>
#include <vector>

namespace morvane::cli {
namespace {

// Folds only A to Z, so the result does not depend on the locale and bytes above 0x7F pass through
// unchanged.
std::string lower_trimmed(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Labels that the web treats as another encoding than ICU would.
std::string converter_name(std::string_view label) {
  std::string l = lower_trimmed(label);
  static const char* utf8[] = {"utf-8", "utf8", "unicode-1-1-utf-8"};
  static const char* cp1252[] = {"iso-8859-1",   "iso8859-1",  "iso_8859-1",      "latin1",
                                 "l1",           "ascii",      "us-ascii",        "cp1252",
                                 "windows-1252", "x-cp1252",   "cp819",           "ibm819",
                                 "csisolatin1",  "iso-ir-100", "iso_8859-1:1987", "ansi_x3.4-1968"};
  for (const char* n : utf8)
    if (l == n) return "UTF-8";
  for (const char* n : cp1252)
    if (l == n) return "windows-1252";
  // Plain "utf-16" names no byte order; here it means little-endian.
  if (l == "utf-16" || l == "utf-16le") return "UTF-16LE";
  if (l == "utf-16be") return "UTF-16BE";
  return l;
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

std::unique_ptr<UConverter, ConverterCloser> open_converter(std::string_view label) {
  std::string name = converter_name(label);
  // A blank label is refused here, so it never reaches ICU as a name.
  if (name.empty()) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  UConverter* c = ucnv_open(name.c_str(), &status);
  if (U_FAILURE(status)) {
    if (c) ucnv_close(c);
    return nullptr;
  }
  return std::unique_ptr<UConverter, ConverterCloser>(c);
}

// Converts in chunks of 32768 UTF-16 units, appending each to out as UTF-8. For 40000 ASCII bytes
// the first pass fills the buffer and reports overflow, and the second writes the remaining 7232
// and ends the loop.
std::string convert_with(UConverter* conv, std::string_view bytes) {
  std::string out;
  std::vector<UChar> buffer(1 << 15);
  const char* src = bytes.data();
  const char* end = bytes.data() + bytes.size();
  for (;;) {
    UChar* target = buffer.data();
    // Must be reset on each pass: ICU calls return at once when handed a failing status, and the
    // overflow of the previous pass counts as one. ICU advances src itself, so the next pass
    // resumes where this one stopped.
    UErrorCode status = U_ZERO_ERROR;
    ucnv_toUnicode(conv, &target, buffer.data() + buffer.size(), &src, end, nullptr, true, &status);
    icu::UnicodeString(buffer.data(), static_cast<int32_t>(target - buffer.data()))
        .toUTF8String(out);
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
  }
  return out;
}

// Only s is folded, so word must be given in lower case.
bool starts_with_ci(std::string_view s, std::size_t at, std::string_view word) {
  if (at + word.size() > s.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = s[at + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// One attribute of a tag at position p; false at the end of the tag.
bool next_attribute(std::string_view s, std::size_t& p, std::string& name, std::string& value) {
  while (p < s.size() && (space(s[p]) || s[p] == '/')) ++p;
  if (p >= s.size() || s[p] == '>') return false;
  name.clear();
  value.clear();
  while (p < s.size() && !space(s[p]) && s[p] != '=' && s[p] != '>' && s[p] != '/')
    name.push_back(s[p++]);
  name = lower_trimmed(name);
  while (p < s.size() && space(s[p])) ++p;
  if (p >= s.size() || s[p] != '=') return true;
  ++p;
  while (p < s.size() && space(s[p])) ++p;
  if (p < s.size() && (s[p] == '"' || s[p] == '\'')) {
    char q = s[p++];
    while (p < s.size() && s[p] != q) value.push_back(s[p++]);
    // Steps over the closing quote; a value whose quote is never closed runs to the end of s.
    if (p < s.size()) ++p;
  } else {
    while (p < s.size() && !space(s[p]) && s[p] != '>') value.push_back(s[p++]);
  }
  return true;
}

// For "text/html; charset=KOI8-R" this gives "koi8-r": the whole content is lowered first, and an
// unquoted value ends at white space or a semicolon.
std::optional<std::string> charset_in_content(std::string_view content) {
  std::string c = lower_trimmed(content);
  std::size_t at = c.find("charset");
  if (at == std::string::npos) return std::nullopt;
  std::size_t p = at + 7;
  while (p < c.size() && space(c[p])) ++p;
  if (p >= c.size() || c[p] != '=') return std::nullopt;
  ++p;
  while (p < c.size() && space(c[p])) ++p;
  std::string value;
  if (p < c.size() && (c[p] == '"' || c[p] == '\'')) {
    char q = c[p++];
    while (p < c.size() && c[p] != q) value.push_back(c[p++]);
  } else {
    while (p < c.size() && !space(c[p]) && c[p] != ';') value.push_back(c[p++]);
  }
  if (value.empty()) return std::nullopt;
  return value;
}

}  // namespace

bool encoding_known(std::string_view label) { return open_converter(label) != nullptr; }

std::optional<std::string> prescan_charset(std::string_view bytes) {
  std::string_view s = bytes.substr(0, 1024);
  std::size_t p = 0;
  while (p < s.size()) {
    if (s.compare(p, 4, "<!--") == 0) {
      std::size_t end = s.find("-->", p + 4);
      // A comment that does not close within the scanned bytes ends the search, since all that
      // follows belongs to it.
      if (end == std::string_view::npos) return std::nullopt;
      p = end + 3;
    } else if (starts_with_ci(s, p, "<meta") && p + 5 < s.size() &&
               (space(s[p + 5]) || s[p + 5] == '/')) {
      p += 5;
      std::string name, value;
      bool got_pragma = false, need_pragma = false;
      std::optional<std::string> charset;
      std::vector<std::string> seen;
      while (next_attribute(s, p, name, value)) {
        // The first of several attributes with the same name counts; later ones are skipped.
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
        seen.push_back(name);
        if (name == "http-equiv" && lower_trimmed(value) == "content-type") got_pragma = true;
        // A charset found in content needs http-equiv="content-type" on the same element, in
        // either order, so the decision waits until all attributes are read. A charset attribute
        // replaces it and lifts that condition.
        if (name == "content" && !charset) {
          if (auto c = charset_in_content(value)) {
            charset = c;
            need_pragma = true;
          }
        }
        if (name == "charset") {
          charset = value;
          need_pragma = false;
        }
      }
      if (charset && (!need_pragma || got_pragma)) {
        std::string l = lower_trimmed(*charset);
        // The tag was just read as single ASCII bytes, so the input cannot really be UTF-16,
        // whatever it declares.
        if (l.rfind("utf-16", 0) == 0) return std::string("utf-8");
        if (l == "x-user-defined") return std::string("windows-1252");
        // With a label ICU cannot open, the scan goes on to the next meta element.
        if (encoding_known(l)) return l;
      }
    } else if (s[p] == '<' && p + 1 < s.size() &&
               (std::isalpha(static_cast<unsigned char>(s[p + 1])) || s[p + 1] == '/')) {
      std::size_t q = s.find_first_of(" \t\n\r\f>", p);
      // Other tags have their attributes consumed too, so that a "<meta" inside a quoted value is
      // not taken for an element.
      p = q == std::string_view::npos ? s.size() : q;
      std::string name, value;
      while (next_attribute(s, p, name, value)) {
      }
    } else {
      // Also steps over the ">" on which next_attribute stops.
      ++p;
    }
  }
  return std::nullopt;
}

namespace {

// What the bytes are in: the length of their byte-order mark and the
// converter that turns the rest into UTF-8, none when it already is UTF-8.
struct Source {
  std::size_t mark = 0;
  std::unique_ptr<UConverter, ConverterCloser> converter;
};

// The order of the branches is the precedence: the scan for a declared charset runs only when
// there is no mark and the caller gave no encoding, even if the one given turns out to be unknown.
Source source_of(std::string_view bytes, const std::optional<std::string>& encoding) {
  Source src;
  std::string label;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    src.mark = 3;
    return src;
  } else if (bytes.substr(0, 2) == "\xFF\xFE") {
    label = "utf-16le";
    src.mark = 2;
  } else if (bytes.substr(0, 2) == "\xFE\xFF") {
    label = "utf-16be";
    src.mark = 2;
  } else if (encoding) {
    label = *encoding;
  } else if (auto declared = prescan_charset(bytes)) {
    label = *declared;
  }
  // A label that cannot be opened leaves converter null, so its bytes are then treated like UTF-8.
  if (!label.empty() && converter_name(label) != "UTF-8") src.converter = open_converter(label);
  return src;
}

}  // namespace

std::string decode_to_utf8(std::string_view bytes, const std::optional<std::string>& encoding) {
  Source src = source_of(bytes, encoding);
  bytes.remove_prefix(src.mark);
  if (src.converter) return convert_with(src.converter.get(), bytes);
  return std::string(bytes);
}

std::string decode_to_utf8(std::string&& bytes, const std::optional<std::string>& encoding) {
  std::string owned = std::move(bytes);
  Source src = source_of(owned, encoding);
  if (src.converter)
    return convert_with(src.converter.get(), std::string_view(owned).substr(src.mark));
  // Shifts the text down within the same buffer; with no mark this erases nothing.
  owned.erase(0, src.mark);
  return owned;
}

}  // namespace morvane::cli

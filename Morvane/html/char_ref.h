// Character references: the longest named reference at the start of a text,
// and the code point a numeric reference stands for. Both only read inside
// the bounds they are given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morvane::html {

// Length of the longest reference name (without '&', with ';' where the
// table has it) that [p, end) starts with, 0 when none; its UTF-8 value goes
// to value.
std::size_t match_named_ref(const char* p, const char* end, std::string_view& value);

// The code point a numeric reference to n produces: U+FFFD for 0, for
// surrogates and beyond U+10FFFF, the windows-1252 characters for
// 0x80..0x9F, n itself otherwise. Callers saturate n above 0x10FFFF.
char32_t numeric_ref_code_point(std::uint32_t n);

// Appends cp as UTF-8; at most 4 bytes to buf, returns the count.
std::size_t encode_utf8(char32_t cp, char* buf);

}  // namespace morvane::html

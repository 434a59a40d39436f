// Turning input bytes into UTF-8 for the converter. A byte-order mark wins;
// then the encoding the user named; then a charset that a meta element
// declares in the first 1024 bytes; otherwise UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvane::cli {

// Whether a label names an encoding we can convert from.
bool encoding_known(std::string_view label);
// The charset label declared by a meta element in the first 1024 bytes.
std::optional<std::string> prescan_charset(std::string_view bytes);
std::string decode_to_utf8(std::string_view bytes, const std::optional<std::string>& encoding);
// The same, taking the bytes over: UTF-8 comes back in the same buffer, and
// the bytes are released before the result returns.
std::string decode_to_utf8(std::string&& bytes, const std::optional<std::string>& encoding);

}  // namespace morvane::cli

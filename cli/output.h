// What the programs write for one input: the Markdown after the clean-ups
// and one final line feed. The command and the Python module both call
// these, so that they cannot drift apart.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "morvane.h"

namespace morvane::cli {

// For text that is already UTF-8 (invalid sequences become U+FFFD).
std::string text_output(std::string_view utf8, const Options& options);
// The same, taking the text over (markdownify_owned).
std::string text_output(std::string&& utf8, const Options& options);
// For a file's bytes, decoded as decode_to_utf8 does with the encoding the
// user named (if any).
std::string file_output(std::string_view bytes, const Options& options,
                        const std::optional<std::string>& encoding);
// The same, taking the bytes over, so that one copy of the input is alive
// while it converts.
std::string file_output(std::string&& bytes, const Options& options,
                        const std::optional<std::string>& encoding);

}  // namespace morvane::cli

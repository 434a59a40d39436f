// markdownify: one conversion with the converter's defaults, then the three
// clean-ups that the programs print: no blank lines between list items, runs
// of line feeds cut to two, "__BR__" turned into two spaces.
#pragma once

#include <string>
#include <string_view>

#include "morvane.h"

namespace morvane {

std::string markdownify(std::string_view html);
// The same with the caller's options.
std::string markdownify(std::string_view html, const Options& options);
// The same for a text the caller hands over (convert_owned).
std::string markdownify_owned(std::string&& html, const Options& options);
// The three clean-ups alone.
std::string clean_up(std::string markdown);
// The first clean-up alone: "([\*\-\+] .*?)\n+(?=[\*\-\+] )" -> "$1\n".
std::string join_list_lines(std::string input);

}  // namespace morvane

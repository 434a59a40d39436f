/*
 * Every overload ends in the same two steps, the library conversion and one appended line feed.
 * The file_output pair only decodes first and passes the result to text_output.
 */
#include "output.h"

#include "decode.h"
#include "markdownify.h"

#include <utility>

namespace morvane::cli {

std::string text_output(std::string_view utf8, const Options& options) {
  std::string markdown = markdownify(utf8, options);
  // Added whatever the text ends in, so "<p>x</p>" comes out as "x\n\n".
  markdown.push_back('\n');
  return markdown;
}

std::string text_output(std::string&& utf8, const Options& options) {
  // A named parameter is an lvalue, so std::move is needed to pass it on.
  std::string markdown = markdownify_owned(std::move(utf8), options);
  markdown.push_back('\n');
  return markdown;
}

std::string file_output(std::string_view bytes, const Options& options,
                        const std::optional<std::string>& encoding) {
  return text_output(decode_to_utf8(bytes, encoding), options);
}

std::string file_output(std::string&& bytes, const Options& options,
                        const std::optional<std::string>& encoding) {
  return text_output(decode_to_utf8(std::move(bytes), encoding), options);
}

}  // namespace morvane::cli

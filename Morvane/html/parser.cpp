/*
 * Runs one TreeBuilder over the input and keeps its root and quirks mode, after copying the input
 * into arena_ unless it is borrowed.
 */
#include "parser.h"

#include "tree_builder.h"

namespace morvane::html {

ParsedDocument::ParsedDocument(std::string_view input) { build(arena_.copy(input)); }

ParsedDocument::ParsedDocument(std::string_view input, Borrow) { build(input); }

void ParsedDocument::build(std::string_view input) {
  input_ = input;
  TreeBuilder builder(input_, arena_);
  root_ = builder.build();
  quirks_mode_ = builder.quirks_mode();
}

}  // namespace morvane::html

#include "parser.h"

#include "tree_builder.h"

namespace morvane::html {

ParsedDocument::ParsedDocument(std::string_view input) {
  input_ = arena_.copy(input);
  TreeBuilder builder(input_, arena_);
  root_ = builder.build();
  quirks_mode_ = builder.quirks_mode();
}

}  // namespace morvane::html

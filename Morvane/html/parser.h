// The HTML5 parser: any byte string in, a complete document tree out (html,
// head and body always present), as the HTML standard's tokenizer and tree
// construction build it with scripting disabled. Never fails; time and
// memory linear in the input, whatever its nesting; nothing recurses.
#pragma once

#include "arena.h"
#include "document.h"

#include <string>
#include <string_view>

namespace morvane::html {

class ParsedDocument {
 public:
  // Keeps a copy of the input: the document stands on its own.
  explicit ParsedDocument(std::string_view input);
  // Borrows the input instead: names and text view it, so it must stay
  // alive and unchanged for as long as the tree is read.
  enum Borrow { kBorrow };
  ParsedDocument(std::string_view input, Borrow);
  ParsedDocument(const ParsedDocument&) = delete;
  ParsedDocument& operator=(const ParsedDocument&) = delete;

  const Node* root() const { return root_; }
  // The mode the DOCTYPE (or its absence) put the document in.
  QuirksMode quirks_mode() const { return quirks_mode_; }

 private:
  Arena arena_;
  void build(std::string_view input);

  std::string_view input_;  // text nodes view it: a copy in the arena or the caller's own
  Node* root_ = nullptr;
  QuirksMode quirks_mode_ = QuirksMode::NoQuirks;
};

// The tree in the format of the html5lib tree-construction tests: the lines
// that follow "#document", each "| " plus two spaces per depth, one line per
// node or attribute, every line ended by a line feed.
std::string dump_tree(const Node* document);

}  // namespace morvane::html

// The HTML parser layer as the converter sees it: parses any byte string
// into an HTML5 document tree (html, head and body always present; the
// parser in html/) and walks it depth-first without recursion. Knows
// nothing of Markdown.
//
// Node names: elements by lower-case tag name, "#text" (white space and
// CDATA included), "#data" for the text of a style or script element,
// "#comment", "#doctype", "#document". Attributes come with character
// references decoded, names in lower case ("xlink:href" for namespaced
// ones); a text node has one pair "text", a data node one pair "data", a
// comment one pair "comment", the doctype one pair "name". A template's
// contents are walked as its children.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

namespace morvane::html {

struct Attribute {
  std::string_view name;
  std::string_view value;
};

class Visitor {
 public:
  virtual ~Visitor() = default;
  virtual void enter(std::string_view name, std::span<const Attribute> attrs,
                     std::size_t depth) = 0;
  virtual void leave(std::string_view name, std::size_t depth) = 0;
  // A text node outside style and script elements. By default it is entered
  // as "#text" with its one pair "text" and left; a visitor may take the
  // data directly instead.
  virtual void text(std::string_view data, std::size_t depth);
};

class Document {
 public:
  // base_url is accepted for the document's base; the tree does not depend on it.
  // The document borrows html (names, text and values view it): html must
  // stay alive and unchanged until the last walk has returned.
  explicit Document(std::string_view html, std::string_view base_url = {});
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Enters the document first (depth 0), children in document order, each
  // node left after its last child, the document left last.
  void walk(Visitor& visitor) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace morvane::html

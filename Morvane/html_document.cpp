#include "html_document.h"

#include "html/parser.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace morvane::html {
namespace {

bool has_upper(std::string_view s) {
  for (char c : s)
    if (c >= 'A' && c <= 'Z') return true;
  return false;
}

// Foreign content keeps mixed-case names ("foreignObject", "viewBox"); the
// walk names everything in lower case. Such names are few, so each distinct
// one is lowered once. Keys view the document, which outlives the walk.
class LowerNames {
 public:
  std::string_view operator()(std::string_view s) {
    if (!has_upper(s)) return s;
    auto [it, added] = lowered_.try_emplace(s, s);
    if (added)
      for (char& c : it->second)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return it->second;
  }

 private:
  std::unordered_map<std::string_view, std::string> lowered_;
};

const Node* first_child_of(const Node* node) {
  // Template contents are walked as the template's own children.
  if (const Node* content = node->template_content()) return content->first_child();
  return node->first_child();
}

bool is_data_parent(const Node* node) {
  return node && node->type == NodeType::Element && node->ns == Namespace::Html &&
         (node->tag == Tag::Style || node->tag == Tag::Script);
}

}  // namespace

void Visitor::text(std::string_view data, std::size_t depth) {
  const Attribute pair{"text", data};
  enter("#text", {&pair, 1}, depth);
  leave("#text", depth);
}

struct Document::Impl {
  explicit Impl(std::string_view html) : parsed(html, ParsedDocument::kBorrow) {}
  ParsedDocument parsed;
};

Document::Document(std::string_view html, std::string_view) : impl_(std::make_unique<Impl>(html)) {}

Document::~Document() = default;

void Document::walk(Visitor& visitor) const {
  // An HTML element's attributes go to the visitor as the tree holds them;
  // a foreign element's, with names lowered, through one buffer that grows
  // to the longest list. A text, comment or doctype has a single pair.
  std::vector<Attribute> buffer;
  Attribute single;
  LowerNames lower;
  auto name_of = [&](const Node* node) -> std::string_view {
    switch (node->type) {
      case NodeType::Document:
      case NodeType::DocumentFragment:
        return "#document";
      case NodeType::Doctype:
        return "#doctype";
      case NodeType::Element:
        // The tokenizer lowers HTML names; only foreign content adjusts case.
        return node->ns == Namespace::Html ? static_cast<const ParentNode*>(node)->parent_name()
                                           : lower(node->name());
      case NodeType::Text:
        return is_data_parent(node->parent()) ? "#data" : "#text";
      case NodeType::Comment:
        return "#comment";
    }
    return {};
  };
  // Enters a node and returns the name it is left by.
  auto enter = [&](const Node* node, std::size_t depth) -> std::string_view {
    const std::string_view name = name_of(node);
    std::span<const Attribute> attrs;
    switch (node->type) {
      case NodeType::Element: {
        attrs = static_cast<const ParentNode*>(node)->element_attributes();
        if (node->ns == Namespace::Html) break;
        if (buffer.size() < attrs.size()) buffer.resize(attrs.size());
        for (std::size_t i = 0; i < attrs.size(); ++i)
          buffer[i] = {lower(attrs[i].name), attrs[i].value};
        attrs = {buffer.data(), attrs.size()};
        break;
      }
      case NodeType::Text:
      case NodeType::Comment:
        // The pair is named as the node without its '#': "text", "data", "comment".
        single = {name.substr(1), static_cast<const TextNode*>(node)->data()};
        attrs = {&single, 1};
        break;
      case NodeType::Doctype:
        single = {"name", node->name()};
        attrs = {&single, 1};
        break;
      case NodeType::Document:
      case NodeType::DocumentFragment:
        break;
    }
    visitor.enter(name, attrs, depth);
    return name;
  };

  const Node* root = impl_->parsed.root();
  if (!root) return;
  // Parent links lead back up, so the walk keeps no stack of its own. A
  // template's contents have the fragment as parent, which leads to the template.
  const Node* node = root;
  std::size_t depth = 0;
  for (;;) {
    if (node->type == NodeType::Text && !is_data_parent(node->parent())) {
      visitor.text(static_cast<const TextNode*>(node)->data(), depth);
    } else {
      std::string_view name = enter(node, depth);
      if (const Node* child = first_child_of(node)) {
        node = child;
        ++depth;
        continue;
      }
      visitor.leave(name, depth);
    }
    // Every ancestor whose last child the node was is left now.
    for (;;) {
      if (node == root) return;
      if (node->next_sibling()) {
        node = node->next_sibling();
        break;
      }
      node = node->parent();
      if (node->type == NodeType::DocumentFragment) node = node->parent();
      --depth;
      visitor.leave(name_of(node), depth);
    }
  }
}

}  // namespace morvane::html

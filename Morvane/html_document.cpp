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

struct Document::Impl {
  explicit Impl(std::string_view html) : parsed(html, ParsedDocument::kBorrow) {}
  ParsedDocument parsed;
};

Document::Document(std::string_view html, std::string_view) : impl_(std::make_unique<Impl>(html)) {}

Document::~Document() = default;

void Document::walk(Visitor& visitor) const {
  std::vector<Attribute> attrs;
  LowerNames lower;
  // The name a node is entered and left by; attributes too when asked.
  auto name_of = [&](const Node* node, bool with_attrs) -> std::string_view {
    switch (node->type) {
      case NodeType::Document:
      case NodeType::DocumentFragment:
        return "#document";
      case NodeType::Doctype:
        if (with_attrs) attrs.push_back({"name", node->name()});
        return "#doctype";
      case NodeType::Element: {
        // The tokenizer lowers HTML names; only foreign content adjusts case.
        if (node->ns == Namespace::Html) {
          if (with_attrs)
            for (const NodeAttribute& a : node->attributes()) attrs.push_back({a.name, a.value});
          return node->name();
        }
        if (with_attrs)
          for (const NodeAttribute& a : node->attributes())
            attrs.push_back({lower(a.name), a.value});
        return lower(node->name());
      }
      case NodeType::Text:
        if (is_data_parent(node->parent)) {
          if (with_attrs) attrs.push_back({"data", node->text()});
          return "#data";
        }
        if (with_attrs) attrs.push_back({"text", node->text()});
        return "#text";
      case NodeType::Comment:
        if (with_attrs) attrs.push_back({"comment", node->text()});
        return "#comment";
    }
    return {};
  };

  const Node* root = impl_->parsed.root();
  if (!root) return;
  // Parent links lead back up, so the walk keeps no stack of its own. A
  // template's contents have the fragment as parent, which leads to the template.
  const Node* node = root;
  std::size_t depth = 0;
  for (;;) {
    attrs.clear();
    std::string_view name = name_of(node, true);
    visitor.enter(name, attrs, depth);
    if (const Node* child = first_child_of(node)) {
      node = child;
      ++depth;
      continue;
    }
    // Leave the node, then every ancestor whose last child it was.
    for (;;) {
      visitor.leave(name_of(node, false), depth);
      if (node == root) return;
      if (node->next_sibling) {
        node = node->next_sibling;
        break;
      }
      node = node->parent;
      if (node->type == NodeType::DocumentFragment) node = node->parent;
      --depth;
    }
  }
}

}  // namespace morvane::html

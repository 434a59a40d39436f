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
  // The tag first: only elements have one.
  return node && (node->tag == Tag::Style || node->tag == Tag::Script) &&
         node->type == NodeType::Element && node->ns == Namespace::Html;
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
  // Of a node with children: an element, the document or a fragment. The
  // tokenizer lowers HTML names; only foreign content adjusts case.
  auto parent_name = [&](const Node* node) -> std::string_view {
    if (node->type != NodeType::Element) return "#document";
    std::string_view name = static_cast<const ParentNode*>(node)->parent_name();
    return node->ns == Namespace::Html ? name : lower(name);
  };
  // Enters a node other than an HTML element or a text outside style and
  // script (data: the text is in one), and returns the name it is left by.
  // Inline though rare: a function of its own would sit outside the code
  // layout's list of the functions runs execute (cmake/hot_code.ld).
  auto enter_other = [&](const Node* node, bool data, std::size_t depth)
                         __attribute__((always_inline))
                             ->std::string_view {
    std::string_view name;
    std::span<const Attribute> attrs;
    switch (node->type) {
      case NodeType::Element: {
        name = lower(node->name());
        attrs = static_cast<const ParentNode*>(node)->element_attributes();
        if (buffer.size() < attrs.size()) buffer.resize(attrs.size());
        for (std::size_t i = 0; i < attrs.size(); ++i)
          buffer[i] = {lower(attrs[i].name), attrs[i].value};
        attrs = {buffer.data(), attrs.size()};
        break;
      }
      case NodeType::Text:
      case NodeType::Comment:
        name = node->type == NodeType::Comment ? "#comment" : data ? "#data" : "#text";
        // The pair is named as the node without its '#': "text", "data", "comment".
        single = {name.substr(1), static_cast<const TextNode*>(node)->data()};
        attrs = {&single, 1};
        break;
      case NodeType::Doctype:
        name = "#doctype";
        single = {"name", node->name()};
        attrs = {&single, 1};
        break;
      case NodeType::Document:
      case NodeType::DocumentFragment:
        name = "#document";
        break;
    }
    visitor.enter(name, attrs, depth);
    return name;
  };

  const Node* root = impl_->parsed.root();
  if (!root) return;
  // Parent links lead back up, so the walk keeps no stack of its own. A
  // template's contents have the fragment as parent, which leads to the
  // template. Whether the parent is a style or script element is known on
  // the way down; on the way up it is looked up when a text needs it.
  const Node* node = root;
  std::size_t depth = 0;
  bool data = is_data_parent(root->parent());
  bool data_known = true;
  for (;;) {
    if (node->type == NodeType::Text) {
      if (!data_known) {
        data = is_data_parent(node->parent());
        data_known = true;
      }
      if (!data) {
        visitor.text(static_cast<const TextNode*>(node)->data(), depth);
      } else {
        visitor.leave(enter_other(node, true, depth), depth);
      }
    } else {
      std::string_view name;
      if (node->type == NodeType::Element && node->ns == Namespace::Html) {
        const auto* element = static_cast<const ParentNode*>(node);
        name = element->parent_name();
        visitor.enter(name, element->element_attributes(), depth);
      } else {
        name = enter_other(node, false, depth);
      }
      if (const Node* child = first_child_of(node)) {
        data = is_data_parent(node);
        data_known = true;
        node = child;
        ++depth;
        continue;
      }
      visitor.leave(name, depth);
    }
    // Every ancestor whose last child the node was is left now.
    if (node == root) return;
    for (;;) {
      if (const Node* next = node->next_sibling()) {
        node = next;
        break;
      }
      node = node->parent();
      if (node->type == NodeType::DocumentFragment) node = node->parent();
      --depth;
      data_known = false;
      visitor.leave(parent_name(node), depth);
      if (node == root) return;
    }
  }
}

}  // namespace morvane::html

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
  if (node->template_content) return node->template_content->first_child;
  return node->first_child;
}

bool is_data_parent(const Node* node) {
  return node && node->type == NodeType::Element && node->ns == Namespace::Html &&
         (node->tag == Tag::Style || node->tag == Tag::Script);
}

}  // namespace

struct Document::Impl {
  explicit Impl(std::string_view html) : parsed(html) {}
  ParsedDocument parsed;
};

Document::Document(std::string_view html, std::string_view) : impl_(std::make_unique<Impl>(html)) {}

Document::~Document() = default;

void Document::walk(Visitor& visitor) const {
  struct Frame {
    const Node* node;
    const Node* next_child;
    std::string_view name;
  };
  std::vector<Frame> stack;
  std::vector<Attribute> attrs;
  LowerNames lower;

  auto enter = [&](const Node* node) {
    const Node* parent = stack.empty() ? nullptr : stack.back().node;
    attrs.clear();
    std::string_view name;
    switch (node->type) {
      case NodeType::Document:
      case NodeType::DocumentFragment:
        name = "#document";
        break;
      case NodeType::Doctype:
        name = "#doctype";
        attrs.push_back({"name", node->name});
        break;
      case NodeType::Element: {
        // The tokenizer lowers HTML names; only foreign content adjusts case.
        const bool html = node->ns == Namespace::Html;
        name = html ? node->name : lower(node->name);
        for (std::uint32_t i = 0; i < node->attr_count; ++i) {
          const NodeAttribute& a = node->attrs[i];
          attrs.push_back({html ? a.name : lower(a.name), a.value});
        }
        break;
      }
      case NodeType::Text:
        if (is_data_parent(parent)) {
          name = "#data";
          attrs.push_back({"data", node->text});
        } else {
          name = "#text";
          attrs.push_back({"text", node->text});
        }
        break;
      case NodeType::Comment:
        name = "#comment";
        attrs.push_back({"comment", node->text});
        break;
    }
    visitor.enter(name, attrs, stack.size());
    stack.push_back({node, first_child_of(node), name});
  };

  const Node* root = impl_->parsed.root();
  if (!root) return;
  enter(root);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (const Node* child = top.next_child) {
      top.next_child = child->next_sibling;
      enter(child);
    } else {
      std::string_view name = top.name;
      stack.pop_back();
      visitor.leave(name, stack.size());
    }
  }
}

}  // namespace morvane::html

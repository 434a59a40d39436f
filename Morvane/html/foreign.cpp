// Foreign content: SVG and MathML elements, their name adjustments, the
// integration points and the start tags that break out into HTML again.
#include "foreign_names.h"
#include "tree_builder.h"

namespace morvane::html {

namespace {

bool has_attribute(std::span<const TokenAttribute> attrs, std::string_view name) {
  for (const TokenAttribute& a : attrs) {
    if (a.name == name) return true;
  }
  return false;
}

}  // namespace

bool TreeBuilder::is_html_point(const Node* n) {
  if (n->ns != Namespace::MathMl || n->tag != Tag::AnnotationXml) return false;
  for (const NodeAttribute& a : n->attributes()) {
    if (a.name == "encoding") {
      return ascii_iequals(a.value, "text/html") || ascii_iequals(a.value, "application/xhtml+xml");
    }
  }
  return false;
}

void TreeBuilder::adjust_attributes(Node* e) {
  auto* list = static_cast<AttributeList*>(static_cast<ParentNode*>(e)->pointer());
  if (!list) return;
  // The array was copied for this element just now.
  for (std::uint32_t i = 0; i < list->count; ++i) {
    NodeAttribute& a = list->items()[i];
    std::string_view adjusted =
        e->ns == Namespace::Svg ? svg_attribute_name(a.name) : mathml_attribute_name(a.name);
    if (!adjusted.empty()) a.name = adjusted;
  }
}

AttrNamespace attribute_namespace(const Node& element, std::string_view name) {
  return element.ns == Namespace::Html ? AttrNamespace::None : foreign_attribute(name).ns;
}

void TreeBuilder::pop_to_html_content() {
  while (!stack_.empty()) {
    const Node* n = current();
    if (n->ns == Namespace::Html || (n->flags & (kTagMathTextPoint | kNodeHtmlPoint))) return;
    pop();
  }
}

void TreeBuilder::insert_foreign(Tok& t, Namespace ns) {
  insert_element(t, ns);
  if (t.self_closing) pop();
}

bool TreeBuilder::foreign_content(Tok& t) {
  switch (t.type) {
    case TokenType::Character:
      if (t.data.size() == 1 && t.data[0] == '\0') {
        insert_text("\xEF\xBF\xBD");
        return true;
      }
      insert_text(t.data);
      if (space_prefix(t.data) != t.data.size()) frameset_ok_ = false;
      return true;
    case TokenType::Comment:
      insert_comment(t);
      return true;
    case TokenType::Doctype:
      return true;
    case TokenType::StartTag: {
      bool breakout = tag_is(t.tag, kTagBreakout) ||
                      (t.tag == Tag::Font &&
                       (has_attribute(t.attrs, "color") || has_attribute(t.attrs, "face") ||
                        has_attribute(t.attrs, "size")));
      if (breakout) {
        pop_to_html_content();
        return step(mode_, t);
      }
      insert_foreign(t, current()->ns);
      return true;
    }
    case TokenType::EndTag: {
      if (t.tag == Tag::Br || t.tag == Tag::P) {
        pop_to_html_content();
        return step(mode_, t);
      }
      // No element of that name between the current node and the nearest
      // HTML element below it: the walk down would find no match.
      Found match;
      if (t.tag != Tag::Unknown) {
        match = top_of(foreign_open_[static_cast<std::size_t>(t.tag)]);
      } else if (auto it = foreign_unknown_open_.find(t.name); it != foreign_unknown_open_.end()) {
        match = top_of(it->second);
      }
      // The current node is foreign: its slot's aux is the order of that HTML element.
      if (!match || match.order < stack_.back().aux) return step(mode_, t);
      std::size_t i = stack_.size() - 1;
      Node* node = open_at(i);
      for (;;) {
        if (i == 0) return true;
        if (ascii_iequals(node->name(), t.name)) {
          pop_until_node(node);
          return true;
        }
        do {
          --i;
        } while (!open_at(i));
        node = open_at(i);
        if (node->ns == Namespace::Html) return step(mode_, t);
      }
    }
    case TokenType::EndOfFile:
      return true;
  }
  return true;
}

}  // namespace morvane::html

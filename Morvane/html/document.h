// The parsed document: nodes in an arena, linked as a tree. The tree
// builder creates and moves them; readers walk them without recursion.
#pragma once

#include "tags.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace morvane::html {

enum class NodeType : std::uint8_t { Document, DocumentFragment, Doctype, Element, Text, Comment };
enum class Namespace : std::uint8_t { Html, Svg, MathMl };
enum class AttrNamespace : std::uint8_t { None, XLink, Xml, Xmlns };
enum class QuirksMode : std::uint8_t { NoQuirks, Quirks, LimitedQuirks };

struct NodeAttribute {
  // Qualified name as a reader sees it: "href", "xlink:href", "xml:lang",
  // "xmlns:xlink", "xmlns". Lower case except where foreign content
  // adjusts the case ("viewBox", "definitionURL").
  // The namespace follows from the name and the element: attribute_namespace.
  std::string_view name;
  std::string_view value;
};

// A DOCTYPE's identifiers; "missing" and empty differ.
struct DoctypeIds {
  std::string_view public_id;
  std::string_view system_id;
  bool has_public_id = false;
  bool has_system_id = false;
};

// An element's attributes in source order: this header, then the array.
struct AttributeList {
  std::uint32_t count = 0;
  std::uint32_t capacity = 0;  // html and body take more from later tags
  NodeAttribute* items() { return reinterpret_cast<NodeAttribute*>(this + 1); }
  const NodeAttribute* items() const { return reinterpret_cast<const NodeAttribute*>(this + 1); }
};
static_assert(sizeof(AttributeList) % alignof(NodeAttribute) == 0);

struct ParentNode;

// Most of a document's memory is its nodes: a text or comment node takes
// 48 bytes, every other node (a ParentNode) 64.
struct Node {
  NodeType type = NodeType::Element;
  Namespace ns = Namespace::Html;
  Tag tag = Tag::Unknown;  // elements; Tag::Unknown for names outside the table
  // Elements: the kTag... categories that hold for this element in its
  // namespace (an SVG title is a scope boundary, an HTML title is not),
  // plus marks the tree builder keeps while it parses.
  std::uint16_t flags = 0;

  // Element: local name (lower case for HTML, adjusted case for SVG such
  // as "foreignObject"). Doctype: its name. Text and Comment: the data.
  std::string_view name() const { return {chars_, size_ | (std::size_t{size_high_} << 32)}; }
  std::string_view text() const { return name(); }
  void set_value(std::string_view s) {
    chars_ = s.data();
    size_ = static_cast<std::uint32_t>(s.size());
    size_high_ = static_cast<std::uint16_t>(s.size() >> 32);
  }

  // Text and comment nodes are plain Nodes; every other type a ParentNode.
  static bool is_parent_type(NodeType t) { return t != NodeType::Text && t != NodeType::Comment; }
  ParentNode* as_parent();  // null for text and comments
  const ParentNode* as_parent() const;

  Node* first_child() const;
  std::span<const NodeAttribute> attributes() const;
  const DoctypeIds* doctype() const;  // Doctype only
  // A template element's contents (a DocumentFragment, its first child); null otherwise.
  Node* template_content() const {
    Node* c = first_child();
    return c && c->type == NodeType::DocumentFragment ? c : nullptr;
  }
  Node* last_child() const {
    Node* c = first_child();
    return c ? c->prev_cyclic : nullptr;
  }
  Node* prev_sibling() const;

 private:
  std::uint16_t size_high_ = 0;
  const char* chars_ = nullptr;
  std::uint32_t size_ = 0;

 public:
  // The tree builder's order of an element on its stack; meaningless afterwards.
  std::uint32_t build_order = 0;
  ParentNode* parent = nullptr;
  Node* next_sibling = nullptr;
  // The previous sibling; a first child's is the last child of its parent,
  // so that appending needs no link of its own.
  Node* prev_cyclic = nullptr;
};
static_assert(sizeof(Node) <= 48);

struct ParentNode : Node {
  Node* first = nullptr;  // the first child
  union {
    AttributeList* attr_list = nullptr;  // elements; null without attributes
    const DoctypeIds* doctype_ids;       // Doctype only
  };
};
static_assert(sizeof(ParentNode) <= 64);

inline ParentNode* Node::as_parent() {
  return is_parent_type(type) ? static_cast<ParentNode*>(this) : nullptr;
}
inline const ParentNode* Node::as_parent() const {
  return is_parent_type(type) ? static_cast<const ParentNode*>(this) : nullptr;
}
inline Node* Node::first_child() const {
  const ParentNode* p = as_parent();
  return p ? p->first : nullptr;
}
inline std::span<const NodeAttribute> Node::attributes() const {
  if (type != NodeType::Element) return {};
  const AttributeList* list = static_cast<const ParentNode*>(this)->attr_list;
  if (!list) return {};
  return {list->items(), list->count};
}
inline const DoctypeIds* Node::doctype() const {
  return type == NodeType::Doctype ? static_cast<const ParentNode*>(this)->doctype_ids : nullptr;
}
inline Node* Node::prev_sibling() const {
  return parent && parent->first != this ? prev_cyclic : nullptr;
}

// The namespace of an attribute of element: XLink, XML and XMLNS ones
// exist on SVG and MathML elements only ("xlink:href", "xml:lang", "xmlns").
AttrNamespace attribute_namespace(const Node& element, std::string_view name);

}  // namespace morvane::html

// The parsed document: nodes in an arena, linked as a tree. The tree
// builder creates and moves them; readers walk them without recursion.
#pragma once

#include "../html_document.h"
#include "tags.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>

namespace morvane::html {

enum class NodeType : std::uint8_t { Document, DocumentFragment, Doctype, Element, Text, Comment };
enum class Namespace : std::uint8_t { Html, Svg, MathMl };
enum class AttrNamespace : std::uint8_t { None, XLink, Xml, Xmlns };
enum class QuirksMode : std::uint8_t { NoQuirks, Quirks, LimitedQuirks };

// Qualified name as a reader sees it: "href", "xlink:href", "xml:lang",
// "xmlns:xlink", "xmlns". Lower case except where foreign content
// adjusts the case ("viewBox", "definitionURL").
// The namespace follows from the name and the element: attribute_namespace.
// The walk hands an HTML element's list to its visitor as it is.
using NodeAttribute = Attribute;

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

// Most of a document's memory is its nodes, so they carry only what their
// type needs: a text or comment node takes 48 bytes, an element 48 plus 16
// for a name outside the tag table and 8 for attributes.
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
  std::string_view name() const;
  std::string_view text() const { return name(); }

  // Text and comment nodes are TextNodes; every other type a ParentNode.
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

  // Elements: a note the tree builder keeps while it parses; meaningless afterwards.
  std::uint32_t build_aux() const { return word_; }
  void set_build_aux(std::uint32_t v) { word_ = v; }

 private:
  friend struct ParentNode;
  friend struct TextNode;
  std::uint8_t size_high_ = 0;  // TextNode: lengths below 2^40
  std::uint8_t layout_ = 0;     // ParentNode: the fields that follow it
  std::uint32_t word_ = 0;      // TextNode: the low bits of its length; elements: build_aux

 public:
  // The tree builder's order of an element on its stack; meaningless afterwards.
  std::uint32_t build_order = 0;
  ParentNode* parent = nullptr;
  Node* next_sibling = nullptr;
  // The previous sibling; a first child's is the last child of its parent,
  // so that appending needs no link of its own.
  Node* prev_cyclic = nullptr;
};
static_assert(sizeof(Node) <= 40);

struct TextNode : Node {
  const char* chars = nullptr;
  void set_text(std::string_view s) {
    chars = s.data();
    word_ = static_cast<std::uint32_t>(s.size());
    size_high_ = static_cast<std::uint8_t>(s.size() >> 32);
  }
  std::string_view data() const { return {chars, word_ | (std::size_t{size_high_} << 32)}; }
};
static_assert(sizeof(TextNode) <= 48);

// Every element, the document, fragments and doctypes. The fields an
// element needs only sometimes follow it, as its layout says: a name that
// is not its tag's, then a pointer (an element's attributes, a doctype's
// identifiers).
struct ParentNode : Node {
  static constexpr std::uint8_t kOwnName = 1;
  static constexpr std::uint8_t kPointer = 2;
  static std::size_t size_for(std::uint8_t layout) {
    return sizeof(ParentNode) + ((layout & kOwnName) ? sizeof(std::string_view) : 0) +
           ((layout & kPointer) ? sizeof(void*) : 0);
  }
  // Placement in size_for(layout) bytes; the trailing fields start null.
  static ParentNode* create(void* storage, NodeType type, std::uint8_t layout) {
    auto* n = new (storage) ParentNode{};
    n->type = type;
    n->layout_ = layout;
    if (layout & kOwnName) n->set_own_name({});
    if (layout & kPointer) n->set_pointer(nullptr);
    return n;
  }

  Node* first = nullptr;  // the first child

  std::uint8_t layout() const { return layout_; }
  // Node::name() for a node known to be a ParentNode.
  std::string_view parent_name() const { return (layout_ & kOwnName) ? own_name() : tag_name(tag); }
  // Node::attributes() for a node known to be an element.
  std::span<const NodeAttribute> element_attributes() const {
    const auto* list = static_cast<const AttributeList*>(pointer());
    if (!list) return {};
    return {list->items(), list->count};
  }
  std::string_view own_name() const {
    std::string_view name;
    if (layout_ & kOwnName) std::memcpy(&name, trailing(0), sizeof(std::string_view));
    return name;
  }
  // Needs kOwnName in the layout.
  void set_own_name(std::string_view s) { std::memcpy(trailing(0), &s, sizeof(std::string_view)); }
  // An element's AttributeList or a doctype's DoctypeIds; null where the
  // layout has no pointer.
  void* pointer() const {
    void* p = nullptr;
    if (layout_ & kPointer) std::memcpy(&p, trailing(pointer_offset()), sizeof p);
    return p;
  }
  // Needs kPointer in the layout.
  void set_pointer(const void* p) { std::memcpy(trailing(pointer_offset()), &p, sizeof p); }

 private:
  std::size_t pointer_offset() const { return (layout_ & kOwnName) ? sizeof(std::string_view) : 0; }
  char* trailing(std::size_t offset) const {
    return const_cast<char*>(reinterpret_cast<const char*>(this + 1)) + offset;
  }
};
static_assert(sizeof(ParentNode) <= 48);
static_assert(alignof(ParentNode) >= alignof(void*));
static_assert(std::is_trivially_copyable_v<std::string_view>);

inline std::string_view Node::name() const {
  if (!is_parent_type(type)) return static_cast<const TextNode*>(this)->data();
  return static_cast<const ParentNode*>(this)->parent_name();
}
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
  return static_cast<const ParentNode*>(this)->element_attributes();
}
inline const DoctypeIds* Node::doctype() const {
  return type == NodeType::Doctype
             ? static_cast<const DoctypeIds*>(static_cast<const ParentNode*>(this)->pointer())
             : nullptr;
}
inline Node* Node::prev_sibling() const {
  return parent && parent->first != this ? prev_cyclic : nullptr;
}

// The namespace of an attribute of element: XLink, XML and XMLNS ones
// exist on SVG and MathML elements only ("xlink:href", "xml:lang", "xmlns").
AttrNamespace attribute_namespace(const Node& element, std::string_view name);

}  // namespace morvane::html

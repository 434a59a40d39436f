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
// type needs: an element takes 24 bytes, plus 16 for a name outside the tag
// table and 8 for attributes; a text or comment node 32. The links are
// 32-bit offsets from the node itself in 4-byte units: the arena keeps
// every node of a document in one range of at most 8 GB.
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

  ParentNode* parent() const { return link<ParentNode>(parent_); }
  Node* next_sibling() const { return link<Node>(next_); }
  // The previous sibling; a first child's is the last child of its parent,
  // so that appending needs no link of its own. A node outside a tree is
  // its own.
  Node* prev_cyclic() const { return at<Node>(this, prev_); }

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
    return c ? c->prev_cyclic() : nullptr;
  }
  Node* prev_sibling() const;

 protected:
  // 0 for null: no node links to itself but through prev_cyclic, where
  // null never occurs.
  std::int32_t offset_to(const void* target) const {
    if (!target) return 0;
    std::ptrdiff_t d = static_cast<const char*>(target) - reinterpret_cast<const char*>(this);
    return static_cast<std::int32_t>(d >> 2);
  }
  template <typename T>
  static T* at(const void* from, std::int32_t offset) {
    auto* p = reinterpret_cast<T*>(const_cast<char*>(static_cast<const char*>(from)) +
                                   static_cast<std::ptrdiff_t>(offset) * 4);
    // Never null: callers then need not test what they know.
    if (!p) __builtin_unreachable();
    return p;
  }
  template <typename T>
  T* link(std::int32_t offset) const {
    return offset ? at<T>(this, offset) : nullptr;
  }

 private:
  friend struct ParentNode;
  friend struct TextNode;
  std::uint8_t size_high_ = 0;  // TextNode: lengths below 2^40
  std::uint8_t layout_ = 0;     // ParentNode: the fields that follow it
  std::int32_t parent_ = 0;
  std::int32_t next_ = 0;
  std::int32_t prev_ = 0;
};
static_assert(sizeof(Node) == 20);

struct TextNode : Node {
  void set_text(std::string_view s) {
    chars_ = s.data();
    size_ = static_cast<std::uint32_t>(s.size());
    size_high_ = static_cast<std::uint8_t>(s.size() >> 32);
  }
  std::string_view data() const { return {chars_, size_ | (std::size_t{size_high_} << 32)}; }

 private:
  std::uint32_t size_ = 0;  // the low bits of its length
  const char* chars_ = nullptr;
};
static_assert(sizeof(TextNode) == 32);

// Every element, the document, fragments and doctypes. The fields an
// element needs only sometimes follow it, as its layout says: a name that
// is not its tag's, then a pointer (an element's attributes, a doctype's
// identifiers).
struct alignas(8) ParentNode : Node {
  static constexpr std::uint8_t kOwnName = 1;
  static constexpr std::uint8_t kPointer = 2;
  static constexpr std::size_t size_for(std::uint8_t layout) {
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

  // An element without an own name in size_for(layout) bytes; with kPointer
  // in the layout the caller sets the pointer.
  static ParentNode* create_element(void* storage, Namespace ns, Tag tag, std::uint16_t flags,
                                    std::uint8_t layout) {
    auto* n = new (storage) ParentNode{};
    n->ns = ns;
    n->tag = tag;
    n->flags = flags;
    n->layout_ = layout;
    return n;
  }

  Node* first() const { return link<Node>(first_); }
  // Links n, outside any tree, in as the last child or before the child before.
  void insert(Node* n, Node* before) {
    if (before) {
      n->parent_ = n->offset_to(this);
      insert_before(n, before);
      return;
    }
    n->next_ = n->prev_ = 0;
    append_new(n);
  }
  // Links n in as the last child; n is new (its sibling links are null).
  void append_new(Node* n) {
    Node* first = this->first();
    append_new(n, first, first ? last_of(first) : nullptr);
  }
  // The same with the first and the last child known (null if none).
  void append_new(Node* n, Node* first, Node* last) {
    n->parent_ = static_cast<std::int32_t>(
        (reinterpret_cast<char*>(this) - reinterpret_cast<char*>(n)) >> 2);
    if (!first) {
      first_ = static_cast<std::int32_t>(
          (reinterpret_cast<char*>(n) - reinterpret_cast<char*>(this)) >> 2);
      return;
    }
    // Offsets add up: first to last plus last to n is first to n.
    auto d = static_cast<std::int32_t>(
        (reinterpret_cast<char*>(n) - reinterpret_cast<char*>(last)) >> 2);
    last->next_ = d;
    n->prev_ = -d;
    first->prev_ += d;
  }
  // The last child, where the first is known.
  static Node* last_of(Node* first) { return at<Node>(first, first->prev_); }
  // Unlinks a child; it is outside any tree then.
  void remove(Node* n) {
    Node* next = n->next_sibling();
    Node* prev = n->prev_cyclic();
    if (first() == n) {
      first_ = offset_to(next);
      if (next) next->prev_ = next->offset_to(prev);
    } else {
      prev->next_ = prev->offset_to(next);
      Node* after = next ? next : first();
      after->prev_ = after->offset_to(prev);
    }
    n->parent_ = n->next_ = n->prev_ = 0;
  }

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
  std::int32_t first_ = 0;  // the first child

  void insert_before(Node* n, Node* before) {
    Node* prev = first() == before ? nullptr : before->prev_cyclic();
    n->next_ = n->offset_to(before);
    n->prev_ = n->offset_to(before->prev_cyclic());
    if (prev)
      prev->next_ = prev->offset_to(n);
    else
      first_ = offset_to(n);
    before->prev_ = before->offset_to(n);
  }
  std::size_t pointer_offset() const { return (layout_ & kOwnName) ? sizeof(std::string_view) : 0; }
  char* trailing(std::size_t offset) const {
    return const_cast<char*>(reinterpret_cast<const char*>(this + 1)) + offset;
  }
};
static_assert(sizeof(ParentNode) == 24);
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
  return p ? p->first() : nullptr;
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
  const ParentNode* p = parent();
  return p && p->first() != this ? prev_cyclic() : nullptr;
}

// The namespace of an attribute of element: XLink, XML and XMLNS ones
// exist on SVG and MathML elements only ("xlink:href", "xml:lang", "xmlns").
AttrNamespace attribute_namespace(const Node& element, std::string_view name);

}  // namespace morvane::html

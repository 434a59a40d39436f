// The parsed document: nodes in an arena, linked as a tree. The tree
// builder creates and moves them; readers walk them without recursion.
#pragma once

#include "tags.h"

#include <cstdint>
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
  std::string_view name;
  std::string_view value;
  AttrNamespace ns = AttrNamespace::None;
};

// A DOCTYPE's identifiers; "missing" and empty differ.
struct DoctypeIds {
  std::string_view public_id;
  std::string_view system_id;
  bool has_public_id = false;
  bool has_system_id = false;
};

struct Node {
  NodeType type = NodeType::Element;
  Namespace ns = Namespace::Html;
  Tag tag = Tag::Unknown;  // elements; Tag::Unknown for names outside the table
  // Elements: the kTag... categories that hold for this element in its
  // namespace (an SVG title is a scope boundary, an HTML title is not),
  // plus marks the tree builder keeps while it parses.
  std::uint32_t flags = 0;
  // Element: local name (lower case for HTML, adjusted case for SVG such
  // as "foreignObject"). Doctype: its name.
  std::string_view name;
  // Text and Comment: the data.
  std::string_view text;

  const NodeAttribute* attrs = nullptr;
  std::uint32_t attr_count = 0;
  // The tree builder's bookkeeping while it parses; meaningless afterwards.
  std::uint32_t build_slot = 0;
  std::uint32_t build_order = 0;

  Node* parent = nullptr;
  Node* first_child = nullptr;
  Node* last_child = nullptr;
  Node* prev_sibling = nullptr;
  Node* next_sibling = nullptr;
  // A template element's contents (a DocumentFragment); null otherwise.
  Node* template_content = nullptr;
  // Doctype only (kept apart: most nodes are not doctypes).
  const DoctypeIds* doctype = nullptr;
};

}  // namespace morvane::html

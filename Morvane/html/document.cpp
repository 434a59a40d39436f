/*
 * Prints a parsed tree as indented text, with a line for each node below the document and for each
 * attribute. dump_tree() walks depth first in document order, keeping pending nodes and their
 * depths on its own stack, so deep nesting cannot exhaust the call stack. The helpers supply the
 * indentation and the attribute names with their namespace prefix.
 */
#include "document.h"
#include "parser.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace morvane::html {

namespace {

std::string_view prefix_of(AttrNamespace ns) {
  switch (ns) {
    case AttrNamespace::XLink:
      return "xlink ";
    case AttrNamespace::Xml:
      return "xml ";
    case AttrNamespace::Xmlns:
      return "xmlns ";
    case AttrNamespace::None:
      break;
  }
  return {};
}

// "xlink href" for the attribute xlink:href in the XLink namespace.
std::string dump_name(const Node& element, const NodeAttribute& a) {
  AttrNamespace ns = attribute_namespace(element, a.name);
  std::string name(prefix_of(ns));
  std::string_view local = a.name;
  // Without a namespace the colon is part of the name and stays. A plain "xmlns" that has one
  // contains no colon and prints as "xmlns xmlns".
  if (ns != AttrNamespace::None) {
    std::size_t colon = local.find(':');
    if (colon != std::string_view::npos) local.remove_prefix(colon + 1);
  }
  name += local;
  return name;
}

void indent(std::string& out, std::size_t depth) {
  out += "| ";
  out.append(2 * depth, ' ');
}

}  // namespace

std::string dump_tree(const Node* document) {
  std::string out;
  if (!document) return out;
  std::vector<std::pair<const Node*, std::size_t>> work;
  // Children are pushed last to first, so the first one is popped first.
  for (const Node* c = document->last_child(); c; c = c->prev_sibling()) work.emplace_back(c, 0);
  std::vector<std::pair<std::string, std::string_view>> attrs;
  while (!work.empty()) {
    // The entry is copied, since pop_back() would leave a reference dangling.
    auto [n, depth] = work.back();
    work.pop_back();
    indent(out, depth);
    switch (n->type) {
      case NodeType::Element:
        out += '<';
        if (n->ns == Namespace::Svg) out += "svg ";
        if (n->ns == Namespace::MathMl) out += "math ";
        out += n->name();
        out += ">\n";
        attrs.clear();
        for (const NodeAttribute& a : n->attributes())
          attrs.emplace_back(dump_name(*n, a), a.value);
        // Sorted by printed name, so the output does not depend on the attributes' source order.
        std::sort(attrs.begin(), attrs.end());
        for (const auto& [name, value] : attrs) {
          indent(out, depth + 1);
          out += name;
          out += "=\"";
          out += value;
          out += "\"\n";
        }
        break;
      case NodeType::Text:
        out += '"';
        out += n->text();
        out += "\"\n";
        break;
      case NodeType::Comment:
        out += "<!-- ";
        out += n->text();
        out += " -->\n";
        break;
      case NodeType::Doctype:
        out += "<!DOCTYPE ";
        out += n->name();
        // One identifier is enough to print both; the missing one shows as "".
        if (const DoctypeIds* ids = n->doctype(); ids->has_public_id || ids->has_system_id) {
          out += " \"";
          out += ids->public_id;
          out += "\" \"";
          out += ids->system_id;
          out += '"';
        }
        out += ">\n";
        break;
      case NodeType::DocumentFragment:
        out += "content\n";
        break;
      case NodeType::Document:
        break;
    }
    // A template's contents are its first child.
    for (const Node* c = n->last_child(); c; c = c->prev_sibling()) work.emplace_back(c, depth + 1);
  }
  return out;
}

}  // namespace morvane::html

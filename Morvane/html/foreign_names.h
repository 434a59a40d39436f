// Name tables of foreign content (generated into tags.inc): the case of SVG
// element and attribute names and of MathML attribute names, and the
// attributes that belong to the XLink, XML and XMLNS namespaces.
#pragma once

#include "document.h"

#include <string_view>

namespace morvane::html {

struct ForeignAttribute {
  AttrNamespace ns = AttrNamespace::None;
  std::string_view local_name;
};

// Each takes a lower-case name and returns the adjusted name, or an empty
// view (AttrNamespace::None) when the name is not adjusted.
std::string_view svg_element_name(std::string_view s);
std::string_view svg_attribute_name(std::string_view s);
std::string_view mathml_attribute_name(std::string_view s);
ForeignAttribute foreign_attribute(std::string_view s);

}  // namespace morvane::html

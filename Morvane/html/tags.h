// The tag table: every element name the tree builder and the converter know,
// as a number, with its categories (special, formatting, scope boundaries,
// implied end tags, ...). Generated from tools/gen_tags.py into tags.inc.
// Names outside the table are Tag::Unknown; readers then use the node's name.
#pragma once

#include <cstdint>
#include <string_view>

namespace morvane::html {

enum class Tag : std::uint16_t {
  Unknown,
#define MORVANE_TAGS_ENUM
#include "tags.inc"
#undef MORVANE_TAGS_ENUM
  Count
};

#define MORVANE_TAG_FLAGS
#include "tags.inc"
#undef MORVANE_TAG_FLAGS

// The tag of a lower-case element name s, Tag::Unknown if it has none.
Tag tag_from_name(std::string_view s);
// The lower-case name of a tag; empty for Tag::Unknown.
inline std::string_view tag_name(Tag tag) { return kTagNames[static_cast<std::size_t>(tag)]; }
// The kTag... category bits of a tag as an HTML element.
inline std::uint32_t tag_flags(Tag tag) { return kTagFlagTable[static_cast<std::size_t>(tag)]; }
inline bool tag_is(Tag tag, std::uint32_t flags) { return (tag_flags(tag) & flags) != 0; }

}  // namespace morvane::html

#include "tags.h"

#include "foreign_names.h"

#include <cstring>

namespace morvane::html {

#include "tags.inc"

std::string_view tag_name(Tag tag) { return kTagNames[static_cast<std::size_t>(tag)]; }

std::uint32_t tag_flags(Tag tag) { return kTagFlagTable[static_cast<std::size_t>(tag)]; }

static_assert(sizeof(kTagNames) / sizeof(kTagNames[0]) == static_cast<std::size_t>(Tag::Count));
static_assert(sizeof(kTagFlagTable) / sizeof(kTagFlagTable[0]) ==
              static_cast<std::size_t>(Tag::Count));

}  // namespace morvane::html

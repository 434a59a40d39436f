/*
 * Stops the build unless the tag name and flag tables have exactly one entry per Tag value.
 */
#include "tags.h"

#include "foreign_names.h"

#include <cstring>

namespace morvane::html {

#include "tags.inc"

static_assert(sizeof(kTagNames) / sizeof(kTagNames[0]) == static_cast<std::size_t>(Tag::Count));
static_assert(sizeof(kTagFlagTable) / sizeof(kTagFlagTable[0]) ==
              static_cast<std::size_t>(Tag::Count));

}  // namespace morvane::html

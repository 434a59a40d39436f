#include "tags.h"

#include "foreign_names.h"

#include <cstring>

namespace morvane::html {

#include "tags.inc"

static_assert(sizeof(kTagNames) / sizeof(kTagNames[0]) == static_cast<std::size_t>(Tag::Count));
static_assert(sizeof(kTagFlagTable) / sizeof(kTagFlagTable[0]) ==
              static_cast<std::size_t>(Tag::Count));

namespace {

// Whether every short name has a slot of its own (gen_tags.py picks the
// multipliers for that; this holds it to what tags.h builds).
constexpr bool short_names_hash_apart() {
  for (std::size_t t = 1; t < static_cast<std::size_t>(Tag::Count); ++t)
    if (kTagNames[t].size() <= kTagShortName &&
        detail::kWordLookup.slots[detail::tag_slot(detail::tag_key(kTagNames[t]))] != t)
      return false;
  return true;
}
static_assert(short_names_hash_apart());

}  // namespace

Tag tag_from_name(std::string_view s) {
  if (s.size() > kTagShortName) return tag_from_long_name(s);
  return tag_from_key(detail::tag_key(s));
}

}  // namespace morvane::html

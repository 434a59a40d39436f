// The character entity references of HTML 4.01 as a constant table: nothing
// is built when a converter is created, and the table holds no pointers, so
// the loader has nothing to relocate in it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace morvane {

struct Html4Entity {
  char name[9];  // NUL-terminated; the longest name has eight letters
  std::int32_t code_point;
};

// The 252 entities, sorted by name in byte order.
std::span<const Html4Entity> html4_entities();

// The code point of the entity called name in a table sorted like the one
// above; nullopt when it has none.
std::optional<std::int64_t> html4_code_point(std::span<const Html4Entity> table,
                                             std::string_view name);

}  // namespace morvane

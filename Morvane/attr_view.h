// Attributes as the dispatcher and its branches read them, without a copy.
// Private to the library.
#pragma once

#include "html_document.h"
#include "morvane.h"

#include <optional>
#include <span>
#include <string_view>

namespace morvane {

// Attributes as the dispatcher reads them: views into the parser's document
// during the walk, or the entries of a map a caller passed. Lookups take the
// first pair of a name, as AttrMap::insert keeps the first.
class AttrView {
 public:
  explicit AttrView(std::span<const html::Attribute> attrs) : attrs_(attrs) {}
  explicit AttrView(const AttrMap* map) : map_(map) {}

  std::optional<std::string_view> get(std::string_view key) const {
    if (map_) {
      const std::string* v = map_->get(key);
      return v ? std::optional<std::string_view>(*v) : std::nullopt;
    }
    for (const html::Attribute& attr : attrs_)
      if (same_name(attr.name, key)) return attr.value;
    return std::nullopt;
  }
  bool has_key(std::string_view key) const { return get(key).has_value(); }
  // Morvane::has_key: a name or a value equal to key.
  bool has_name_or_value(std::string_view key) const {
    if (map_) return Morvane::has_key(*map_, key);
    for (const html::Attribute& attr : attrs_)
      if (attr.name == key || attr.value == key) return true;
    return false;
  }
  // Whether the view reads the parser's attributes (a walk's), not a map.
  bool views_document() const { return map_ == nullptr; }
  std::span<const html::Attribute> attributes() const { return attrs_; }
  const AttrMap* viewed_map() const { return map_; }
  // The map for a branch that keeps the attributes; *storage holds it when
  // the view does not already read one.
  const AttrMap& map(AttrMap* storage) const {
    if (map_) return *map_;
    copy_to(storage);
    return *storage;
  }
  // The attributes as a map of their own, in *out.
  void copy_to(AttrMap* out) const {
    if (map_) {
      *out = *map_;
      return;
    }
    *out = AttrMap();
    // A link keeps its map and adds "count" and "outcount" to it.
    out->reserve(attrs_.size() + 2);
    for (const html::Attribute& attr : attrs_) out->insert(attr.name, attr.value);
  }

 private:
  std::span<const html::Attribute> attrs_;
  const AttrMap* map_ = nullptr;
};

}  // namespace morvane

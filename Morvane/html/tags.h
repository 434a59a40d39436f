// The tag table: every element name the tree builder and the converter know,
// as a number, with its categories (special, formatting, scope boundaries,
// implied end tags, ...). Generated from tools/gen_tags.py into tags.inc.
// Names outside the table are Tag::Unknown; readers then use the node's name.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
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

// A name of at most kTagShortName bytes as two little-endian words, zero
// past its end. Names hold no NUL, so equal keys mean equal names.
struct TagKey {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  constexpr bool operator==(const TagKey&) const = default;
};

namespace detail {

constexpr TagKey tag_key(std::string_view s) {
  TagKey k;
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::uint64_t byte = static_cast<unsigned char>(s[i]);
    (i < 8 ? k.lo : k.hi) |= byte << (8 * (i % 8));
  }
  return k;
}

constexpr std::size_t tag_slot(TagKey k) {
  return static_cast<std::size_t>(((k.lo ^ k.hi) * kTagHash) >> (64 - kTagSlotBits));
}

static_assert(static_cast<std::size_t>(Tag::Count) <= 256, "slots hold a tag in a byte");

// The tag whose short name hashes to each slot (Unknown where none does).
constexpr std::array<std::uint8_t, std::size_t{1} << kTagSlotBits> make_tag_slots() {
  std::array<std::uint8_t, std::size_t{1} << kTagSlotBits> slots{};
  for (std::size_t t = 1; t < static_cast<std::size_t>(Tag::Count); ++t)
    if (kTagNames[t].size() <= kTagShortName)
      slots[tag_slot(tag_key(kTagNames[t]))] = static_cast<std::uint8_t>(t);
  return slots;
}

constexpr std::array<TagKey, static_cast<std::size_t>(Tag::Count)> make_tag_keys() {
  std::array<TagKey, static_cast<std::size_t>(Tag::Count)> keys{};
  for (std::size_t t = 1; t < keys.size(); ++t)
    if (kTagNames[t].size() <= kTagShortName) keys[t] = tag_key(kTagNames[t]);
  return keys;
}

// A tag's key as one word where its name fits in one, else 0 (no name's).
constexpr std::array<std::uint64_t, static_cast<std::size_t>(Tag::Count)> make_tag_words() {
  std::array<std::uint64_t, static_cast<std::size_t>(Tag::Count)> words{};
  for (std::size_t t = 1; t < words.size(); ++t)
    if (kTagNames[t].size() <= 8) words[t] = tag_key(kTagNames[t]).lo;
  return words;
}

// Entry n keeps the first n bytes of a word.
constexpr std::array<std::uint64_t, 9> make_word_masks() {
  std::array<std::uint64_t, 9> masks{};
  for (std::size_t n = 0; n < 8; ++n) masks[n] = (std::uint64_t{1} << (8 * n)) - 1;
  masks[8] = ~std::uint64_t{0};
  return masks;
}

// The tables tag_from_word() reads (tag_from_key() shares the slots), in one
// object: one address reaches them all.
struct WordLookup {
  std::array<std::uint64_t, 9> masks;
  std::array<std::uint64_t, static_cast<std::size_t>(Tag::Count)> words;
  std::array<std::uint8_t, std::size_t{1} << kTagSlotBits> slots;
};

constexpr WordLookup kWordLookup{make_word_masks(), make_tag_words(), make_tag_slots()};
constexpr auto kTagKeys = make_tag_keys();

inline std::uint64_t load_le64(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

}  // namespace detail

// The tag of a name by its key.
inline Tag tag_from_key(TagKey k) {
  std::uint8_t t = detail::kWordLookup.slots[detail::tag_slot(k)];
  return detail::kTagKeys[t] == k ? static_cast<Tag>(t) : Tag::Unknown;
}

// The tag of the name of n <= 8 bytes at p; reads (and ignores) the bytes
// after it up to p + 8, which must exist. The same slot as tag_from_key()
// (the high word is zero), checked against one word.
inline Tag tag_from_word(const char* p, std::size_t n) {
  const detail::WordLookup& lookup = detail::kWordLookup;
  std::uint64_t lo = detail::load_le64(p) & lookup.masks[n];
  std::uint8_t t = lookup.slots[detail::tag_slot({lo, 0})];
  return lookup.words[t] == lo ? static_cast<Tag>(t) : Tag::Unknown;
}

}  // namespace morvane::html

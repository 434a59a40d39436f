// Links, images, definition lists, lists, list items (with footnote
// definitions) and tables: the dispatcher's tests after the abbreviation.
#include "morvane.h"

#include "StringHelpers.h"
#include "attr_view.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>

namespace morvane {
namespace {

// Signed overflow is undefined in C++, so a sum out of range sticks at the nearest limit. Overflow
// needs both operands on the same side of zero, so the sign of y alone picks the limit.
std::int64_t saturating_add(std::int64_t x, std::int64_t y) {
  std::int64_t r;
  if (__builtin_add_overflow(x, y, &r))
    return y > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  return r;
}

// Marks both a free slot (in LinkChain::first) and the end of a chain in link_next_; no position
// in a can reach this value.
constexpr std::size_t no_link = static_cast<std::size_t>(-1);

// The hash of a link target in the index: eight bytes a step, with a final
// mix, as the slot is taken from the low bits. Found in the same pass:
// *ascii, whether every byte of s is ASCII, and *plain, whether none is a
// space or a control byte (as has_space_or_control() finds them).
inline std::size_t target_hash(std::string_view s, bool* ascii, bool* plain) {
  constexpr std::uint64_t k = 0x9E3779B97F4A7C15u;
  constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
  // A byte below 0x21 sets its high bit in (w - 0x21...) & ~w.
  auto low_bytes = [](std::uint64_t w) { return (w - 0x21 * ones) & ~w; };
  std::uint64_t h = s.size() * k, high = 0, low = 0;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    high |= w;
    low |= low_bytes(w);
    h = std::rotl((h ^ w) * k, 29);
  }
  if (i < s.size()) {
    // The last eight bytes, or the short text's bytes one by one, the
    // bytes past it read as letters.
    std::uint64_t w = 0;
    if (s.size() >= 8) {
      std::memcpy(&w, s.data() + s.size() - 8, 8);
      low |= low_bytes(w);
    } else {
      for (std::size_t j = s.size(); j-- > 0;) w = w << 8 | static_cast<unsigned char>(s[j]);
      low |= low_bytes(w | (~std::uint64_t{0} << (8 * s.size()) & 0x41 * ones));
    }
    high |= w;
    h = std::rotl((h ^ w) * k, 29);
  }
  *ascii = (high & highs) == 0;
  *plain = (low & highs) == 0;
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93u;
  return h ^ (h >> 32);
}

// The canonical form of a target that is not all ASCII, in storage, and its hash.
[[gnu::noinline]] std::string_view decomposed_target(std::string_view href, std::string& storage,
                                                     std::size_t* hash) {
  storage = canonical_form(href);
  bool ascii, plain;
  *hash = target_hash(storage, &ascii, &plain);
  return storage;
}

// canonical_form(href), held in storage only where it differs from href,
// and its hash; *plain: whether href has no space or control byte.
std::string_view canonical_target(std::string_view href, std::string& storage, std::size_t* hash,
                                  bool* plain) {
  bool ascii;
  *hash = target_hash(href, &ascii, plain);
  return ascii ? href : decomposed_target(href, storage, hash);
}

std::string_view canonical_target(std::string_view href, std::string& storage, std::size_t* hash) {
  bool plain;
  return canonical_target(href, storage, hash, &plain);
}

// Whether href's canonical form is target (itself canonical).
bool same_target(std::string_view href, std::string_view target, std::string& storage) {
  if (href == target) return true;
  if (is_ascii(href)) return false;
  storage = canonical_form(href);
  return storage == target;
}

// The slot of a hash in an index table of link chains: its own, or the
// free one it would take. The table is a power of two in size, at most half
// full.
template <typename Chain>
Chain& slot_in(std::vector<Chain>& table, std::size_t hash) {
  const std::size_t mask = table.size() - 1;
  std::size_t i = hash & mask;
  while (table[i].first != no_link && table[i].hash != hash) i = (i + 1) & mask;
  return table[i];
}

}  // namespace

// An inline target is cleaned like a reference target but not resolved; a
// space would end the destination, so it is written as "%20".
std::string Morvane::inline_target(std::string_view href) const {
  // The outer parentheses are added after the escaping, so they stay link syntax while those
  // inside the target are escaped.
  return "(" + escape_md(replace(clean_href(href), " ", "%20")) + ")";
}

namespace {

// The number before a list's first item, from its "start" attribute.
std::int64_t numbering_start(std::optional<std::string_view> value) {
  // Kept one below the first number because handle_lists() increments before it writes: a start of
  // 5 is stored as 4, no start as 0.
  if (!value) return 0;
  std::optional<std::int64_t> n = parse_decimal(*value);
  // A start that is no decimal integer numbers the list as if it had none.
  return n ? saturating_add(*n, -1) : 0;
}

}  // namespace

std::int64_t Morvane::list_numbering_start(const AttrMap& attrs) {
  return numbering_start(AttrView(&attrs).get("start"));
}

namespace {

// What the lookup of a link and its entry read of its attributes.
struct LinkFacts {
  std::string_view href;  // empty where there is none
  std::optional<std::string_view> title;
  // Whether Morvane::has_key() finds "title" in the link's map, and in its
  // entry, whose "count" and "outcount" hold numbers.
  bool title_key = false;
  bool recorded_title_key = false;
};

// The facts of pairs as a map of them reads them: the first pair of a
// name counts. src, when given, is the "href".
template <typename Pairs, typename NameOf, typename ValueOf>
LinkFacts link_facts(const Pairs& pairs, NameOf name_of, ValueOf value_of,
                     std::optional<std::string_view> src) {
  LinkFacts facts;
  std::optional<std::string_view> href;
  bool title_value = false, recorded_title_value = false;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const std::string_view name = name_of(pairs[i]);
    const std::string_view value = value_of(pairs[i]);
    if (same_name(name, "href")) {
      if (!href) href = value;
      // Replaced by src.
      if (src) continue;
    } else if (same_name(name, "title") && !facts.title) {
      facts.title = value;
    }
    if (!same_name(value, "title")) continue;
    bool first = true;
    for (std::size_t j = 0; j < i && first; ++j) first = !same_name(name_of(pairs[j]), name);
    if (!first) continue;
    title_value = true;
    if (!same_name(name, "count") && !same_name(name, "outcount")) recorded_title_value = true;
  }
  if (src) {
    href = src;
    if (same_name(*src, "title")) title_value = recorded_title_value = true;
  }
  facts.href = href.value_or(std::string_view());
  facts.title_key = facts.title || title_value;
  facts.recorded_title_key = facts.title || recorded_title_value;
  return facts;
}

LinkFacts link_facts(const AttrMap& map, std::optional<std::string_view> src) {
  return link_facts(
      map.items(), [](const AttrMap::Entry& e) -> std::string_view { return e.first; },
      [](const AttrMap::Entry& e) -> std::string_view { return e.second; }, src);
}

LinkFacts link_facts(const AttrView& attrs, std::optional<std::string_view> src) {
  if (!attrs.views_document()) return link_facts(*attrs.viewed_map(), src);
  return link_facts(
      attrs.attributes(), [](const html::Attribute& at) { return at.name; },
      [](const html::Attribute& at) { return at.value; }, src);
}

}  // namespace

std::optional<std::size_t> Morvane::previousIndex(const AttrMap& attrs) const {
  const std::string* href = attrs.get("href");
  if (!href) return std::nullopt;
  std::string storage;
  std::size_t hash;
  const std::string_view target = canonical_target(*href, storage, &hash);
  const LinkFacts facts = link_facts(attrs, std::nullopt);
  return previous_index(target, hash, facts.title_key, facts.title);
}

void Morvane::index_link(std::size_t hash, std::size_t position) const {
  if (2 * (link_index_used_ + 1) > link_index_.size()) {
    std::vector<LinkChain> old = std::move(link_index_);
    link_index_.assign(std::max<std::size_t>(64, 2 * old.size()), LinkChain{0, no_link, no_link});
    for (const LinkChain& chain : old)
      if (chain.first != no_link) slot_in(link_index_, chain.hash) = chain;
  }
  LinkChain& chain = slot_in(link_index_, hash);
  if (chain.first == no_link) {
    chain = {hash, position, position};
    ++link_index_used_;
  } else {
    link_next_[chain.last] = position;
    chain.last = position;
  }
}

std::optional<std::size_t> Morvane::previous_index(std::string_view target, std::size_t hash,
                                                   bool has_title,
                                                   std::optional<std::string_view> title) const {
  std::string storage;
  if (link_index_for_size_ != a.size()) {
    link_index_.clear();
    link_index_used_ = 0;
    link_next_.assign(a.size(), no_link);
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (one_shot_) {
        index_link(recorded_links_[i].hash, i);
      } else if (const std::string* h = a[i].get("href")) {
        std::size_t entry_hash;
        canonical_target(*h, storage, &entry_hash);
        index_link(entry_hash, i);
      }
    }
    link_index_for_size_ = a.size();
  }
  if (link_index_.empty()) return std::nullopt;
  const LinkChain& candidates = slot_in(link_index_, hash);
  if (candidates.first == no_link) return std::nullopt;
  for (std::size_t i = candidates.first; i != no_link; i = link_next_[i]) {
    std::optional<std::string_view> entry_title;
    bool entry_has_title;
    if (one_shot_) {
      // Every record has its target: only a link with an "href" or an image
      // with a "src" is recorded.
      const RecordedLink& link = recorded_links_[i];
      if (!same_target(recorded_text(link.href_at, link.href_size), target, storage)) continue;
      if (link.title_at != std::string::npos)
        entry_title = recorded_text(link.title_at, link.title_size);
      entry_has_title = link.title_key;
    } else {
      const std::string* href = a[i].get("href");
      if (!href || !same_target(*href, target, storage)) continue;
      const LinkFacts facts = link_facts(a[i], std::nullopt);
      entry_title = facts.title;
      entry_has_title = facts.title_key;
    }
    if (entry_has_title || has_title) {
      if (!entry_has_title || !has_title) continue;
      const bool same =
          (!entry_title && !title) || (entry_title && title && text_equal(*entry_title, *title));
      if (!same) continue;
    }
    return i;
  }
  return std::nullopt;
}

void Morvane::reference_mark(std::string_view open, const AttrView& attrs, AttrMap* m,
                             std::optional<std::string_view> src) {
  // A handled link has a target; a map a caller left without one reads as
  // an empty target.
  const LinkFacts facts = link_facts(attrs, src);
  std::string storage;
  std::size_t hash;
  bool plain;
  const std::string_view target = canonical_target(facts.href, storage, &hash, &plain);
  char digits[20];
  std::string_view count;
  if (std::optional<std::size_t> i = previous_index(target, hash, facts.title_key, facts.title)) {
    if (one_shot_) {
      count = std::string_view(
          digits, std::to_chars(digits, std::end(digits), recorded_links_[*i].count).ptr);
    } else if (const std::string* c = a[*i].get("count")) {
      // An entry a caller put in without its count has an empty one.
      count = *c;
    }
  } else {
    link_next_.push_back(no_link);
    index_link(hash, a.size());
    ++acount;
    count = std::string_view(digits, std::to_chars(digits, std::end(digits), acount).ptr);
    if (one_shot_) {
      a.emplace_back();
      RecordedLink& link = recorded_links_.emplace_back();
      link.hash = hash;
      link.href_at = recorded_text_.size();
      link.href_size = facts.href.size();
      recorded_text_.append(facts.href);
      link.title_at = std::string::npos;
      if (facts.title) {
        link.title_at = recorded_text_.size();
        link.title_size = facts.title->size();
        recorded_text_.append(*facts.title);
      }
      link.count = acount;
      link.outcount = outcount;
      link.title_key = facts.recorded_title_key;
      link.plain_href = plain;
    } else {
      char out_digits[20];
      // Made in its place: the attributes reach a in one copy, or none.
      AttrMap& entry = a.emplace_back();
      if (m) {
        entry = std::move(*m);
      } else {
        attrs.copy_to(&entry);
      }
      if (src) entry.set("href", *src);
      entry.set("count", count);
      entry.set("outcount",
                std::string_view(out_digits,
                                 std::to_chars(out_digits, std::end(out_digits), outcount).ptr));
    }
    link_index_for_size_ = a.size();
  }
  // Put together before out() runs, which may move the list that holds
  // the count; in place unless a caller's count is long.
  char mark[32];
  if (open.size() + count.size() < sizeof mark) {
    open.copy(mark, open.size());
    count.copy(mark + open.size(), count.size());
    mark[open.size() + count.size()] = ']';
    out(std::string_view(mark, open.size() + count.size() + 1));
  } else {
    out(std::string(open).append(count).append("]"));
  }
}

void Morvane::handle_links(std::string_view tag, const AttrView& attrs, bool start) {
  if (tag == "a" && !ignore_links) {
    if (start) {
      const std::optional<std::string_view> href = attrs.get("href");
      // Only a text whose bytes begin with '#' begins with "#", and only one
      // whose bytes begin with "#fn" begins with "#fn" (no other character is
      // canonically equivalent to these): the bytes settle the common cases
      // without the character-aware test.
      const bool hash = href && href->starts_with('#');
      bool handled = href && !(hash && skip_internal_links && startswith(*href, "#")) &&
                     !(hash && href->starts_with("#fn") && startswith(*href, "#fn"));
      if (handled) set_automatic_link(*href);
      // The link keeps its attributes until its end: a walk's as views, a
      // caller's as a copy.
      if (attrs.views_document()) {
        OpenLink& link = open_links_.emplace_back(OpenLink{no_link});
        if (handled) {
          link.first = open_link_attrs_.size();
          for (const html::Attribute& own : attrs.attributes()) open_link_attrs_.push_back(own);
        }
      } else if (handled) {
        attrs.copy_to(&astack.emplace_back());
      } else {
        astack.emplace_back();
      }
    } else if (!open_links_.empty()) {
      const std::size_t first = open_links_.back().first;
      open_links_.pop_back();
      if (maybe_automatic_link) {
        drop_automatic_link();
      } else if (first != no_link) {
        const AttrView link(std::span<const html::Attribute>(open_link_attrs_).subspan(first));
        if (inline_links) {
          out("]" + inline_target(*link.get("href")));
        } else {
          reference_mark("][", link, nullptr);
        }
      }
      if (first != no_link) open_link_attrs_.resize(first);
    } else if (!astack.empty()) {
      // Read where it is: the writer does not touch the stack.
      AttrMap& m = astack.back();
      if (maybe_automatic_link) {
        drop_automatic_link();
      } else if (!m.empty() && inline_links) {
        out("]" + inline_target(*m.get("href")));
      } else if (!m.empty()) {
        reference_mark("][", AttrView(&m), &m);
      }
      astack.pop_back();
    }
  }

  if (tag == "img" && start && !ignore_images) {
    if (const std::optional<std::string_view> src = attrs.get("src")) {
      out("![" + escape_md(attrs.get("alt").value_or("")) + "]");
      if (inline_links) {
        out(inline_target(*src));
      } else {
        // Its map, were it recorded, would have src as its "href".
        reference_mark("[", attrs, nullptr, *src);
      }
    }
  }
}

void Morvane::handle_lists(std::string_view tag, const AttrView& attrs, bool start,
                           const StyleMap& node_style) {
  if (tag == "dl" && start) p();
  if (tag == "dt" && !start) pbr();
  if (tag == "dd" && start) out(": ");
  if (tag == "dd" && !start) p();

  if (tag == "ol" || tag == "ul") {
    if (list.empty() && !lastWasList) p();
    if (start) {
      std::string name = google_doc ? google_list_style(node_style, tag) : std::string(tag);
      list.push_back({std::move(name), numbering_start(attrs.get("start"))});
    } else {
      if (!list.empty()) list.pop_back();
      lastWasList = true;
    }
  } else {
    lastWasList = false;
  }

  if (tag == "li") {
    pbr();
    if (start) {
      ListEntry outside{"ul", 0};
      ListEntry& entry = list.empty() ? outside : list.back();
      std::int64_t nest =
          google_doc ? google_nest_count(node_style) : static_cast<std::int64_t>(list.size());
      // The indent of the nesting depths that are common, without a string made.
      static constexpr std::string_view indents = "                ";
      if (nest >= 1 && nest - 1 <= static_cast<std::int64_t>(indents.size() / 4)) {
        out(indents.substr(0, 4 * static_cast<std::size_t>(nest - 1)));
      } else {
        out(repeat("    ", nest - 1));
      }
      if (entry.name == "ul") {
        out(ul_item_mark + " ");
      } else if (entry.name == "ol") {
        entry.num = saturating_add(entry.num, 1);
        out(std::to_string(entry.num) + ". ");
      }
      std::optional<std::string_view> id = attrs.get("id");
      if (id && startswith(*id, "fn") && !outtextlist.empty()) {
        outtextlist.replace(outtextlist.size() - 1, "[^" + substring_starting_at(*id, 3) + "]: ");
      }
      this->start = true;
    }
  }
}

void Morvane::handle_table(std::string_view tag, bool start) {
  if (tag == "table") {
    p();
    if (!start) {
      table = 0;
      table_has_header = false;
      table_cols = 0;
      table_cols_max = 0;
    }
  }
  if (tag == "thead") table_has_header = true;
  if (tag == "tr") {
    if (start) {
      if (table == 2 && table_has_header) {
        out("\n" + repeat("| ---- ", table_cols_max) + " |\n| ");
        table_has_header = false;
      } else if (!table_has_header && table == 0) {
        out("\n| ----- |\n| ");
      } else {
        out("\n| ");
      }
    } else {
      out(repeat(" |", saturating_add(table_cols_max, -table_cols)));
      table_cols_max = table_cols;
      table_cols = 0;
    }
    table = saturating_add(table, 1);
  }
  if (tag == "td" || tag == "th") {
    if (start) {
      table_cols = saturating_add(table_cols, 1);
    } else {
      out(" | ");
    }
  }
}

}  // namespace morvane

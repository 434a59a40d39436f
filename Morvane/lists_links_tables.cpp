// Links, images, definition lists, lists, list items (with footnote
// definitions) and tables: the dispatcher's tests after the abbreviation.
#include "morvane.h"

#include "StringHelpers.h"
#include "attr_view.h"

#include <limits>

namespace morvane {
namespace {

std::int64_t saturating_add(std::int64_t x, std::int64_t y) {
  std::int64_t r;
  if (__builtin_add_overflow(x, y, &r))
    return y > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  return r;
}

constexpr std::size_t no_link = static_cast<std::size_t>(-1);

// canonical_form(href), held in storage only where it differs from href.
std::string_view canonical_target(const std::string& href, std::string& storage) {
  if (is_ascii(href)) return href;
  storage = canonical_form(href);
  return storage;
}

}  // namespace

// An inline target is cleaned like a reference target but not resolved; a
// space would end the destination, so it is written as "%20".
std::string Morvane::inline_target(std::string_view href) const {
  return "(" + escape_md(replace(clean_href(href), " ", "%20")) + ")";
}

namespace {

// The number before a list's first item, from its "start" attribute.
std::int64_t numbering_start(std::optional<std::string_view> value) {
  if (!value) return 0;
  std::optional<std::int64_t> n = parse_decimal(*value);
  // A start that is no decimal integer numbers the list as if it had none.
  return n ? saturating_add(*n, -1) : 0;
}

}  // namespace

std::int64_t Morvane::list_numbering_start(const AttrMap& attrs) {
  return numbering_start(AttrView(&attrs).get("start"));
}

std::optional<std::size_t> Morvane::previousIndex(const AttrMap& attrs) const {
  const std::string* href = attrs.get("href");
  if (!href) return std::nullopt;
  std::string storage;
  const std::string_view target = canonical_target(*href, storage);
  return previous_index(attrs, target, std::hash<std::string_view>{}(target));
}

Morvane::LinkChain& Morvane::link_slot(std::size_t hash) const {
  const std::size_t mask = link_index_.size() - 1;
  std::size_t i = hash & mask;
  while (link_index_[i].first != no_link && link_index_[i].hash != hash) i = (i + 1) & mask;
  return link_index_[i];
}

void Morvane::index_link(std::size_t hash, std::size_t position) const {
  if (2 * (link_index_used_ + 1) > link_index_.size()) {
    std::vector<LinkChain> old = std::move(link_index_);
    link_index_.assign(std::max<std::size_t>(64, 2 * old.size()), LinkChain{0, no_link, no_link});
    for (const LinkChain& chain : old)
      if (chain.first != no_link) link_slot(chain.hash) = chain;
  }
  LinkChain& chain = link_slot(hash);
  if (chain.first == no_link) {
    chain = {hash, position, position};
    ++link_index_used_;
  } else {
    link_next_[chain.last] = position;
    chain.last = position;
  }
}

std::optional<std::size_t> Morvane::previous_index(const AttrMap& attrs, std::string_view target,
                                                   std::size_t hash) const {
  std::string storage;
  if (link_index_for_size_ != a.size()) {
    link_index_.clear();
    link_index_used_ = 0;
    link_next_.assign(a.size(), no_link);
    for (std::size_t i = 0; i < a.size(); ++i)
      if (const std::string* h = a[i].get("href"))
        index_link(std::hash<std::string_view>{}(canonical_target(*h, storage)), i);
    link_index_for_size_ = a.size();
  }
  if (link_index_.empty()) return std::nullopt;
  const LinkChain& candidates = link_slot(hash);
  if (candidates.first == no_link) return std::nullopt;
  const bool has_title = has_key(attrs, "title");
  for (std::size_t i = candidates.first; i != no_link; i = link_next_[i]) {
    const AttrMap& e = a[i];
    const std::string* href = e.get("href");
    if (!href || canonical_target(*href, storage) != target) continue;
    if (has_key(e, "title") || has_title) {
      if (!has_key(e, "title") || !has_title) continue;
      const std::string* t1 = e.get("title");
      const std::string* t2 = attrs.get("title");
      bool same = (!t1 && !t2) || (t1 && t2 && text_equal(*t1, *t2));
      if (!same) continue;
    }
    return i;
  }
  return std::nullopt;
}

const AttrMap& Morvane::find_reference(AttrMap m) {
  std::string storage;
  const std::string_view target = canonical_target(*m.get("href"), storage);
  const std::size_t hash = std::hash<std::string_view>{}(target);
  if (std::optional<std::size_t> i = previous_index(m, target, hash)) return a[*i];
  link_next_.push_back(no_link);
  index_link(hash, a.size());
  ++acount;
  m.set("count", std::to_string(acount));
  m.set("outcount", std::to_string(outcount));
  a.push_back(std::move(m));
  link_index_for_size_ = a.size();
  return a.back();
}

std::string Morvane::reference_mark(std::string_view open, AttrMap m) {
  // Copied before o() runs, which may move the list that holds it. An entry
  // a caller put in without its count reads as an empty one.
  std::string mark(open);
  if (const std::string* count = find_reference(std::move(m)).get("count")) mark.append(*count);
  mark.push_back(']');
  return mark;
}

void Morvane::handle_links(std::string_view tag, const AttrMap& attrs, bool start, AttrMap* own) {
  // The attributes for a link or image to keep: moved when the caller gave them up.
  auto taken = [&] { return own ? std::move(*own) : AttrMap(attrs); };
  if (tag == "a" && !ignore_links) {
    if (start) {
      const std::string* href = attrs.get("href");
      // Only a text whose bytes begin with '#' begins with "#", and only one
      // whose bytes begin with "#fn" begins with "#fn" (no other character is
      // canonically equivalent to these): the bytes settle the common cases
      // without the character-aware test.
      const bool hash = href && href->starts_with('#');
      bool handled = href && !(hash && skip_internal_links && startswith(*href, "#")) &&
                     !(hash && href->starts_with("#fn") && startswith(*href, "#fn"));
      if (handled) {
        maybe_automatic_link = *href;
        astack.push_back(taken());
      } else {
        astack.emplace_back();
      }
    } else if (!astack.empty()) {
      AttrMap m = std::move(astack.back());
      astack.pop_back();
      if (maybe_automatic_link) {
        maybe_automatic_link.reset();
      } else if (!m.empty() && inline_links) {
        out("]" + inline_target(*m.get("href")));
      } else if (!m.empty()) {
        out(reference_mark("][", std::move(m)));
      }
    }
  }

  if (tag == "img" && start && !ignore_images) {
    if (const std::string* src = attrs.get("src")) {
      const std::string* alt = attrs.get("alt");
      out("![" + escape_md(alt ? *alt : "") + "]");
      std::string href = *src;
      AttrMap m = taken();
      m.set("href", href);
      if (inline_links) {
        out(inline_target(*m.get("href")));
      } else {
        out(reference_mark("[", std::move(m)));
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

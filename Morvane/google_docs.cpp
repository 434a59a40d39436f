// Google Docs mode: formatting carried by CSS classes and inline styles.
#include "morvane.h"

#include "StringHelpers.h"

#include <algorithm>

namespace morvane {
namespace {

const std::string* find(const StyleMap& style, const char* key) {
  auto it = style.find(key);
  return it == style.end() ? nullptr : &it->second;
}

// Exports write bold as a numeric weight.
bool numeric_bold(std::string_view v) {
  if (v.empty() || v.size() > 4 ||
      !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  // At most four digits reach this line, so stoi() can neither fail nor overflow. "700" is bold,
  // "400" is not.
  const int weight = std::stoi(std::string(v));
  return weight >= 600 && weight <= 1000;
}

// The pieces split(s, sep) gives for a one-byte separator, as views.
template <typename F>
void for_each_piece(std::string_view s, char sep, F&& f) {
  for (std::size_t from = 0; from < s.size();) {
    // The last piece has no separator after it: npos is cut to the size, and from then passes the
    // end. Empty pieces are skipped, so "a;;b" gives "a" and "b".
    std::size_t at = std::min(s.find(sep, from), s.size());
    if (at > from) f(s.substr(from, at - from));
    from = at + 1;
  }
}

}  // namespace

StyleMap Morvane::dumb_property_dict(std::string_view text) {
  StyleMap out;
  std::string name_storage, value_storage;
  for_each_piece(text, ';', [&](std::string_view piece) {
    std::size_t colon = piece.find(':');
    if (colon == std::string_view::npos) return;
    std::string_view name = strip_view(piece.substr(0, colon), name_storage);
    std::string_view value = strip_view(piece.substr(colon + 1), value_storage);
    if (name.empty() || value.empty()) return;
    // A property named twice keeps its last value. Only the first colon splits, so "a:b:c" gives
    // the name "a" the value "b:c".
    out.insert_or_assign(std::string(name), std::string(value));
  });
  return out;
}

StyleSheet Morvane::dumb_css_parser(std::string_view text) {
  StyleSheet out;
  // The pieces are views into css, so it has to outlive the loop below.
  std::string css = std::string(text) + ";";
  std::string storage;
  for_each_piece(css, '}', [&](std::string_view piece) {
    if (piece.find('{') == std::string_view::npos) return;
    // The first two pieces of split(piece, "{"): the selector and the rules.
    std::string_view parts[2];
    std::size_t found = 0;
    for_each_piece(piece, '{', [&](std::string_view part) {
      if (found < 2) parts[found] = part;
      ++found;
    });
    if (found < 2) return;  // nothing before the "{" or nothing after it
    // The selector is copied before the next strip_view() is handed the same storage.
    std::string selector(strip_view(parts[0], storage));
    if (selector.empty() || strip_view(parts[1], storage).empty()) return;
    out[std::move(selector)] = dumb_property_dict(parts[1]);
  });
  return out;
}

StyleMap Morvane::element_style(const AttrMap& attrs, const StyleSheet& style_def,
                                const StyleMap& parent_style) {
  // Later sources override earlier ones: the parent's style, then the classes in the order the
  // attribute names them, then the inline style. A parent's font-weight of 400 with a class
  // setting 700 and an inline "normal" ends as "normal".
  StyleMap style = parent_style;
  if (const std::string* classes = attrs.get("class")) {
    for (const std::string& name : split(*classes)) {
      auto rule = style_def.find("." + name);
      if (rule == style_def.end()) continue;
      for (const auto& [k, v] : rule->second) style[k] = v;
    }
  }
  if (const std::string* inline_style = attrs.get("style")) {
    for (auto& [k, v] : dumb_property_dict(*inline_style)) style[k] = std::move(v);
  }
  return style;
}

bool Morvane::sets_normal_weight(std::string_view inline_style) {
  StyleMap style = dumb_property_dict(inline_style);
  const std::string* weight = find(style, "font-weight");
  if (!weight) return false;
  if (*weight == "normal" || *weight == "lighter") return true;
  if (weight->empty() || weight->size() > 3 ||
      !std::all_of(weight->begin(), weight->end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  int value = std::stoi(*weight);
  return value >= 100 && value <= 500;
}

std::string Morvane::google_list_style(const StyleMap& style, std::string_view tag) {
  const std::string* type = find(style, "list-style-type");
  // Exports keep their list rules on selectors the style lookup does not
  // read, so a list without a type keeps the kind its tag says.
  if (!type) return std::string(tag);
  if (*type == "disc" || *type == "circle" || *type == "square" || *type == "none") return "ul";
  return "ol";
}

bool Morvane::google_has_height(const StyleMap& style) { return style.count("height") > 0; }

std::vector<std::string> Morvane::google_text_emphasis(const StyleMap& style) {
  std::vector<std::string> out;
  if (const std::string* v = find(style, "text-decoration")) out.push_back(*v);
  if (const std::string* v = find(style, "font-style")) out.push_back(*v);
  if (const std::string* v = find(style, "font-weight"))
    out.push_back(numeric_bold(*v) ? "bold" : *v);
  return out;
}

bool Morvane::google_fixed_width_font(const StyleMap& style) {
  const std::string* family = find(style, "font-family");
  std::string first = family ? family->substr(0, family->find(',')) : std::string();
  first = strip(first);
  // The size test keeps a lone quote from counting as both ends of a pair. "'Consolas', monospace"
  // comes down to Consolas.
  if (first.size() >= 2 && (first.front() == '"' || first.front() == '\'') &&
      first.back() == first.front()) {
    first = first.substr(1, first.size() - 2);
  }
  return first == "Courier New" || first == "Consolas";
}

std::int64_t Morvane::google_nest_count(const StyleMap& style) const {
  const std::string* margin = find(style, "margin-left");
  // An indent of 0 has to stop here, as it is the divisor below.
  if (!margin || google_list_indent <= 0) return 0;
  std::size_t chars = length(*margin);
  if (chars < 2) return 0;
  // The last two characters are taken for the unit: "72pt" gives 72, which at an indent of 36 is 2
  // levels. The division cuts off fractions, so 50 gives 1.
  std::optional<std::int64_t> value = parse_decimal(substring_ending_at(*margin, chars - 2));
  if (!value) return 0;
  // A crafted margin must not demand gigabytes of indentation.
  return std::clamp<std::int64_t>(*value / google_list_indent, -1000, 1000);
}

// Which marks google_text_emphasis() lists for a style, without the list,
// and whether its font is fixed-width.
Morvane::EmphasisFacts Morvane::facts_of(const StyleMap& style) {
  EmphasisFacts e;
  if (style.empty()) return e;
  // Marks only accumulate: any of the three properties can set one, and a later value does not
  // clear it.
  auto note = [&e](std::string_view v) {
    e.line_through = e.line_through || v == "line-through";
    e.bold = e.bold || v == "bold";
    e.italic = e.italic || v == "italic";
  };
  if (const std::string* v = find(style, "text-decoration")) note(*v);
  if (const std::string* v = find(style, "font-style")) note(*v);
  if (const std::string* v = find(style, "font-weight")) note(numeric_bold(*v) ? "bold" : *v);
  e.fixed = google_fixed_width_font(style);
  return e;
}

Morvane::EmphasisFacts Morvane::emphasis_facts(const StyleMap& style) const {
  // Facts are looked up by the style's address, so while caching_styles_ is on a style with an
  // entry must neither move nor change. A miss computes them afresh and stores nothing here.
  if (caching_styles_)
    if (auto it = style_facts_.find(&style); it != style_facts_.end()) return it->second;
  return facts_of(style);
}

void Morvane::handle_emphasis(bool start, const StyleMap& tag_style, const StyleMap& parent_style) {
  // Each mark below is one the element's style has and its parent's has
  // not: an element without a style, or with its parent's, has none.
  if (tag_style.empty() || &tag_style == &parent_style) return;
  const EmphasisFacts tag = emphasis_facts(tag_style), parent = emphasis_facts(parent_style);
  // Only the outermost struck element hides and shows again.
  bool strikethrough = tag.line_through && hide_strikethrough && !parent.line_through;
  // A bold element inside a bold parent gets no marks of its own. The end call has to see the same
  // two styles and options as the start call, or opening and closing marks would not pair up.
  bool bold = tag.bold && !parent.bold;
  bool italic = tag.italic && !parent.italic;
  bool fixed = !pre && tag.fixed && !parent.fixed;

  if (start) {
    if (bold || italic || fixed) emphasis = true;
    if (strikethrough) quiet = true;
    if (italic) {
      out(emphasis_mark);
      // If this is still set when the element ends, the end branch takes it that nothing followed
      // the mark, and removes the mark instead of closing it.
      drop_white_space = true;
    }
    if (bold) {
      out(strong_mark);
      drop_white_space = true;
    }
    if (fixed) {
      out("`");
      drop_white_space = true;
      code = true;
    }
  } else {
    if (bold || italic || fixed) {
      emphasis = false;
      space = false;
      // A closing mark has to touch the text before it, as Markdown does not read one that follows
      // a space as closing.
      remove_trailing_white_space();
    }
    // Marks close in the reverse of their opening order (italic, bold, fixed), so that they nest.
    if (fixed) {
      if (drop_white_space) {
        drop_last(1);
        drop_white_space = false;
      } else {
        out("`");
      }
      code = false;
    }
    if (bold) {
      if (drop_white_space) {
        drop_last(2);
        drop_white_space = false;
      } else {
        out(strong_mark);
      }
    }
    if (italic) {
      if (drop_white_space) {
        drop_last(1);
        drop_white_space = false;
      } else {
        out(emphasis_mark);
      }
    }
    if (bold || italic) out(" ");
    // quiet is set before the opening marks and cleared after the closing ones, so a struck
    // element's marks fall within the quiet stretch too.
    if (strikethrough) quiet = false;
  }
}

}  // namespace morvane

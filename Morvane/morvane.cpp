// Creation, the document walk and the tag dispatcher. The dispatcher runs
// its tests in one fixed order; each family of elements lives in its own
// file (writer.cpp, lists_links_tables.cpp, google_docs.cpp, passes.cpp).
#include "morvane.h"

#include "StringHelpers.h"
#include "html_document.h"

namespace morvane {

std::unordered_map<std::string, std::int64_t> html4_entities();
std::string backslash_matcher_for(std::string_view chars);

namespace {

class Walker final : public html::Visitor {
 public:
  explicit Walker(Morvane& converter) : converter_(converter) {}
  void enter(std::string_view name, std::span<const html::Attribute> attrs,
             std::size_t depth) override {
    AttrMap map;
    for (const html::Attribute& attr : attrs) map.insert(attr.name, attr.value);
    converter_.head(name, map, depth);
  }
  void leave(std::string_view name, std::size_t depth) override { converter_.tail(name, depth); }

 private:
  Morvane& converter_;
};

}  // namespace

std::string convert(std::string_view html, const Options& options) {
  Morvane converter(options.baseurl);
  converter.inline_links = options.inline_links;
  converter.links_each_paragraph = options.links_each_paragraph;
  converter.skip_internal_links = options.skip_internal_links;
  return converter.main(options.baseurl, html, options.ignore_emphasis, options.ignore_links,
                        options.ignore_images, options.google_doc, options.dash_unordered_list,
                        options.asterisk_emphasis, options.body_width, options.list_indent,
                        options.hide_strikethrough, options.escape_all);
}

Morvane::Morvane(std::string base)
    : name2codepoint(html4_entities()),
      md_dot_matcher("(?m)^(\\s*\\d+)(\\.)(?=\\s)"),
      md_plus_matcher("(?m)^(\\s*)(\\+)(?=\\s)"),
      md_dash_matcher("^(\\s*)(-)(?=\\s|\\-)") {
  md_backslash_matcher = backslash_matcher_for(slash_chars);
  unicode_snob = UNICODE_SNOB;
  escape_snob = ESCAPE_SNOB;
  links_each_paragraph = LINKS_EACH_PARAGRAPH;
  body_width = BODY_WIDTH;
  skip_internal_links = SKIP_INTERNAL_LINKS;
  inline_links = INLINE_LINKS;
  google_list_indent = GOOGLE_LIST_INDENT;
  ignore_links = IGNORE_ANCHORS;
  ignore_images = IGNORE_IMAGES;
  ignore_emphasis = IGNORE_EMPHASIS;
  google_doc = true;
  baseurl = std::move(base);
}

Morvane::~Morvane() = default;

std::string Morvane::main(std::string_view base, std::string_view data, bool ignoreEmphasis,
                          bool ignoreLinks, bool ignoreImages, bool googleDoc,
                          bool dashUnorderedList, bool asteriskEmphasis, std::int64_t bodyWidth,
                          std::int64_t listIndent, bool hideStrikethrough, bool escapeAll) {
  baseurl = base;
  if (dashUnorderedList) ul_item_mark = "-";
  if (asteriskEmphasis) {
    emphasis_mark = "*";
    strong_mark = "__";
  }
  body_width = bodyWidth;
  google_list_indent = listIndent;
  ignore_emphasis = ignoreEmphasis;
  ignore_links = ignoreLinks;
  ignore_images = ignoreImages;
  google_doc = googleDoc;
  hide_strikethrough = hideStrikethrough;
  escape_snob = escapeAll;
  std::string text = to_valid_utf8(data);
  text = replace(text, "\u201C", "\"");
  text = replace(text, "\u201D", "\"");
  text = replace(text, "\u2018", "'");
  text = replace(text, "\u2019", "'");
  return fixheadlines(fixbrackets(handle(text)));
}

std::string Morvane::handle(std::string_view data) {
  feed(data);
  feed("");
  return optwrap(close());
}

void Morvane::feed(std::string_view data) {
  std::string repaired;
  if (!is_valid_utf8(data)) {
    repaired = to_valid_utf8(data);
    data = repaired;
  }
  document.reset();
  document = std::make_unique<html::Document>(data, baseurl);
  Walker walker(*this);
  document->walk(walker);
}

void Morvane::head(std::string_view name, const AttrMap& attrs, std::size_t) {
  handle_tag(name, &attrs, true);
}

void Morvane::tail(std::string_view name, std::size_t) { handle_tag(name, nullptr, false); }

bool Morvane::has_key(const AttrMap& map, std::string_view key) {
  for (const auto& [k, v] : map.items())
    if (k == key || v == key) return true;
  return false;
}

std::optional<std::int64_t> Morvane::name2cp(std::string_view name) const {
  if (name == "apos") return 39;
  auto it = name2codepoint.find(std::string(name));
  if (it == name2codepoint.end()) return std::nullopt;
  return it->second;
}

std::int64_t Morvane::hn(std::string_view tag) {
  if (tag.size() != 2 || tag[0] != 'h' || tag[1] < '1' || tag[1] > '9') return 0;
  return tag[1] - '0';
}

void Morvane::handle_tag(std::string_view tag, const AttrMap* attrs_in, bool start) {
  static const AttrMap no_attrs;
  static const StyleMap no_style;
  const AttrMap* attrs = attrs_in ? attrs_in : &no_attrs;

  // Style bookkeeping of Google Docs mode, for every node.
  AttrMap start_attrs;
  std::shared_ptr<const StyleMap> node_style_ptr, parent_style_ptr;
  if (google_doc) {
    if (start) {
      if (!tag_stack.empty()) parent_style_ptr = tag_stack.back().style;
      const StyleMap& parent = parent_style_ptr ? *parent_style_ptr : no_style;
      if (attrs->has_key("class") || attrs->has_key("style")) {
        node_style_ptr = std::make_shared<const StyleMap>(element_style(*attrs, style_def, parent));
      } else {
        node_style_ptr = parent_style_ptr;
      }
      tag_stack.push_back({std::string(tag), *attrs, node_style_ptr});
    } else if (!tag_stack.empty()) {
      TagRecord record = std::move(tag_stack.back());
      tag_stack.pop_back();
      start_attrs = std::move(record.attrs);
      attrs = &start_attrs;
      node_style_ptr = std::move(record.style);
      if (!tag_stack.empty()) parent_style_ptr = tag_stack.back().style;
    }
  }
  const StyleMap& node_style = node_style_ptr ? *node_style_ptr : no_style;
  const StyleMap& parent_style = parent_style_ptr ? *parent_style_ptr : no_style;

  // Text nodes.
  if (tag == "#text" && start) {
    if (const std::string* t = attrs->get("text"); t && *t != "\n ") {
      if (!outtextlist.empty() && startswith(outtextlist.back(), "[^") &&
          length(outtextlist.back()) > 1 && parse_decimal(*t)) {
        return;  // the number that follows an opened footnote reference
      }
      handle_data(*t);
    }
  }

  // Style sheets, captured in every mode.
  if (tag == "#data" && start && style) {
    if (const std::string* css = attrs->get("data")) {
      for (auto& [selector, props] : dumb_css_parser(*css)) style_def[selector] = std::move(props);
    }
  }

  if (std::int64_t n = hn(tag); n > 0) {
    p();
    if (!start) {
      inheader = false;
      return;
    }
    inheader = true;
    o(repeat("#", n) + " ");
  }

  if (tag == "p" || tag == "div") {
    if (google_doc) {
      if (start && google_has_height(node_style)) {
        p();
      } else {
        soft_br();
      }
    } else {
      p();
    }
  }

  if (tag == "sup" && start && has_key(*attrs, "id")) {
    const std::string* id = attrs->get("id");
    o("[^" + replace(escape_md(id ? *id : ""), "fnref:", "") + "]");
  }

  if (tag == "br" && start) o("__BR__\n");

  if (tag == "hr" && start) {
    p();
    o("* * *");
    p();
  }

  if (tag == "head" || tag == "style" || tag == "script") quiet = start;
  if (tag == "style") style = start;
  if (tag == "body") quiet = false;

  if (tag == "blockquote") {
    if (start) {
      p();
      o("> ", false, "1");
      this->start = true;
      ++blockquote;
    } else {
      --blockquote;
      p();
    }
  }

  if ((tag == "em" || tag == "i" || tag == "u") && !ignore_emphasis) o(emphasis_mark);
  if (tag == "strong" || tag == "b") {
    // The end call carries no attributes: it repeats what the start decided.
    bool marked = true;
    if (start) {
      marked = !sets_normal_weight(*attrs);
      strong_marked_.push_back(marked);
    } else if (!strong_marked_.empty()) {
      marked = strong_marked_.back();
      strong_marked_.pop_back();
    }
    if (marked && !ignore_emphasis) o(strong_mark);
  }
  if (tag == "del" || tag == "strike" || tag == "s") {
    o(start ? "<" + std::string(tag) + ">" : "</" + std::string(tag) + ">");
  }
  if (google_doc && !inheader) handle_emphasis(start, node_style, parent_style);
  if ((tag == "code" || tag == "tt") && !pre) o("`");

  if (tag == "abbr") {
    if (start) {
      abbr_title.reset();
      abbr_data = "";
      if (const std::string* title = attrs->get("title")) abbr_title = *title;
    } else {
      if (abbr_title) {
        store_abbreviation(abbr_data.value_or(""), *abbr_title);
        abbr_title.reset();
      }
      abbr_data = "";
    }
  }

  handle_links(tag, *attrs, start);
  handle_lists(tag, *attrs, start, node_style);
  handle_table(tag, start);

  if (tag == "pre") {
    if (start) {
      startpre = true;
      pre = true;
    } else {
      pre = false;
    }
    p();
  }
}

void Morvane::store_abbreviation(std::string key, const std::string& title) {
  if (abbr_index_.size() != abbr_list.size()) {
    abbr_index_.clear();
    for (std::size_t i = 0; i < abbr_list.size(); ++i) abbr_index_.emplace(abbr_list[i].first, i);
  }
  auto [it, fresh] = abbr_index_.emplace(key, abbr_list.size());
  if (fresh) {
    abbr_list.emplace_back(std::move(key), title);
  } else {
    abbr_list[it->second].second = title;
  }
}

}  // namespace morvane

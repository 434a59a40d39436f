// Creation, the document walk and the tag dispatcher. The dispatcher runs
// its tests in one fixed order; each family of elements lives in its own
// file (writer.cpp, lists_links_tables.cpp, google_docs.cpp, passes.cpp).
#include "morvane.h"

#include "StringHelpers.h"
#include "attr_view.h"
#include "html_document.h"

#include <algorithm>
#include <array>

namespace morvane {

std::unordered_map<std::string, std::int64_t> html4_entities();
std::optional<std::int64_t> html4_entity(std::string_view name);
std::string backslash_matcher_for(std::string_view chars);
bool escapes_are_default(const Morvane& m, bool snob);

// The names the dispatcher acts on, recognised in one place.
enum class Tag : unsigned char {
  other,
  text,
  data,
  h,
  p,
  div,
  sup,
  br,
  hr,
  head,
  style,
  script,
  body,
  blockquote,
  em,
  i,
  u,
  strong,
  b,
  del,
  strike,
  s,
  code,
  tt,
  abbr,
  a,
  img,
  dl,
  dt,
  dd,
  ol,
  ul,
  li,
  table,
  thead,
  tr,
  td,
  th,
  pre
};

class DocumentWalk final : public html::Visitor {
 public:
  // The escaping patterns are read once for the walk: nothing changes them
  // during it.
  explicit DocumentWalk(Morvane& converter) : converter_(converter) {
    converter_.walk_escapes_default_ = escapes_are_default(converter_, converter_.escape_snob);
    converter_.caching_styles_ = true;
  }
  ~DocumentWalk() override {
    converter_.walk_escapes_default_.reset();
    converter_.caching_styles_ = false;
    converter_.clear_style_cache();
  }
  DocumentWalk(const DocumentWalk&) = delete;
  DocumentWalk& operator=(const DocumentWalk&) = delete;
  // Outside Google Docs mode a text node goes to its step without the name
  // lookup.
  void text(std::string_view data, std::size_t depth) override {
    if (converter_.google_doc) {
      Visitor::text(data, depth);
      return;
    }
    // No step of a text reads the flag: set first, the call ends the visit.
    converter_.lastWasList = false;
    converter_.text_node(data);
  }
  // Outside Google Docs mode an element the dispatcher does not know, the
  // most common node, only ends a run of lists, and so does the end of any
  // node named with a '#' (text, data, comment, doctype, document). Every
  // other step ends the visit with a call, so that the visit needs no frame.
  void enter(std::string_view name, std::span<const html::Attribute> attrs, std::size_t) override {
    const NameMemo& m = memo_[memo_slot(name)];
    if (m.data != name.data() || m.size != name.size()) [[unlikely]] {
      enter_new_name(name, attrs);
      return;
    }
    start(m.tag, name, attrs);
  }
  void leave(std::string_view name, std::size_t) override {
    const NameMemo& m = memo_[memo_slot(name)];
    if (m.data != name.data() || m.size != name.size()) [[unlikely]] {
      leave_new_name(name);
      return;
    }
    end(m.tag, name);
  }

 private:
  [[gnu::always_inline]] void start(Tag tag, std::string_view name,
                                    std::span<const html::Attribute> attrs) {
    if (converter_.google_doc) {
      styled_start(tag, name, attrs);
    } else if (tag == Tag::other) {
      converter_.lastWasList = false;
    } else {
      converter_.walk_start(tag, name, attrs.data(), attrs.size());
    }
  }
  [[gnu::always_inline]] void end(Tag tag, std::string_view name) {
    if (converter_.google_doc) {
      styled_end(tag, name);
    } else if (tag == Tag::other || tag == Tag::text || tag == Tag::data) {
      converter_.lastWasList = false;
    } else {
      converter_.walk_end(tag, name);
    }
  }
  // A name not in the memo yet, or pushed out of it by another.
  [[gnu::noinline]] void enter_new_name(std::string_view name,
                                        std::span<const html::Attribute> attrs) {
    start(remember(name), name, attrs);
  }
  [[gnu::noinline]] void leave_new_name(std::string_view name) { end(remember(name), name); }
  [[gnu::noinline]] void styled_start(Tag tag, std::string_view name,
                                      std::span<const html::Attribute> attrs) {
    converter_.styled_dispatch(tag, name, AttrView(attrs), true);
  }
  // An end carries no attributes.
  [[gnu::noinline]] void styled_end(Tag tag, std::string_view name) {
    converter_.styled_dispatch(tag, name, AttrView(std::span<const html::Attribute>()), false);
  }

  static std::size_t memo_slot(std::string_view name) {
    const auto address = reinterpret_cast<std::uintptr_t>(name.data());
    return (address * 0x9E3779B97F4A7C15u) >> 58;
  }
  Tag remember(std::string_view name);

  Morvane& converter_;
  // The tags of names by the names' addresses. The parser names the
  // elements of its tag table with views of one string per tag, so most
  // names are found here without reading them; the document does not
  // change during the walk, so an address and size stand for their bytes.
  struct NameMemo {
    const char* data = nullptr;
    std::size_t size = 0;
    Tag tag = Tag::other;
  };
  std::array<NameMemo, 64> memo_{};
};

namespace {

struct KnownTag {
  std::string_view name;
  Tag tag;
};
constexpr KnownTag known_tags[] = {
    {"#text", Tag::text},    {"#data", Tag::data},  {"p", Tag::p},
    {"div", Tag::div},       {"sup", Tag::sup},     {"br", Tag::br},
    {"hr", Tag::hr},         {"head", Tag::head},   {"style", Tag::style},
    {"script", Tag::script}, {"body", Tag::body},   {"blockquote", Tag::blockquote},
    {"em", Tag::em},         {"i", Tag::i},         {"u", Tag::u},
    {"strong", Tag::strong}, {"b", Tag::b},         {"del", Tag::del},
    {"strike", Tag::strike}, {"s", Tag::s},         {"code", Tag::code},
    {"tt", Tag::tt},         {"abbr", Tag::abbr},   {"a", Tag::a},
    {"img", Tag::img},       {"dl", Tag::dl},       {"dt", Tag::dt},
    {"dd", Tag::dd},         {"ol", Tag::ol},       {"ul", Tag::ul},
    {"li", Tag::li},         {"table", Tag::table}, {"thead", Tag::thead},
    {"tr", Tag::tr},         {"td", Tag::td},       {"th", Tag::th},
    {"pre", Tag::pre},
};

// A hash of length, first and last byte that is perfect on the names above
// (checked below), so a name costs one comparison.
constexpr std::size_t slot_count = 128;
constexpr std::size_t slot_of(std::string_view n) {
  const std::size_t first = static_cast<unsigned char>(n.front());
  const std::size_t last = static_cast<unsigned char>(n.back());
  return (n.size() * 6 + first * 4 + last * 3) % slot_count;
}
// Index + 1 into known_tags by slot; 0 for a free slot. Built at compile time.
constexpr auto tag_slots = [] {
  std::array<unsigned char, slot_count> slots{};
  for (std::size_t i = 0; i < std::size(known_tags); ++i)
    slots[slot_of(known_tags[i].name)] = static_cast<unsigned char>(i + 1);
  return slots;
}();
static_assert(
    [] {
      std::size_t used = 0;
      for (unsigned char k : tag_slots) used += k != 0;
      return used == std::size(known_tags);
    }(),
    "two tag names share a slot");

// Empty attributes and style for the calls that have none; namespace scope,
// so the dispatcher pays no guard for them.
const AttrMap no_attrs;
const StyleMap no_style;
const AttrView no_attr_view{std::span<const html::Attribute>()};

Tag tag_of(std::string_view n) {
  if (n.empty()) return Tag::other;
  if (n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '9') return Tag::h;
  unsigned k = tag_slots[slot_of(n)];
  return k != 0 && same_name(known_tags[k - 1].name, n) ? known_tags[k - 1].tag : Tag::other;
}

}  // namespace

Tag DocumentWalk::remember(std::string_view name) {
  NameMemo& m = memo_[memo_slot(name)];
  m = {name.data(), name.size(), tag_of(name)};
  return m.tag;
}

std::string convert(std::string_view html, const Options& options) {
  return Morvane::convert_once(html, nullptr, options);
}

std::string convert_owned(std::string&& html, const Options& options) {
  return Morvane::convert_once(html, &html, options);
}

std::string Morvane::convert_once(std::string_view html, std::string* owned,
                                  const Options& options) {
  Morvane converter(options.baseurl, Morvane::OneShot{});
  converter.owned_input_ = owned;
  converter.inline_links = options.inline_links;
  converter.links_each_paragraph = options.links_each_paragraph;
  converter.skip_internal_links = options.skip_internal_links;
  return converter.main(options.baseurl, html, options.ignore_emphasis, options.ignore_links,
                        options.ignore_images, options.google_doc, options.dash_unordered_list,
                        options.asterisk_emphasis, options.body_width, options.list_indent,
                        options.hide_strikethrough, options.escape_all);
}

Morvane::Morvane(std::string base) : Morvane(std::move(base), OneShot{}) {
  name2codepoint = html4_entities();
  one_shot_ = false;
}

Morvane::Morvane(std::string base, OneShot)
    : md_dot_matcher("(?m)^(\\s*\\d+)(\\.)(?=\\s)"),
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
  one_shot_ = true;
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
  // The caller's bytes are read in place unless they need a change; a
  // changed copy lives through handle(), whose document may view it. Bytes
  // handed over are changed where they are.
  std::optional<std::string> changed;
  if (owned_input_ && data.data() == owned_input_->data() && data.size() == owned_input_->size()) {
    valid_utf8_plain_quotes_in_place(*owned_input_);
    data = *owned_input_;
  } else {
    changed = valid_utf8_plain_quotes(data);
  }
  owned_input_ = nullptr;
  input_valid_ = true;
  std::string text = handle(changed ? std::string_view(*changed) : data);
  changed.reset();
  return fixheadlines(fixbrackets(std::move(text)));
}

std::string Morvane::handle(std::string_view data) {
  feed(data);
  feed("");
  return optwrap(close());
}

void Morvane::feed(std::string_view data) {
  // The document views the bytes it parses; repaired ones live as long as it.
  document.reset();
  repaired_.clear();
  if (!input_valid_ && !is_valid_utf8(data)) {
    repaired_ = to_valid_utf8(data);
    data = repaired_;
  }
  input_valid_ = false;
  document = std::make_unique<html::Document>(data, baseurl);
  // Room for the pieces up front, as growing the list moves every piece
  // again: address space only until written.
  outtextlist.reserve(std::min<std::size_t>(data.size() / 4, std::size_t{1} << 21), data.size());
  DocumentWalk walk(*this);
  // The walk's open links view the document: none outlasts the walk, not
  // even one that an exception cut short.
  struct LinksClosed {
    Morvane& m;
    ~LinksClosed() {
      m.open_links_.clear();
      m.open_link_attrs_.clear();
    }
  } links_closed{*this};
  document->walk(walk);
}

void Morvane::head(std::string_view name, const AttrMap& attrs, std::size_t) {
  handle_tag(name, &attrs, true);
}

void Morvane::tail(std::string_view name, std::size_t) { handle_tag(name, nullptr, false); }

bool Morvane::has_key(const AttrMap& map, std::string_view key) {
  for (const auto& [k, v] : map.items())
    if (same_name(k, key) || same_name(v, key)) return true;
  return false;
}

std::optional<std::int64_t> Morvane::name2cp(std::string_view name) const {
  if (name == "apos") return 39;
  if (one_shot_) return html4_entity(name);
  auto it = name2codepoint.find(std::string(name));
  if (it == name2codepoint.end()) return std::nullopt;
  return it->second;
}

std::int64_t Morvane::hn(std::string_view tag) {
  if (tag.size() != 2 || tag[0] != 'h' || tag[1] < '1' || tag[1] > '9') return 0;
  return tag[1] - '0';
}

void Morvane::handle_tag(std::string_view tag, const AttrMap* attrs, bool start) {
  dispatch(tag, AttrView(attrs ? attrs : &no_attrs), start);
}

bool Morvane::leaf_node(Tag tag, const AttrView& attrs, bool start) {
  if (tag == Tag::text && start) {
    if (std::optional<std::string_view> t = attrs.get("text"); t && !text_node(*t)) return false;
  }
  // Style sheets, captured in every mode.
  if (tag == Tag::data && start && style) take_style_sheet(attrs);
  lastWasList = false;
  return true;
}

bool Morvane::text_node(std::string_view t) {
  if (t == "\n ") return true;
  // A number begins with a digit or a sign: most texts are told apart by
  // their first byte, before the last piece is looked at.
  const bool number_lead =
      !t.empty() && ((t[0] >= '0' && t[0] <= '9') || t[0] == '+' || t[0] == '-');
  if (number_lead) return number_text_node(t);
  handle_data(t);
  return true;
}

bool Morvane::number_text_node(std::string_view t) {
  if (!outtextlist.empty() && outtextlist.back().starts_with("[^") &&
      startswith(outtextlist.back(), "[^") && length(outtextlist.back()) > 1 && parse_decimal(t)) {
    return false;  // the number that follows an opened footnote reference
  }
  handle_data(t);
  return true;
}

// Out of line: its locals would make every text node's call pay for a
// larger frame.
[[gnu::noinline]] void Morvane::take_style_sheet(const AttrView& attrs) {
  if (std::optional<std::string_view> css = attrs.get("data")) {
    // Each rule replaces the one of its selector; the sheet's entries move over whole.
    StyleSheet sheet = dumb_css_parser(*css);
    while (!sheet.empty()) {
      auto rule = sheet.extract(sheet.begin());
      style_def.insert_or_assign(std::move(rule.key()), std::move(rule.mapped()));
    }
    clear_style_cache();
  }
}

// element()'s steps outside Google Docs mode for the common tags, with the
// same results. A step that ends a run of lists does so before its call:
// only the lists' own step reads the flag, and it sets the flag itself.
void Morvane::walk_step(Tag tag, std::string_view name, const html::Attribute* attrs,
                        std::size_t count, bool start) {
  switch (tag) {
    case Tag::p:
    case Tag::div:
      p();
      lastWasList = false;
      return;
    case Tag::h:
      p();
      inheader = start;
      if (!start) return;
      lastWasList = false;
      heading_mark(name);
      return;
    case Tag::br:
      lastWasList = false;
      if (start) out("__BR__\n");
      return;
    case Tag::em:
    case Tag::i:
    case Tag::u:
      lastWasList = false;
      if (!ignore_emphasis) out(emphasis_mark);
      return;
    case Tag::code:
    case Tag::tt:
      lastWasList = false;
      if (!pre) out("`");
      return;
    case Tag::a:
    case Tag::img:
      lastWasList = false;
      if (start) {
        viewed_start(tag, name, attrs, count);
      } else {
        handle_links(name, no_attr_view, false);
      }
      return;
    case Tag::dl:
    case Tag::dt:
    case Tag::dd:
    case Tag::ol:
    case Tag::ul:
    case Tag::li:
      if (start) {
        viewed_start(tag, name, attrs, count);
      } else {
        handle_lists(name, no_attr_view, false, no_style);
      }
      return;
    default:
      if (start) {
        dispatch_start(tag, name, attrs, count);
      } else {
        dispatch_end(tag, name);
      }
  }
}

void Morvane::walk_start(Tag tag, std::string_view name, const html::Attribute* attrs,
                         std::size_t count) {
  walk_step(tag, name, attrs, count, true);
}

void Morvane::walk_end(Tag tag, std::string_view name) { walk_step(tag, name, nullptr, 0, false); }

void Morvane::viewed_start(Tag tag, std::string_view name, const html::Attribute* attrs,
                           std::size_t count) {
  const AttrView view(std::span<const html::Attribute>(attrs, count));
  if (tag == Tag::a || tag == Tag::img) {
    handle_links(name, view, true);
  } else {
    handle_lists(name, view, true, no_style);
  }
}

void Morvane::dispatch_start(Tag tag, std::string_view name, const html::Attribute* attrs,
                             std::size_t count) {
  dispatch(tag, name, AttrView(std::span<const html::Attribute>(attrs, count)), true);
}

void Morvane::dispatch_end(Tag tag, std::string_view name) {
  dispatch(tag, name, no_attr_view, false);
}

void Morvane::dispatch(std::string_view name, const AttrView& node_attrs, bool start) {
  dispatch(tag_of(name), name, node_attrs, start);
}

void Morvane::dispatch(Tag tag, std::string_view name, const AttrView& node_attrs, bool start) {
  // Outside Google Docs mode there is no style bookkeeping, and an element
  // the dispatcher does not know, the most common call, only ends a run of
  // lists.
  if (!google_doc) {
    if (tag == Tag::other) {
      lastWasList = false;
    } else if (tag == Tag::text || tag == Tag::data) {
      leaf_node(tag, node_attrs, start);
    } else {
      element(tag, name, node_attrs, start, no_style, no_style);
    }
    return;
  }
  styled_dispatch(tag, name, node_attrs, start);
}

void Morvane::styled_dispatch(Tag tag, std::string_view name, const AttrView& node_attrs,
                              bool start) {
  const bool leaf = tag == Tag::text || tag == Tag::data || tag == Tag::other;
  const AttrView* attrs = &node_attrs;

  // Style bookkeeping of Google Docs mode, for every node. The styles are
  // owned by tag_stack (or, for an element that ends, by ended_style); an
  // ending element's attributes are read from start_attrs.
  struct Ended {
    AttrMap start_attrs;
    std::optional<AttrView> recorded;
    std::shared_ptr<const StyleMap> ended_style;
  };
  std::optional<Ended> ended;
  const StyleMap* node_style_ptr = nullptr;
  const StyleMap* parent_style_ptr = nullptr;
  if (google_doc) {
    if (start) {
      const std::shared_ptr<const StyleMap>* parent =
          tag_stack.empty() ? nullptr : &tag_stack.back().style;
      parent_style_ptr = parent ? parent->get() : nullptr;
      AttrMap storage;
      const AttrMap& map = attrs->map(&storage);
      std::shared_ptr<const StyleMap> own;
      if (map.has_key("class") || map.has_key("style")) {
        own = computed_style(map, parent);
      } else if (parent) {
        own = *parent;
      }
      node_style_ptr = own.get();
      TagRecord record{std::string(name), {}, std::move(own)};
      if (&map == &storage) {
        record.attrs = std::move(storage);
      } else {
        record.attrs = map;
      }
      tag_stack.push_back(std::move(record));
    } else if (!tag_stack.empty()) {
      TagRecord record = std::move(tag_stack.back());
      tag_stack.pop_back();
      Ended& e = ended.emplace();
      e.start_attrs = std::move(record.attrs);
      attrs = &e.recorded.emplace(&e.start_attrs);
      e.ended_style = std::move(record.style);
      node_style_ptr = e.ended_style.get();
      if (!tag_stack.empty()) parent_style_ptr = tag_stack.back().style.get();
    }
  }
  const StyleMap& node_style = node_style_ptr ? *node_style_ptr : no_style;
  const StyleMap& parent_style = parent_style_ptr ? *parent_style_ptr : no_style;

  // Text, style sheet data and the elements the dispatcher does not know
  // meet no element test below: past the emphasis step of Google Docs mode
  // they only end a run of lists.
  if (leaf) {
    // A dropped footnote number ends the call before the emphasis step.
    if (leaf_node(tag, *attrs, start) && !inheader)
      handle_emphasis(start, node_style, parent_style);
    return;
  }
  element(tag, name, *attrs, start, node_style, parent_style);
}

void Morvane::element(Tag tag, std::string_view name, const AttrView& element_attrs, bool start,
                      const StyleMap& node_style, const StyleMap& parent_style) {
  const AttrView* attrs = &element_attrs;
  // The element tests, each for its own tags, in their fixed order: those
  // before the emphasis step of Google Docs mode, then those after it.
  // walk_step() repeats the steps of the commonest tags for the walk
  // outside Google Docs mode: a change here is made there too.
  switch (tag) {
    case Tag::h:
      p();
      if (!start) {
        inheader = false;
        return;
      }
      inheader = true;
      heading_mark(name);
      break;
    case Tag::p:
    case Tag::div:
      if (google_doc) {
        if (start && google_has_height(node_style)) {
          p();
        } else {
          soft_br();
        }
      } else {
        p();
      }
      break;
    case Tag::sup:
      if (start && attrs->has_name_or_value("id")) footnote_mark(*attrs);
      break;
    case Tag::br:
      if (start) out("__BR__\n");
      break;
    case Tag::hr:
      if (start) {
        p();
        out("* * *");
        p();
      }
      break;
    case Tag::head:
    case Tag::script:
      quiet = start;
      break;
    case Tag::style:
      quiet = start;
      style = start;
      break;
    case Tag::body:
      quiet = false;
      break;
    case Tag::blockquote:
      if (start) {
        p();
        o("> ", false, "1");
        this->start = true;
        ++blockquote;
      } else {
        --blockquote;
        p();
      }
      break;
    case Tag::em:
    case Tag::i:
    case Tag::u:
      if (!ignore_emphasis) out(emphasis_mark);
      break;
    case Tag::strong:
    case Tag::b: {
      // The end call carries no attributes: it repeats what the start decided.
      bool marked = true;
      if (start) {
        std::optional<std::string_view> inline_style = attrs->get("style");
        marked = !(inline_style && sets_normal_weight(*inline_style));
        strong_marked_.push_back(marked);
      } else if (!strong_marked_.empty()) {
        marked = strong_marked_.back();
        strong_marked_.pop_back();
      }
      if (marked && !ignore_emphasis) out(strong_mark);
      break;
    }
    case Tag::del:
    case Tag::strike:
    case Tag::s:
      strike_mark(name, start);
      break;
    default:
      break;
  }
  if (google_doc && !inheader) handle_emphasis(start, node_style, parent_style);

  switch (tag) {
    case Tag::code:
    case Tag::tt:
      if (!pre) out("`");
      break;
    case Tag::abbr:
      if (start) {
        abbr_title.reset();
        abbr_data = "";
        if (std::optional<std::string_view> title = attrs->get("title")) abbr_title = *title;
      } else {
        if (abbr_title) {
          store_abbreviation(abbr_data.value_or(""), *abbr_title);
          abbr_title.reset();
        }
        abbr_data = "";
      }
      break;
    case Tag::a:
    case Tag::img:
      handle_links(name, *attrs, start);
      break;
    default:
      break;
  }

  if (tag >= Tag::dl && tag <= Tag::li) {
    handle_lists(name, *attrs, start, node_style);
    return;
  }
  lastWasList = false;

  if (tag >= Tag::table && tag <= Tag::th) {
    handle_table(name, start);
  } else if (tag == Tag::pre) {
    if (start) {
      startpre = true;
      pre = true;
    } else {
      pre = false;
    }
    p();
  }
}

void Morvane::heading_mark(std::string_view name) { out(repeat("#", hn(name)) + " "); }

void Morvane::footnote_mark(const AttrView& attrs) {
  out("[^" + replace(escape_md(attrs.get("id").value_or("")), "fnref:", "") + "]");
}

void Morvane::strike_mark(std::string_view name, bool start) {
  out(start ? "<" + std::string(name) + ">" : "</" + std::string(name) + ">");
}

std::shared_ptr<const StyleMap> Morvane::computed_style(
    const AttrMap& attrs, const std::shared_ptr<const StyleMap>* parent) {
  const StyleMap& parent_style = parent && *parent ? **parent : no_style;
  auto compute = [&] {
    return std::make_shared<const StyleMap>(element_style(attrs, style_def, parent_style));
  };
  if (!caching_styles_) return compute();
  // element_style() reads the parent, "class", "style" and the style sheet.
  const std::string* classes = attrs.get("class");
  const std::string* inline_style = attrs.get("style");
  const auto parent_address = reinterpret_cast<std::uintptr_t>(&parent_style);
  std::string key(reinterpret_cast<const char*>(&parent_address), sizeof parent_address);
  key += classes ? '+' : '-';
  if (classes) key.append(*classes).push_back('\0');
  key += inline_style ? '+' : '-';
  if (inline_style) key.append(*inline_style);
  if (auto it = style_cache_.find(key); it != style_cache_.end()) return it->second.style;
  std::shared_ptr<const StyleMap> style = compute();
  // A bound on what the cache holds beyond the open elements' styles.
  constexpr std::size_t kMaxCachedEntries = std::size_t{1} << 18;
  if (style_cache_entries_ + style->size() <= kMaxCachedEntries) {
    style_cache_entries_ += style->size();
    style_facts_.emplace(style.get(), facts_of(*style));
    style_cache_.emplace(std::move(key), CachedStyle{parent ? *parent : nullptr, style});
  }
  return style;
}

void Morvane::clear_style_cache() {
  style_facts_.clear();
  style_cache_.clear();
  style_cache_entries_ = 0;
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

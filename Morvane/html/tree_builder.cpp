#include "tree_builder.h"

#include "foreign_names.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace morvane::html {

namespace {

// Smaller buffers of the open-element lists come from the heap: nearly every
// page keeps its lists below this, and their leftover copies are small.
constexpr std::size_t kMappedBytes = std::size_t{64} << 10;

std::uint64_t mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

// Eight bytes at a time: attribute values (URLs) can be long.
std::uint64_t hash_bytes(std::string_view s) {
  std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ s.size();
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    h = (h ^ w) * 0xff51afd7ed558ccdULL;
    h ^= h >> 29;
  }
  std::uint64_t tail = 0;
  if (i < s.size()) std::memcpy(&tail, s.data() + i, s.size() - i);
  return mix(h ^ tail);
}

}  // namespace

void* allocate_mapped(std::size_t bytes) {
  if (bytes < kMappedBytes) return std::allocator<char>().allocate(bytes);
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return p;
}

void free_mapped(void* p, std::size_t bytes) {
  if (bytes < kMappedBytes)
    std::allocator<char>().deallocate(static_cast<char*>(p), bytes);
  else
    munmap(p, bytes);
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool is_hidden_input(std::span<const TokenAttribute> attrs) {
  for (const TokenAttribute& a : attrs) {
    if (a.name == "type") return ascii_iequals(a.value, "hidden");
  }
  return false;
}

TreeBuilder::TreeBuilder(std::string_view input, Arena& arena)
    : arena_(arena), base_(arena.base()), tokenizer_(input, arena) {
  live_.push_back(0);
  document_ = make_node(NodeType::Document);
  tokenizer_.set_cdata_allowed(
      [](const void* builder) {
        const auto& b = *static_cast<const TreeBuilder*>(builder);
        return !b.stack_.empty() && b.current()->ns != Namespace::Html;
      },
      this);
  // A long input may nest deeply: room for one element per three bytes up
  // front spares the copies of growing (only address space until used).
  if (input.size() > (1u << 20)) {
    std::size_t elements = std::min<std::size_t>(input.size() / 3, std::size_t{1} << 22);
    stack_.reserve(elements);
    for (auto* list : {&scope_open_, &special_open_}) list->reserve(elements);
  }
}

Node* TreeBuilder::build() {
  for (;;) {
    // The tokenizer leaves the stack alone: what holds of the current node
    // now holds when the token comes.
    bool html_current = false;
    const Token* quick = nullptr;
    if (!stack_.empty()) {
      Node* cur = current();
      // Tokens in body while the short path takes them. It changes neither
      // the mode nor skip_newline_, and pops no html element at the bottom
      // of the stack, so only the current node needs a look for the next.
      if (mode_ == Mode::InBody && !skip_newline_) {
        while (cur->ns == Namespace::Html) {
          quick = &tokenizer_.next();
          if (!in_body_quick(*quick, cur)) break;  // cur still current
          quick = nullptr;
          cur = current();
        }
      }
      html_current = cur->ns == Namespace::Html;
    }
    const Token& raw = quick ? *quick : tokenizer_.next();
    Tok t = as_tok(raw);
    if (skip_newline_) {
      skip_newline_ = false;
      if (t.type == TokenType::Character && !t.data.empty() && t.data[0] == '\n') {
        t.data.remove_prefix(1);
        if (t.data.empty()) continue;
      }
    }
    // In body with an HTML current node (most tokens of a page) the HTML
    // rules apply and "in body" takes the token without the mode dispatch;
    // so too in a cell, for the tokens "in cell" passes on.
    if (html_current && t.type != TokenType::EndOfFile) {
      if (mode_ == Mode::InBody || (mode_ == Mode::InCell && cell_passes_on(t))) {
        if (in_body(t) || (t.type == TokenType::Character && t.data.empty())) continue;
      } else if ((mode_ == Mode::InCell || mode_ == Mode::InRow) && row_or_cell_token(t)) {
        continue;
      }
    }
    dispatch(t);
    if (raw.type == TokenType::EndOfFile) break;
  }
  stop_parsing();
  return document_;
}

void TreeBuilder::stop_parsing() {
  // Only a selected option still open has work left when popped; the marks
  // of the other nodes need not be cleared (and touching them all is slow).
  if (selects_.empty()) {
    stack_.clear();
    return;
  }
  while (!stack_.empty()) pop();
}

bool TreeBuilder::use_html_rules(const Tok& t) const {
  if (stack_.empty() || t.type == TokenType::EndOfFile) return true;
  const Node* n = current();
  if (n->ns == Namespace::Html) return true;
  bool start = t.type == TokenType::StartTag;
  bool chars = t.type == TokenType::Character;
  if (n->ns == Namespace::MathMl && (n->flags & kTagMathTextPoint)) {
    if (chars) return true;
    if (start && t.tag != Tag::Mglyph && t.tag != Tag::Malignmark) return true;
  }
  if (n->ns == Namespace::MathMl && n->tag == Tag::AnnotationXml && start && t.tag == Tag::Svg)
    return true;
  if ((n->flags & kNodeHtmlPoint) && (start || chars)) return true;
  return false;
}

void TreeBuilder::dispatch(Tok& t) {
  for (;;) {
    bool done = use_html_rules(t) ? step(mode_, t) : foreign_content(t);
    if (done) return;
    if (t.type == TokenType::Character && t.data.empty()) return;
  }
}

bool TreeBuilder::step(Mode mode, Tok& t) {
  switch (mode) {
    case Mode::Initial:
      return initial(t);
    case Mode::BeforeHtml:
      return before_html(t);
    case Mode::BeforeHead:
      return before_head(t);
    case Mode::InHead:
      return in_head(t);
    case Mode::InHeadNoscript:
      return in_head_noscript(t);
    case Mode::AfterHead:
      return after_head(t);
    case Mode::InBody:
      return in_body(t);
    case Mode::Text:
      return text(t);
    case Mode::InTable:
      return in_table(t);
    case Mode::InTableText:
      return in_table_text(t);
    case Mode::InCaption:
      return in_caption(t);
    case Mode::InColumnGroup:
      return in_column_group(t);
    case Mode::InTableBody:
      return in_table_body(t);
    case Mode::InRow:
      return in_row(t);
    case Mode::InCell:
      return in_cell(t);
    case Mode::InTemplate:
      return in_template(t);
    case Mode::AfterBody:
      return after_body(t);
    case Mode::InFrameset:
      return in_frameset(t);
    case Mode::AfterFrameset:
      return after_frameset(t);
    case Mode::AfterAfterBody:
      return after_after_body(t);
    case Mode::AfterAfterFrameset:
      return after_after_frameset(t);
  }
  return true;
}

// --- nodes -----------------------------------------------------------------

void TreeBuilder::set_flags(Node* e) {
  std::uint32_t f = tag_flags(e->tag);
  std::uint32_t flags = 0;
  switch (e->ns) {
    case Namespace::Html:
      flags = f & ~(kTagMathTextPoint | kTagSvgHtmlPoint | kTagMathBoundary);
      break;
    case Namespace::Svg:
      flags = (f & kTagSvgHtmlPoint) ? (kTagSpecial | kTagScope | kTagSvgHtmlPoint | kNodeHtmlPoint)
                                     : 0;
      break;
    case Namespace::MathMl:
      flags = (f & kTagMathBoundary) ? (kTagSpecial | kTagScope | (f & kTagMathTextPoint)) : 0;
      if (e->tag == Tag::AnnotationXml && is_html_point(e)) flags |= kNodeHtmlPoint;
      break;
  }
  e->flags = static_cast<std::uint16_t>(flags);
}

Node* TreeBuilder::create_foreign_element(const Tok& t, Namespace ns) {
  std::string_view adjusted = ns == Namespace::Svg ? svg_element_name(t.name) : "";
  Node* e = !adjusted.empty()       ? element_node(t, ns, adjusted)
            : t.tag != Tag::Unknown ? element_node(t, ns)
                                    : element_node(t, ns, t.name);
  adjust_attributes(e);
  set_flags(e);
  return e;
}

Node* TreeBuilder::clone_element(const Node* e) {
  const auto* source = static_cast<const ParentNode*>(e);
  ParentNode* c = make_parent(NodeType::Element, source->layout());
  c->ns = e->ns;
  c->tag = e->tag;
  if (source->layout() & ParentNode::kOwnName) c->set_own_name(source->own_name());
  // Shared: only html and body change theirs, and they are never copied.
  if (source->layout() & ParentNode::kPointer) c->set_pointer(source->pointer());
  c->flags = static_cast<std::uint16_t>(e->flags & (kCategoryBits | kNodeHtmlPoint));
  return c;
}

void TreeBuilder::detach(Node* n) {
  if (ParentNode* p = n->parent()) p->remove(n);
}

TreeBuilder::Place TreeBuilder::adjusted_place(Node* target) {
  Place place{target, nullptr};
  if (foster_parenting_ &&
      is_any(target, {Tag::Table, Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Tr})) {
    Found table = topmost(Tag::Table);
    Found tmpl = topmost(Tag::Template);
    if (tmpl && tmpl.order > table.order) {
      place = {tmpl.node, nullptr};
    } else if (!table) {
      place = {stack_node(0), nullptr};  // html, never a hole
    } else if (ParentNode* parent = table.node->parent()) {
      place = {parent, table.node};
    } else {
      std::size_t i = index_of(table);
      while (i > 0 && !open_at(i - 1)) --i;
      place = {stack_node(i > 0 ? i - 1 : 0), nullptr};
    }
  }
  if (is(place.parent, Tag::Template)) {
    if (Node* content = place.parent->template_content()) place = {content, nullptr};
  }
  return place;
}

Node* TreeBuilder::insert_element(const Tok& t, Namespace ns) {
  if (ns == Namespace::Html && plain_insert(t.tag, current()))
    return insert_plain(t.tag, t.attrs, current());
  Place p = appropriate_place();
  Node* e = create_element(t, ns);
  insert_at(p, e);
  push(e);
  if (ns == Namespace::Html && t.tag == Tag::Selectedcontent) note_selectedcontent(e);
  return e;
}

Node* TreeBuilder::insert_html(Tag tag) {
  Tok t;
  t.type = TokenType::StartTag;
  t.tag = tag;
  t.name = tag_name(tag);
  return insert_element(t);
}

void TreeBuilder::insert_text_at(Place p, std::string_view s) {
  if (s.empty()) return;
  auto* parent = static_cast<ParentNode*>(p.parent);
  if (parent->type == NodeType::Document) return;
  if (p.before) {
    Node* prev = p.before->prev_sibling();
    if (prev && prev->type == NodeType::Text) {
      append_text(prev, s);
      return;
    }
    parent->insert(new_text(s), p.before);
    return;
  }
  append_text_to(parent, s);
}

void TreeBuilder::append_text(Node* text_node, std::string_view s) {
  auto* node = static_cast<TextNode*>(text_node);
  std::string_view text = node->data();
  if (text.data() + text.size() == s.data()) {
    node->set_text({text.data(), text.size() + s.size()});
    return;
  }
  // A text node that owns its buffer finds the buffer's capacity just
  // before it; other texts are views of the input or of a token.
  constexpr std::size_t kHeader = sizeof(std::size_t);
  if (node->flags & kNodeOwnsText) {
    std::size_t capacity;
    std::memcpy(&capacity, text.data() - kHeader, kHeader);
    if (text.size() + s.size() <= capacity) {
      std::memcpy(const_cast<char*>(text.data()) + text.size(), s.data(), s.size());
      node->set_text({text.data(), text.size() + s.size()});
      return;
    }
  }
  // Doubling keeps a long run of appends linear overall.
  std::size_t capacity = std::max<std::size_t>(64, 2 * (text.size() + s.size()));
  char* buf = arena_.allocate_bytes(kHeader + capacity) + kHeader;
  std::memcpy(buf - kHeader, &capacity, kHeader);
  std::memcpy(buf, text.data(), text.size());
  std::memcpy(buf + text.size(), s.data(), s.size());
  node->set_text({buf, text.size() + s.size()});
  node->flags |= kNodeOwnsText;
}

void TreeBuilder::insert_comment(const Tok& t, Place p) {
  auto* n = static_cast<TextNode*>(make_node(NodeType::Comment));
  n->set_text(t.data);
  insert_at(p, n);
}

void TreeBuilder::add_missing_attributes(Node* e, const Tok& t) {
  if (t.attrs.empty()) return;
  // Only html and body take attributes later, possibly from many tags one by
  // one: a name set and a doubling array keep that linear.
  std::unordered_set<std::string_view>& names = grown_attributes_[e];
  if (names.empty()) {
    for (const NodeAttribute& a : e->attributes()) names.insert(a.name);
  }
  for (const TokenAttribute& a : t.attrs) {
    if (!names.insert(a.name).second) continue;
    // html and body always have room for the pointer (element_node).
    auto* element = static_cast<ParentNode*>(e);
    auto* list = static_cast<AttributeList*>(element->pointer());
    if (!list || list->count == list->capacity) {
      std::size_t count = list ? list->count : 0;
      AttributeList* grown = new_attributes(std::max<std::size_t>(8, 2 * count));
      if (list) std::copy(list->items(), list->items() + count, grown->items());
      grown->count = static_cast<std::uint32_t>(count);
      element->set_pointer(grown);
      list = grown;
    }
    list->items()[list->count++] = {a.name, a.value};
  }
}

void TreeBuilder::raw_text_element(Tok& t, Tokenizer::State state) {
  insert_element(t);
  tokenizer_.set_state(state);
  original_mode_ = mode_;
  mode_ = Mode::Text;
}

bool TreeBuilder::insert_leading_space(Tok& t) {
  std::size_t n = space_prefix(t.data);
  insert_text(t.data.substr(0, n));
  t.data.remove_prefix(n);
  return t.data.empty();
}

// --- the stack of open elements ----------------------------------------------

void TreeBuilder::push_other(Node* e) {
  if (e->ns == Namespace::Html) {
    const Open open = push_slot(e, 0);
    ++open_count_[static_cast<std::size_t>(Tag::Unknown)];
    // Tag::Unknown joins none of the kind lists.
    push_open(unknown_open_[e->name()], open);
    return;
  }
  std::uint32_t aux = 0;
  if (!stack_.empty()) {
    // A foreign element notes the order of the nearest HTML element below it.
    const Slot& below = stack_.back();
    aux = node_at(below.node)->ns == Namespace::Html ? below.order : below.aux;
  }
  const Open open = push_slot(e, aux);
  if (e->tag == Tag::Unknown) {
    push_open(foreign_unknown_open_[e->name()], open);
  } else {
    push_open(foreign_open_[static_cast<std::size_t>(e->tag)], open);
  }
  if (e->flags & kTagScope) push_open(scope_open_, open);
  if (e->flags & kTagSpecial) push_open(special_open_, open);
}

void TreeBuilder::pop_until(Tag tag) {
  if (!has_open(tag)) return;
  while (!stack_.empty()) {
    bool hit = is(current(), tag);
    pop();
    if (hit) return;
  }
}

void TreeBuilder::pop_until_any(std::initializer_list<Tag> tags) {
  while (!stack_.empty()) {
    bool hit = is_any(current(), tags);
    pop();
    if (hit) return;
  }
}

void TreeBuilder::pop_until_node(Node* e) {
  if (!(e->flags & kNodeOnStack)) return;
  while (!stack_.empty()) {
    Node* n = current();
    pop();
    if (n == e) return;
  }
}

std::size_t TreeBuilder::index_of(const Node* e, std::int64_t order) const {
  if (!e || !(e->flags & kNodeOnStack)) return stack_.size();
  const std::uint32_t ref = ref_of(e);
  auto it = std::lower_bound(stack_.begin(), stack_.end(), order,
                             [](const Slot& s, std::int64_t o) { return s.order < o; });
  for (; it != stack_.end() && it->order == order; ++it) {
    if (it->node == ref) return static_cast<std::size_t>(it - stack_.begin());
  }
  return stack_.size();
}

TreeBuilder::Entry* TreeBuilder::entry_of(const Node* n, std::uint32_t aux) {
  // Only HTML elements can be in the list; a foreign element's aux means something else.
  if (!aux || n->ns != Namespace::Html) return nullptr;
  Entry* e = &entries_[aux - 1];
  return !e->dead && e->element == n ? e : nullptr;
}

void TreeBuilder::remove_from_stack(Node* e, std::uint32_t order) {
  std::size_t i = index_of(e, order);
  if (i == stack_.size()) return;
  on_popped(e);
  holes_ = true;
  trim_holes();
  if (e == head_ && i < stack_.size()) {
    // head is pushed again later with a higher order: its hole keeps the
    // old one with a node of its own.
    stack_[i].node = ref_of(make_parent(NodeType::Element, 0));
  }
}

bool TreeBuilder::is_any(const Node* n, std::initializer_list<Tag> tags) {
  if (!n || n->ns != Namespace::Html) return false;
  for (Tag t : tags) {
    if (n->tag == t) return true;
  }
  return false;
}

TreeBuilder::Found TreeBuilder::topmost(Tag tag) {
  return has_open(tag) ? top_of(by_tag_open_[static_cast<std::size_t>(tag)]) : Found{};
}

TreeBuilder::Found TreeBuilder::topmost_unknown(std::string_view name) {
  if (!has_open(Tag::Unknown)) return {};
  auto it = unknown_open_.find(name);
  return it == unknown_open_.end() ? Found{} : top_of(it->second);
}

std::int64_t TreeBuilder::boundary_order(Scope scope) {
  switch (scope) {
    case Scope::Default:
      return top_of(scope_open_).order;
    case Scope::ListItem:
      return std::max({top_of(scope_open_).order, topmost(Tag::Ol).order, topmost(Tag::Ul).order});
    case Scope::Button:
      return std::max(top_of(scope_open_).order, topmost(Tag::Button).order);
    case Scope::Table:
      return std::max(
          {topmost(Tag::Html).order, topmost(Tag::Table).order, topmost(Tag::Template).order});
  }
  return -1;
}

void TreeBuilder::list_copy(Node* old, Node* copy, std::uint32_t order) {
  // The list is in order; a copy in the old element's slot replaces its
  // entry, one inserted higher up goes where its order says.
  OpenList& list = by_tag_open_[static_cast<std::size_t>(copy->tag)];
  // Entries of popped elements would make the insertion below move ever
  // more: drop them once they outnumber the open elements.
  if (list.size() > 2 * open_count_[static_cast<std::size_t>(copy->tag)] + 8) {
    list.erase_if([this](Open o) { return !is_open(o); });
  }
  auto it = std::lower_bound(list.begin(), list.end(), order,
                             [](Open o, std::uint32_t order) { return o.order < order; });
  if (old) {
    std::uint32_t ref = ref_of(old);
    for (auto same = it; same != list.end() && same->order == order; ++same) {
      if (same->node == ref) {
        same->node = ref_of(copy);
        return;
      }
    }
  }
  while (it != list.end() && it->order <= order) ++it;
  list.insert(it, Open{ref_of(copy), order});
}

bool TreeBuilder::in_scope(Tag tag, Scope scope) {
  if (!has_open(tag)) return false;
  return topmost(tag).order >= boundary_order(scope);
}

bool TreeBuilder::in_scope_any(std::initializer_list<Tag> tags, Scope scope) {
  std::int64_t top = -1;
  for (Tag t : tags) top = std::max(top, topmost(t).order);
  return top >= 0 && top >= boundary_order(scope);
}

bool TreeBuilder::node_in_scope(const Node* e, std::uint32_t order) {
  return (e->flags & kNodeOnStack) && order >= boundary_order(Scope::Default);
}

void TreeBuilder::close_list_item(bool li) {
  Found match = li ? topmost(Tag::Li) : Found{};
  if (!li) {
    Found dd = topmost(Tag::Dd);
    Found dt = topmost(Tag::Dt);
    match = dd.order > dt.order ? dd : dt;
  }
  if (!match) return;
  // The standard's walk down the stack stops at a special element other than address, div and p.
  if (top_of(special_open_).order > match.order) return;
  generate_implied_end_tags(match.node->tag);
  pop_until_node(match.node);
}

void TreeBuilder::generate_implied_end_tags(Tag except) {
  while (!stack_.empty()) {
    Node* n = current();
    if (n->ns != Namespace::Html || !(n->flags & kTagImpliedEnd) || n->tag == except) return;
    pop();
  }
}

void TreeBuilder::generate_all_implied_end_tags() {
  while (!stack_.empty()) {
    Node* n = current();
    if (n->ns != Namespace::Html || !(n->flags & (kTagImpliedEnd | kTagImpliedEndThorough))) return;
    pop();
  }
}

void TreeBuilder::close_p() {
  generate_implied_end_tags(Tag::P);
  pop_until(Tag::P);
}

void TreeBuilder::clear_stack_back_to(std::initializer_list<Tag> tags) {
  while (!stack_.empty() && !is_any(current(), tags) && !current_is(Tag::Html)) pop();
}

void TreeBuilder::reset_insertion_mode() {
  Found n;
  for (Tag tag : kModeTags) {
    Found m = topmost(tag);
    if (m.order > n.order) n = m;
  }
  if (!n) {
    mode_ = Mode::InBody;
    return;
  }
  switch (n.node->tag) {
    case Tag::Td:
    case Tag::Th:
      mode_ = Mode::InCell;
      return;
    case Tag::Tr:
      mode_ = Mode::InRow;
      return;
    case Tag::Tbody:
    case Tag::Thead:
    case Tag::Tfoot:
      mode_ = Mode::InTableBody;
      return;
    case Tag::Caption:
      mode_ = Mode::InCaption;
      return;
    case Tag::Colgroup:
      mode_ = Mode::InColumnGroup;
      return;
    case Tag::Table:
      mode_ = Mode::InTable;
      return;
    case Tag::Template:
      mode_ = template_modes_.empty() ? Mode::InBody : template_modes_.back();
      return;
    case Tag::Head:
      mode_ = Mode::InHead;
      return;
    case Tag::Frameset:
      mode_ = Mode::InFrameset;
      return;
    case Tag::Html:
      mode_ = head_ ? Mode::AfterHead : Mode::BeforeHead;
      return;
    default:
      mode_ = Mode::InBody;
      return;
  }
}

void TreeBuilder::close_cell() {
  generate_implied_end_tags();
  pop_until_any({Tag::Td, Tag::Th});
  clear_to_last_marker();
  mode_ = Mode::InRow;
}

bool TreeBuilder::any_other_end_tag(const Tok& t) {
  // The current node itself matches: nothing above it, so it alone is popped.
  Node* cur = stack_.empty() ? nullptr : current();
  if (cur && cur->ns == Namespace::Html && cur->tag == t.tag &&
      (t.tag != Tag::Unknown || cur->name() == t.name)) {
    pop();
    return true;
  }
  Found match = t.tag == Tag::Unknown ? topmost_unknown(t.name) : topmost(t.tag);
  if (!match) return true;
  // The topmost special element: the top of its list or an address, div or p.
  std::int64_t special = std::max({top_of(special_open_).order, topmost(Tag::Address).order,
                                   topmost(Tag::Div).order, topmost(Tag::P).order});
  if (special > match.order) return true;
  generate_implied_end_tags(t.tag);
  pop_until_node(match.node);
  return true;
}

// --- the list of active formatting elements -----------------------------------

std::uint64_t TreeBuilder::element_key(const Node* e) {
  std::uint64_t h =
      mix(static_cast<std::uint64_t>(e->tag) * 0x9E3779B97F4A7C15ULL + hash_bytes(e->name()));
  std::uint64_t attrs = 0;
  std::span<const NodeAttribute> list = element_attributes(e);
  for (const NodeAttribute& a : list) {
    // A sum, so that the attribute order does not matter.
    attrs += mix(hash_bytes(a.name) * 31 + hash_bytes(a.value));
  }
  return mix(h ^ attrs ^ list.size()) | 1;  // 0 marks a free slot
}

bool TreeBuilder::same_element(const Node* a, const Node* b) {
  if (a->tag != b->tag || a->ns != b->ns || a->name() != b->name()) return false;
  std::span<const NodeAttribute> x = element_attributes(a), y = element_attributes(b);
  if (x.size() != y.size()) return false;
  auto same = [](const NodeAttribute& p, const NodeAttribute& q) {
    // The namespace follows from the name on elements of the same namespace.
    return p.name == q.name && p.value == q.value;
  };
  std::size_t i = 0;
  while (i < x.size() && same(x[i], y[i])) ++i;
  if (i == x.size()) return true;
  // The same attributes in another order: compare sorted copies, so that
  // long attribute lists stay n log n.
  auto less = [](const NodeAttribute& p, const NodeAttribute& q) {
    return p.name != q.name ? p.name < q.name : p.value < q.value;
  };
  std::vector<NodeAttribute> sx(x.begin() + i, x.end());
  std::vector<NodeAttribute> sy(y.begin() + i, y.end());
  std::sort(sx.begin(), sx.end(), less);
  std::sort(sy.begin(), sy.end(), less);
  return std::equal(sx.begin(), sx.end(), sy.begin(), same);
}

TreeBuilder::Entry*& TreeBuilder::KeyTable::operator[](std::uint64_t key) {
  if (!slots_.empty()) {
    std::size_t i = key & (slots_.size() - 1);
    while (slots_[i].first && slots_[i].first != key) i = (i + 1) & (slots_.size() - 1);
    if (slots_[i].first) return slots_[i].second;
  }
  // A new key: grow first, so that a lookup of a present key never moves slots.
  if (2 * (used_ + 1) > slots_.size()) {
    std::vector<std::pair<std::uint64_t, Entry*>> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : 2 * old.size(), {0, nullptr});
    for (const auto& slot : old) {
      if (!slot.first) continue;
      std::size_t i = slot.first & (slots_.size() - 1);
      while (slots_[i].first) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = slot;
    }
  }
  std::size_t i = key & (slots_.size() - 1);
  while (slots_[i].first && slots_[i].first != key) i = (i + 1) & (slots_.size() - 1);
  if (!slots_[i].first) {
    slots_[i].first = key;
    ++used_;
  }
  return slots_[i].second;
}

TreeBuilder::Entry* TreeBuilder::new_entry(Node* element) {
  // Dead entries are reused: Noah's Ark and the cells' markers would
  // otherwise leave one behind for nearly every element.
  Entry* n = free_entries_;
  if (n) {
    free_entries_ = n->next;
    *n = Entry{.slot = n->slot};
  } else {
    entries_.emplace_back();
    n = &entries_.back();
    n->slot = static_cast<std::uint32_t>(entries_.size());
  }
  n->element = element;
  // The newest of its tag: entries join the list after every other of the tag.
  Entry*& newest = newest_of_tag_[static_cast<std::size_t>(element->tag)];
  n->tag_prev = newest;
  if (newest) newest->tag_next = n;
  newest = n;
  return n;
}

void TreeBuilder::register_entry(Entry* n) {
  n->key = element_key(n->element);
  n->registered = true;
  Entry*& newest = newest_[n->key];
  n->same_prev = newest;
  if (newest) newest->same_next = n;
  newest = n;
}

void TreeBuilder::register_current_depth() {
  Entry* first = list_tail_;
  while (first && first->prev && first->prev->depth == markers_) first = first->prev;
  for (Entry* e = first; e; e = e->next) {
    if (!e->registered) register_entry(e);
  }
}

void TreeBuilder::push_formatting(Node* e) {
  Entry* n = new_entry(e);
  Slot& top = stack_.back();
  top.aux = n->slot;
  n->order = top.order;
  n->depth = markers_;
  n->prev = list_tail_;
  if (list_tail_) list_tail_->next = n;
  list_tail_ = n;
  // Noah's Ark: at most three identical elements after the last marker.
  // Fewer than four entries there cannot break it, and then nothing needs
  // hashing; from three on, every entry there is in the key table.
  std::uint32_t live = ++live_[markers_];
  if (live < 3) return;
  if (live == 3) {
    register_current_depth();
    return;
  }
  n->key = element_key(e);
  Entry*& newest = newest_[n->key];
  int count = 0;
  Entry* earliest = nullptr;
  for (Entry* s = newest; s && s->depth == markers_; s = s->same_prev) {
    if (same_element(s->element, e)) {
      ++count;
      earliest = s;
    }
  }
  if (count >= 3) remove_entry(earliest);  // looks up a present key: `newest` stays valid
  n->registered = true;
  n->same_prev = newest;
  if (newest) newest->same_next = n;
  newest = n;
}

void TreeBuilder::push_marker() {
  ++markers_;
  live_.push_back(0);
}

void TreeBuilder::remove_entry(Entry* e) {
  if (e->dead) return;
  e->dead = true;
  if (e->prev) e->prev->next = e->next;
  if (e->next)
    e->next->prev = e->prev;
  else
    list_tail_ = e->prev;
  e->prev = nullptr;
  e->next = free_entries_;
  free_entries_ = e;
  --live_[e->depth];
  if (e->registered) {
    if (e->same_next) {
      e->same_next->same_prev = e->same_prev;
    } else {
      newest_[e->key] = e->same_prev;
    }
    if (e->same_prev) e->same_prev->same_next = e->same_next;
  }
  if (e->tag_next) {
    e->tag_next->tag_prev = e->tag_prev;
  } else {
    newest_of_tag_[static_cast<std::size_t>(e->element->tag)] = e->tag_prev;
  }
  if (e->tag_prev) e->tag_prev->tag_next = e->tag_next;
}

void TreeBuilder::clear_to_last_marker() {
  while (list_tail_ && list_tail_->depth == markers_) remove_entry(list_tail_);
  if (markers_) {
    --markers_;
    live_.pop_back();
  }
}

void TreeBuilder::reconstruct_formatting_from(Entry* e) {
  while (e->prev && e->prev->depth == e->depth && !(e->prev->element->flags & kNodeOnStack))
    e = e->prev;
  for (; e; e = e->next) {
    Node* n = clone_element(e->element);
    insert_at(appropriate_place(), n);
    push(n);
    e->element = n;
    Slot& top = stack_.back();
    top.aux = e->slot;
    e->order = top.order;
  }
}

bool TreeBuilder::adoption_agency(const Tok& t) {
  Tag subject = t.tag;
  Node* cur = current();
  if (is(cur, subject) && !entry_of(cur, stack_.back().aux)) {
    pop();
    return true;
  }
  for (int outer = 0; outer < 8; ++outer) {
    Entry* fe_entry = find_formatting(subject);
    if (!fe_entry) return false;
    Node* fe = fe_entry->element;
    if (fe == current()) {  // nothing above it, so no furthest block
      pop();
      remove_entry(fe_entry);
      return true;
    }
    if (!(fe->flags & kNodeOnStack)) {
      remove_entry(fe_entry);
      return true;
    }
    if (!node_in_scope(fe, fe_entry->order)) return true;
    std::size_t fe_index = index_of(fe, fe_entry->order);
    // The furthest block: the lowest special element above the formatting
    // element. The elements passed on the way leave the stack or are copied
    // below, so this walk is paid for.
    std::size_t fb_index = fe_index + 1;
    while (fb_index < stack_.size() &&
           (stack_node(fb_index)->flags & (kNodeOnStack | kTagSpecial)) !=
               (kNodeOnStack | kTagSpecial)) {
      ++fb_index;
    }
    if (fb_index == stack_.size()) {
      pop_until_node(fe);
      remove_entry(fe_entry);
      return true;
    }
    Node* furthest = open_at(fb_index);
    std::uint32_t furthest_order = stack_[fb_index].order;
    std::size_t ca_index = fe_index;
    while (ca_index > 0 && !open_at(ca_index - 1)) --ca_index;
    Node* common_ancestor = open_at(ca_index - 1);
    Entry* bookmark = fe_entry;
    Node* last = furthest;
    std::size_t index = fb_index;
    for (int inner = 1;; ++inner) {
      do {
        --index;
      } while (!open_at(index));
      Node* node = open_at(index);
      if (node == fe) break;
      Entry* entry = entry_of(node, stack_[index].aux);
      if (inner > 3 && entry) {
        remove_entry(entry);
        entry = nullptr;
      }
      if (!entry) {
        on_popped(node);  // a hole now
        holes_ = true;
        continue;
      }
      // The copy takes the element's slot and order; the entry keeps its order.
      Node* clone = clone_element(node);
      entry->element = clone;
      on_popped(node);
      Slot& slot = stack_[index];
      slot.node = ref_of(clone);
      slot.aux = entry->slot;
      clone->flags |= kNodeOnStack;
      ++open_count_[static_cast<std::size_t>(clone->tag)];
      list_copy(node, clone, slot.order);
      node = clone;
      if (last == furthest) bookmark = entry;
      detach(last);
      append_child(node, last);
      last = node;
    }
    detach(last);
    insert_at(appropriate_place(common_ancestor), last);
    Node* clone = clone_element(fe);
    Node* content = furthest->template_content();  // a template keeps its contents
    while (Node* child = content ? content->next_sibling() : furthest->first_child()) {
      detach(child);
      append_child(clone, child);
    }
    append_child(furthest, clone);
    // The new element takes the bookmark's place in the list; it is the
    // newest of its key and its tag, as no entry after it shares its tag.
    Entry* n = new_entry(clone);
    std::uint32_t clone_order = furthest_order + 1;
    n->order = clone_order;
    n->depth = bookmark->depth;
    n->prev = bookmark;
    n->next = bookmark->next;
    if (bookmark->next)
      bookmark->next->prev = n;
    else
      list_tail_ = n;
    bookmark->next = n;
    std::uint32_t live = ++live_[n->depth];
    if (live == 3) register_current_depth();
    if (live > 3) register_entry(n);
    remove_entry(fe_entry);
    // On the stack the formatting element goes and its copy sits right above
    // the furthest block: the slots in between move down by one.
    on_popped(fe);
    for (std::size_t i = fe_index; i < fb_index; ++i) stack_[i] = stack_[i + 1];
    stack_[fb_index] = {ref_of(clone), clone_order, n->slot};
    clone->flags |= kNodeOnStack;
    ++open_count_[static_cast<std::size_t>(clone->tag)];
    list_copy(nullptr, clone, clone_order);
  }
  return true;
}

}  // namespace morvane::html

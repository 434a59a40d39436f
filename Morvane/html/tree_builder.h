// The tree construction stage of the HTML standard, scripting disabled:
// takes the tokenizer's tokens and builds the document in the arena. Every
// stack and list operation is amortised constant: the scope checks, stray
// end tags and the insertion-mode reset compare the topmost open element of
// a kind with the topmost boundary instead of walking the stack, so deep
// nesting stays linear; nothing recurses.
#pragma once

#include "arena.h"
#include "document.h"
#include "token.h"
#include "tokenizer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <span>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace morvane::html {

// Marks in Node::flags above the tag categories.
constexpr std::uint16_t kNodeOnStack = 1u << 15;    // on the stack of open elements
constexpr std::uint16_t kNodeHtmlPoint = 1u << 14;  // an HTML integration point
constexpr std::uint16_t kNodeOwnsText = 1u << 13;   // a text node whose text is its own buffer
constexpr std::uint32_t kCategoryBits = (1u << 13) - 1;
static_assert(kTagMathBoundary <= kCategoryBits, "tag categories overlap the node marks");

inline bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
inline std::size_t space_prefix(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && is_space(s[i])) ++i;
  return i;
}

bool ascii_iequals(std::string_view a, std::string_view b);
// An input whose type attribute is "hidden" in any case.
bool is_hidden_input(std::span<const TokenAttribute> attrs);

// The lists of open elements by kind that an HTML element joins, by tag.
constexpr std::uint8_t kOpenScope = 1;
constexpr std::uint8_t kOpenSpecial = 2;
// The elements that decide the insertion mode when it is reset: the
// topmost open one of them does (found through their tag lists).
constexpr Tag kModeTags[] = {Tag::Td,    Tag::Th,      Tag::Tr,       Tag::Tbody, Tag::Thead,
                             Tag::Tfoot, Tag::Caption, Tag::Colgroup, Tag::Table, Tag::Template,
                             Tag::Head,  Tag::Body,    Tag::Frameset, Tag::Html};

constexpr auto kOpenListsByTag = [] {
  std::array<std::uint8_t, static_cast<std::size_t>(Tag::Count)> lists{};
  for (std::size_t i = 0; i < lists.size(); ++i) {
    auto tag = static_cast<Tag>(i);
    std::uint32_t f = kTagFlagTable[i];
    // address, div and p are found through their tag lists instead.
    bool adp = tag == Tag::Address || tag == Tag::Div || tag == Tag::P;
    lists[i] = static_cast<std::uint8_t>(((f & kTagScope) ? kOpenScope : 0) |
                                         ((f & kTagSpecial) && !adp ? kOpenSpecial : 0));
  }
  return lists;
}();
static_assert(kOpenListsByTag[static_cast<std::size_t>(Tag::Unknown)] == 0);

constexpr std::size_t kTagCount = static_cast<std::size_t>(Tag::Count);

// The start tags "in body" takes on its short path (body_start_quick), by
// what comes before the insertion: common tags it has no rule of its own
// for (span above all), the formatting elements but nobr (a only without an
// a entry after the last marker), the elements that first close a p in
// button scope, and list items.
// The kinds from Block on close a p in button scope: body_start_quick()
// tests the order.
enum class BodyStart : std::uint8_t { Other, Phrase, Formatting, Block, ListItem };
constexpr auto kBodyStart = [] {
  std::array<BodyStart, kTagCount> kinds{};
  for (Tag tag : {Tag::Abbr, Tag::Bdi, Tag::Bdo, Tag::Cite, Tag::Data, Tag::Del, Tag::Dfn, Tag::Ins,
                  Tag::Kbd, Tag::Label, Tag::Mark, Tag::Q, Tag::Samp, Tag::Span, Tag::Sub, Tag::Sup,
                  Tag::Time, Tag::Var})
    kinds[static_cast<std::size_t>(tag)] = BodyStart::Phrase;
  for (Tag tag : {Tag::A, Tag::B, Tag::Big, Tag::Code, Tag::Em, Tag::Font, Tag::I, Tag::S,
                  Tag::Small, Tag::Strike, Tag::Strong, Tag::Tt, Tag::U})
    kinds[static_cast<std::size_t>(tag)] = BodyStart::Formatting;
  for (Tag tag : {Tag::Address,  Tag::Article,    Tag::Aside,   Tag::Blockquote, Tag::Center,
                  Tag::Details,  Tag::Dialog,     Tag::Dir,     Tag::Div,        Tag::Dl,
                  Tag::Fieldset, Tag::Figcaption, Tag::Figure,  Tag::Footer,     Tag::Header,
                  Tag::Hgroup,   Tag::Main,       Tag::Menu,    Tag::Nav,        Tag::Ol,
                  Tag::P,        Tag::Search,     Tag::Section, Tag::Summary,    Tag::Ul})
    kinds[static_cast<std::size_t>(tag)] = BodyStart::Block;
  for (Tag tag : {Tag::Li, Tag::Dd, Tag::Dt})
    kinds[static_cast<std::size_t>(tag)] = BodyStart::ListItem;
  return kinds;
}();

// The start tags that "in body", "after head" and "in template" leave to "in head".
constexpr auto kHandledInHead = [] {
  std::array<bool, kTagCount> in_head{};
  for (Tag tag : {Tag::Base, Tag::Basefont, Tag::Bgsound, Tag::Link, Tag::Meta, Tag::Noframes,
                  Tag::Script, Tag::Style, Tag::Template, Tag::Title})
    in_head[static_cast<std::size_t>(tag)] = true;
  return in_head;
}();

// The tags whose start and end tags "in cell" has rules for; it leaves
// every other token to "in body".
constexpr auto kCellStartRules = [] {
  std::array<bool, kTagCount> rules{};
  for (Tag tag : {Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Tbody, Tag::Td, Tag::Tfoot, Tag::Th,
                  Tag::Thead, Tag::Tr})
    rules[static_cast<std::size_t>(tag)] = true;
  return rules;
}();
constexpr auto kCellEndRules = [] {
  std::array<bool, kTagCount> rules{};
  for (Tag tag : {Tag::Td, Tag::Th, Tag::Body, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Html,
                  Tag::Table, Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Tr})
    rules[static_cast<std::size_t>(tag)] = true;
  return rules;
}();

// An HTML element's categories by tag: those of its tag that hold in the
// HTML namespace.
constexpr auto kHtmlElementFlags = [] {
  std::array<std::uint16_t, kTagCount> flags{};
  for (std::size_t i = 0; i < flags.size(); ++i)
    flags[i] = static_cast<std::uint16_t>(
        kTagFlagTable[i] & ~(kTagMathTextPoint | kTagSvgHtmlPoint | kTagMathBoundary));
  return flags;
}();

// The tags whose HTML elements are inserted the common way: a name from the
// table, attributes only from their own tag, no contents fragment, nothing
// noted when inserted.
constexpr auto kPlainInsert = [] {
  std::array<bool, kTagCount> plain{};
  for (std::size_t i = 1; i < plain.size(); ++i) plain[i] = true;
  for (Tag tag : {Tag::Html, Tag::Body, Tag::Template, Tag::Selectedcontent})
    plain[static_cast<std::size_t>(tag)] = false;
  return plain;
}();

// The end tags that, with their element the current node, only pop it in
// body: all but those of formatting elements (the adoption agency decides),
// those with rules of their own, and Tag::Unknown (the name decides).
constexpr auto kEndPopsCurrent = [] {
  std::array<bool, static_cast<std::size_t>(Tag::Count)> pops{};
  for (std::size_t i = 1; i < pops.size(); ++i) pops[i] = !(kTagFlagTable[i] & kTagFormatting);
  for (Tag tag : {Tag::Applet, Tag::Body, Tag::Br, Tag::Form, Tag::Html, Tag::Marquee, Tag::Object,
                  Tag::Template})
    pops[static_cast<std::size_t>(tag)] = false;
  return pops;
}();

// The tree builder's stacks and lists of open elements take large buffers
// straight from the system and give them back when they grow or the parse
// ends: freed to the heap, the copies that doubling leaves behind would stay
// resident through the rest of the conversion.
void* allocate_mapped(std::size_t bytes);
void free_mapped(void* p, std::size_t bytes);
template <typename T>
struct MappedAllocator {
  using value_type = T;
  MappedAllocator() = default;
  template <typename U>
  MappedAllocator(const MappedAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(allocate_mapped(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) { free_mapped(p, n * sizeof(T)); }
  bool operator==(const MappedAllocator&) const = default;
};

// The stack and the lists of open elements: an array of trivially copyable
// items in such buffers, whose push and pop inline to a few instructions.
template <typename T>
class OpenArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  OpenArray() = default;
  OpenArray(const OpenArray&) = delete;
  OpenArray& operator=(const OpenArray&) = delete;
  OpenArray(OpenArray&& other) noexcept
      : begin_(std::exchange(other.begin_, nullptr)),
        end_(std::exchange(other.end_, nullptr)),
        capacity_(std::exchange(other.capacity_, nullptr)) {}
  ~OpenArray() {
    if (begin_)
      MappedAllocator<T>().deallocate(begin_, static_cast<std::size_t>(capacity_ - begin_));
  }

  bool empty() const { return begin_ == end_; }
  std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
  T* begin() const { return begin_; }
  T* end() const { return end_; }
  T& operator[](std::size_t i) const { return begin_[i]; }
  T& back() const { return end_[-1]; }
  // By value: item may be one of the array's own.
  void push_back(T item) {
    if (__builtin_expect(end_ == capacity_, 0)) grow(size() + 1);
    *end_++ = item;
  }
  void pop_back() { --end_; }
  // Drops the items from end on.
  void shrink_to(T* end) { end_ = end; }
  void clear() { end_ = begin_; }
  void reserve(std::size_t n) {
    if (n > static_cast<std::size_t>(capacity_ - begin_)) grow(n);
  }
  // Puts item before pos.
  void insert(T* pos, T item) {
    std::size_t i = static_cast<std::size_t>(pos - begin_);
    push_back(item);
    std::copy_backward(begin_ + i, end_ - 1, end_);
    begin_[i] = item;
  }
  template <typename Predicate>
  void erase_if(Predicate drop) {
    end_ = std::remove_if(begin_, end_, drop);
  }

 private:
  // Inline though rare: a function of its own would sit outside the code
  // layout's list of the functions runs execute (cmake/hot_code.ld).
  void grow(std::size_t at_least) {
    std::size_t size = this->size();
    std::size_t capacity = std::max<std::size_t>({at_least, 2 * size, 8});
    T* items = MappedAllocator<T>().allocate(capacity);
    if (size) std::memcpy(static_cast<void*>(items), begin_, size * sizeof(T));
    if (begin_)
      MappedAllocator<T>().deallocate(begin_, static_cast<std::size_t>(capacity_ - begin_));
    begin_ = items;
    end_ = items + size;
    capacity_ = items + capacity;
  }

  T* begin_ = nullptr;
  T* end_ = nullptr;
  T* capacity_ = nullptr;
};

class TreeBuilder {
 public:
  TreeBuilder(std::string_view input, Arena& arena);
  TreeBuilder(const TreeBuilder&) = delete;
  TreeBuilder& operator=(const TreeBuilder&) = delete;

  // Parses the whole input and returns the document node.
  Node* build();
  QuirksMode quirks_mode() const { return quirks_; }

 private:
  enum class Mode : std::uint8_t {
    Initial,
    BeforeHtml,
    BeforeHead,
    InHead,
    InHeadNoscript,
    AfterHead,
    InBody,
    Text,
    InTable,
    InTableText,
    InCaption,
    InColumnGroup,
    InTableBody,
    InRow,
    InCell,
    InTemplate,
    AfterBody,
    InFrameset,
    AfterFrameset,
    AfterAfterBody,
    AfterAfterFrameset
  };
  enum class Scope : std::uint8_t { Default, ListItem, Button, Table };

  // The token being processed; Character tokens shrink as modes consume them.
  struct Tok {
    TokenType type = TokenType::EndOfFile;
    Tag tag = Tag::Unknown;
    std::string_view name;
    std::string_view data;
    std::span<const TokenAttribute> attrs;
    bool self_closing = false;
    const Token* source = nullptr;
  };

  // An entry of the list of active formatting elements. Markers are no
  // entries: each entry counts the markers before it, and a change of that
  // count between neighbours is where one stands. A dead entry is on the
  // free list (through next) until reused: only its element's stack slot may
  // still name it, and a reused entry never holds that element again.
  struct Entry {
    Node* element = nullptr;
    Entry* prev = nullptr;
    Entry* next = nullptr;
    std::uint64_t key = 0;    // hash of name and attribute set
    std::uint32_t depth = 0;  // number of markers before the entry
    bool dead = false;
    bool registered = false;  // in the key table (key and same-key chain valid)
    std::uint32_t slot = 0;   // 1 + its index in entries_, kept in its element's stack slot
    std::uint32_t order = 0;  // its element's order while that is open
    // The other live entries with the same key, older and newer.
    Entry* same_prev = nullptr;
    Entry* same_next = nullptr;
    // The other live entries with the same tag, older and newer.
    Entry* tag_prev = nullptr;
    Entry* tag_next = nullptr;
  };

  // Newest live entry per key: open addressing, linear probing, keys never removed.
  class KeyTable {
   public:
    Entry*& operator[](std::uint64_t key);

   private:
    std::vector<std::pair<std::uint64_t, Entry*>> slots_;
    std::size_t used_ = 0;
  };

  struct Place {
    Node* parent = nullptr;
    Node* before = nullptr;  // insert before this child; null to append
  };

  // Driver (tree_builder.cpp).
  void dispatch(Tok& t);
  bool use_html_rules(const Tok& t) const;
  bool step(Mode mode, Tok& t);
  void stop_parsing();

  // Insertion modes; each returns false when the token is to be reprocessed.
  bool initial(Tok& t);
  bool before_html(Tok& t);
  bool before_head(Tok& t);
  bool in_head(Tok& t);
  bool in_head_noscript(Tok& t);
  bool after_head(Tok& t);
  // "In body" for the tokens the short path (in_body_quick) leaves, and in
  // the modes that use its rules: tests rather than a switch, as the type
  // changes from token to token and a switch's one indirect jump
  // mispredicts far more often than these.
  bool in_body(Tok& t) {
    if (t.type == TokenType::StartTag) return in_body_start(t);
    if (t.type == TokenType::Character) return in_body_text(t);
    if (t.type != TokenType::EndTag) return in_body_other(t);
    if (!stack_.empty() && end_pops(t.tag, current())) {
      pop();
      return true;
    }
    return in_body_end(t);
  }
  // Whether the end tag of tag does nothing but pop cur, the current node.
  static bool end_pops(Tag tag, const Node* cur) {
    return kEndPopsCurrent[static_cast<std::size_t>(tag)] && cur->tag == tag &&
           cur->ns == Namespace::Html;
  }
  bool in_body_other(Tok& t);  // comments, doctypes and the end of the input
  bool in_body_text(Tok& t) {  // inline too: a frame of its own cost a fifth of it
    body_text(t.data, current());
    return true;
  }
  // Text with cur the current node.
  void body_text(std::string_view s, Node* cur) {
    if (s.size() == 1 && s[0] == '\0') return;
    if (reconstruct_formatting()) cur = current();
    append_text_inline(s, static_cast<ParentNode*>(cur));
    if (frameset_ok_ && space_prefix(s) != s.size()) frameset_ok_ = false;
  }
  // The commonest tokens of "in body" with an HTML current node cur, taken
  // from the tokenizer's token without the copy a Tok is: text, the start
  // tags of kBodyStart, and the end tag of cur where it only pops it or
  // where cur is the newest formatting element of its tag. False leaves the
  // token to the general path.
  [[gnu::always_inline]] bool in_body_quick(const Token& raw, Node* cur) {
    if (raw.type == TokenType::Character) {
      body_text(raw.data, cur);
      return true;
    }
    if (raw.type == TokenType::StartTag) return body_start_quick(raw, cur);
    if (raw.type != TokenType::EndTag) return false;
    if (end_pops(raw.tag, cur)) {
      pop();
      return true;
    }
    return cur->tag == raw.tag && pop_current_formatting(raw.tag);
  }
  // A start tag of kBodyStart's kinds, with its rule; false for the others,
  // before any change. token is a Token or a Tok, cur the current node.
  template <typename T>
  [[gnu::always_inline]] bool body_start_quick(const T& token, Node* cur) {
    BodyStart kind = kBodyStart[static_cast<std::size_t>(token.tag)];
    if (kind == BodyStart::Other) return false;
    if (kind == BodyStart::Formatting && token.tag == Tag::A && find_formatting(Tag::A))
      return false;
    if (kind == BodyStart::ListItem) {
      frameset_ok_ = false;
      close_list_item(token.tag == Tag::Li);
      cur = current();
    }
    if (kind >= BodyStart::Block ? close_p_in_button_scope() : reconstruct_formatting())
      cur = current();
    Node* e = plain_insert(token.tag, cur) ? insert_plain(token.tag, token.attrs, cur)
                                           : insert_element(as_tok(token));
    if (kind == BodyStart::Formatting) push_formatting(e);
    return true;
  }
  // A token as the modes take it.
  static const Tok& as_tok(const Tok& t) { return t; }
  static Tok as_tok(const Token& raw) {
    Tok t;
    t.type = raw.type;
    t.source = &raw;
    if (raw.type == TokenType::StartTag || raw.type == TokenType::EndTag) {
      t.name = raw.data;
      t.tag = raw.tag;
      t.attrs = raw.attrs;
      t.self_closing = raw.self_closing;
    } else {
      t.data = raw.data;
    }
    return t;
  }
  // The end tag of the current node, the newest formatting element of its
  // tag: what the adoption agency comes to, without its setup.
  bool pop_current_formatting(Tag tag) {
    if (!tag_is(tag, kTagFormatting)) return false;
    Entry* e = find_formatting(tag);
    if (!e || e->element != current()) return false;
    pop();
    remove_entry(e);
    return true;
  }
  bool in_body_start(Tok& t);
  bool in_body_end(Tok& t);
  bool text(Tok& t);
  bool in_table(Tok& t);
  bool in_table_text(Tok& t);
  bool in_caption(Tok& t);
  bool in_column_group(Tok& t);
  bool in_table_body(Tok& t);
  bool in_row(Tok& t);
  bool in_cell(Tok& t);
  // A token that "in cell" passes on to "in body" as it is.
  static bool cell_passes_on(const Tok& t) {
    auto tag = static_cast<std::size_t>(t.tag);
    if (t.type == TokenType::StartTag) return !kCellStartRules[tag];
    if (t.type == TokenType::EndTag) return !kCellEndRules[tag];
    return true;
  }
  // The common tokens of a row and a cell, taken without the mode dispatch;
  // false leaves the token to it.
  bool row_or_cell_token(Tok& t);
  bool in_template(Tok& t);
  bool after_body(Tok& t);
  bool in_frameset(Tok& t);
  bool after_frameset(Tok& t);
  bool after_after_body(Tok& t);
  bool after_after_frameset(Tok& t);
  bool foreign_content(Tok& t);
  void pop_to_html_content();

  // The nodes keep no parse-only fields: an element's order (and aux) are
  // where the stack and the lists of open elements hold it.
  // A slot of the stack, read for nearly every token: the node's place in
  // the arena as an Open holds it, which keeps 100,000 open elements 0.4 MB
  // smaller than an address would.
  struct Slot {
    std::uint32_t node = 0;
    std::uint32_t order = 0;
    std::uint32_t aux = 0;
  };
  // An entry of a list of open elements by kind: the element's place in the
  // arena in 8-byte units from the arena's base, half the size of an address.
  struct Open {
    std::uint32_t node = 0;
    std::uint32_t order = 0;
  };
  using OpenList = OpenArray<Open>;
  // An open element a lookup found, with its order; order -1 if none.
  struct Found {
    Node* node = nullptr;
    std::int64_t order = -1;
    explicit operator bool() const { return node != nullptr; }
  };

  Node* node_at(std::uint32_t ref) const {
    return reinterpret_cast<Node*>(base_ + std::size_t{ref} * 8);
  }
  std::uint32_t ref_of(const Node* n) const {
    return static_cast<std::uint32_t>(
        static_cast<std::size_t>(reinterpret_cast<const char*>(n) - base_) >> 3);
  }
  bool is_open(Open o) const { return node_at(o.node)->flags & kNodeOnStack; }
  Found found(Open o) const { return {node_at(o.node), o.order}; }
  // The element in a slot of the stack, which may be a hole.
  Node* stack_node(std::size_t i) const { return node_at(stack_[i].node); }
  Node* open_at(std::size_t i) const { return open_or_null(stack_node(i)); }

  // Tree and stack operations (tree_builder.cpp).
  Node* current() const { return stack_node(stack_.size() - 1); }
  // A text or comment node, the document or a fragment.
  Node* make_node(NodeType type) {
    if (!Node::is_parent_type(type)) {
      Node* n = arena_.make<TextNode>();
      n->type = type;
      return n;
    }
    return make_parent(type, 0);
  }
  ParentNode* make_parent(NodeType type, std::uint8_t layout) {
    return ParentNode::create(arena_.allocate(ParentNode::size_for(layout), alignof(ParentNode)),
                              type, layout);
  }
  // The element of a start tag with the tag's attributes, named name where
  // that is not its tag's name. html and body always have room for
  // attributes: they take more from later tags.
  ParentNode* element_node(const Tok& t, Namespace ns, std::string_view name = {}) {
    bool grows = ns == Namespace::Html && (t.tag == Tag::Html || t.tag == Tag::Body);
    std::uint8_t layout =
        static_cast<std::uint8_t>((name.data() ? ParentNode::kOwnName : 0) |
                                  (!t.attrs.empty() || grows ? ParentNode::kPointer : 0));
    // One allocation for the element and its attributes.
    std::size_t node_bytes = ParentNode::size_for(layout);
    std::size_t list_bytes = t.attrs.empty() ? 0 : attributes_bytes(t.attrs.size());
    auto* storage =
        static_cast<char*>(arena_.allocate(node_bytes + list_bytes, alignof(ParentNode)));
    ParentNode* e = ParentNode::create(storage, NodeType::Element, layout);
    e->ns = ns;
    e->tag = t.tag;
    if (name.data()) e->set_own_name(name);
    if (!t.attrs.empty())
      e->set_pointer(place_attributes(storage + node_bytes, t.attrs.size(), t.attrs));
    return e;
  }
  // Inline for the HTML elements, which nearly every start tag makes.
  Node* create_element(const Tok& t, Namespace ns) {
    if (ns != Namespace::Html) return create_foreign_element(t, ns);
    Node* e = t.tag != Tag::Unknown ? element_node(t, ns) : element_node(t, ns, t.name);
    e->flags = kHtmlElementFlags[static_cast<std::size_t>(t.tag)];
    if (t.tag == Tag::Template) append_child(e, make_node(NodeType::DocumentFragment));
    return e;
  }
  Node* create_foreign_element(const Tok& t, Namespace ns);
  Node* clone_element(const Node* e);
  void set_flags(Node* e);
  Place appropriate_place(Node* override_target = nullptr) {
    Node* target = override_target ? override_target : current();
    // Most insertions go to the target itself: no foster parenting, no template.
    if (!foster_parenting_ && target->tag != Tag::Template) return {target, nullptr};
    return adjusted_place(target);
  }
  Place adjusted_place(Node* target);
  static void insert_at(Place p, Node* n) {
    // Only text and comment nodes are not ParentNodes, and they are never a place.
    static_cast<ParentNode*>(p.parent)->insert(n, p.before);
  }
  static void detach(Node* n);
  static void append_child(Node* parent, Node* n) { insert_at({parent, nullptr}, n); }
  // Most elements take the short path of a plain tag appended to the
  // current node; the rest the general one. The commonest tags come by
  // in_body_quick(), which takes that path itself; insert_element_inline()
  // serves the rules of some others.
  Node* insert_element(const Tok& t, Namespace ns = Namespace::Html);
  [[gnu::always_inline]] Node* insert_element_inline(const Tok& t) {
    Node* cur = current();
    return plain_insert(t.tag, cur) ? insert_plain(t.tag, t.attrs, cur) : insert_element(t);
  }
  // An HTML element whose start tag takes the short path, cur the current node.
  bool plain_insert(Tag tag, const Node* cur) const {
    return kPlainInsert[static_cast<std::size_t>(tag)] && !foster_parenting_ &&
           cur->tag != Tag::Template;
  }
  // attrs by value: the stores below could otherwise be taken to change it.
  [[gnu::always_inline]] Node* insert_plain(Tag element_tag, std::span<const TokenAttribute> attrs,
                                            Node* cur) {
    constexpr Namespace ns = Namespace::Html;
    auto tag = static_cast<std::size_t>(element_tag);
    auto* target = static_cast<ParentNode*>(cur);
    // One allocation for the element and its attributes.
    std::uint16_t flags = kHtmlElementFlags[tag] | kNodeOnStack;
    ParentNode* e;
    if (std::size_t count = attrs.size()) {
      constexpr std::size_t node_bytes = ParentNode::size_for(ParentNode::kPointer);
      auto* storage = static_cast<char*>(arena_.allocate(node_bytes + attributes_bytes(count)));
      e = ParentNode::create_element(storage, ns, element_tag, flags, ParentNode::kPointer);
      e->set_pointer(place_attributes(storage + node_bytes, count, attrs));
    } else {
      e = ParentNode::create_element(arena_.allocate(sizeof(ParentNode)), ns, element_tag, flags,
                                     0);
    }
    target->append_new(e);
    push_tagged(e);
    return e;
  }
  Node* insert_html(Tag tag);  // an element for a start tag without attributes
  void insert_foreign(Tok& t, Namespace ns);
  void insert_text(std::string_view s) { insert_text_at(appropriate_place(), s); }
  void insert_text_at(Place p, std::string_view s);
  // insert_text with the short path inline: text appended to the current node.
  void append_text_inline(std::string_view s, ParentNode* parent) {
    if (s.empty() || foster_parenting_ || parent->tag == Tag::Template) {
      insert_text(s);
      return;
    }
    append_text_to(parent, s);
  }
  // Text as parent's last child, which may be a text to extend.
  void append_text_to(ParentNode* parent, std::string_view s) {
    Node* first = parent->first();
    Node* last = first ? ParentNode::last_of(first) : nullptr;
    if (last && last->type == NodeType::Text) {
      append_text(last, s);
      return;
    }
    parent->append_new(new_text(s), first, last);
  }
  TextNode* new_text(std::string_view s) {
    auto* n = static_cast<TextNode*>(make_node(NodeType::Text));
    n->set_text(s);
    return n;
  }
  void append_text(Node* text_node, std::string_view s);
  void insert_comment(const Tok& t, Place p);
  void insert_comment(const Tok& t) { insert_comment(t, appropriate_place()); }
  // Room for capacity attributes, the first ones taken from attrs.
  AttributeList* new_attributes(std::size_t capacity, std::span<const TokenAttribute> attrs = {}) {
    return place_attributes(arena_.allocate(attributes_bytes(capacity), alignof(NodeAttribute)),
                            capacity, attrs);
  }
  static std::size_t attributes_bytes(std::size_t capacity) {
    return sizeof(AttributeList) + capacity * sizeof(NodeAttribute);
  }
  // An element's attributes go right after it (its size keeps the alignment).
  static_assert(alignof(AttributeList) <= alignof(ParentNode) &&
                alignof(NodeAttribute) <= alignof(ParentNode) &&
                sizeof(ParentNode) % alignof(NodeAttribute) == 0);
  // The list in attributes_bytes(capacity) bytes at p. Inline, as every
  // start tag with attributes comes here.
  static AttributeList* place_attributes(void* p, std::size_t capacity,
                                         std::span<const TokenAttribute> attrs) {
    auto* list = new (p) AttributeList{static_cast<std::uint32_t>(attrs.size()),
                                       static_cast<std::uint32_t>(capacity)};
    NodeAttribute* items = list->items();
    for (std::size_t i = 0; i < attrs.size(); ++i)
      new (items + i) NodeAttribute{attrs[i].name, attrs[i].value};
    for (std::size_t i = attrs.size(); i < capacity; ++i) new (items + i) NodeAttribute{};
    return list;
  }
  void add_missing_attributes(Node* e, const Tok& t);
  void raw_text_element(Tok& t, Tokenizer::State state);
  // Inserts the whitespace a Character token starts with; true if that was all of it.
  bool insert_leading_space(Tok& t);
  static bool handled_in_head(Tag tag) { return kHandledInHead[static_cast<std::size_t>(tag)]; }

  // Inline: every element comes here.
  void push(Node* e) {
    e->flags |= kNodeOnStack;
    if (e->ns != Namespace::Html || e->tag == Tag::Unknown) {
      push_other(e);
      return;
    }
    push_tagged(e);
  }
  // e on the stack with the next order, aux in its slot.
  [[gnu::always_inline]] Open push_slot(Node* e, std::uint32_t aux) {
    next_order_ += 2;  // odd orders are left for copies the adoption agency inserts
    Open open{ref_of(e), next_order_};
    stack_.push_back({open.node, open.order, aux});
    return open;
  }
  // An HTML element of the tag table, marked as open already.
  [[gnu::always_inline]] void push_tagged(Node* e) {
    const Open open = push_slot(e, 0);
    auto tag = static_cast<std::size_t>(e->tag);
    ++open_count_[tag];
    push_open(by_tag_open_[tag], open);
    if (std::uint8_t lists = kOpenListsByTag[tag]) {
      if (lists & kOpenScope) push_open(scope_open_, open);
      if (lists & kOpenSpecial) push_open(special_open_, open);
    }
  }
  // Appends an element to a list of open elements, dropping the popped ones
  // at its end first: a list that no lookup trims (a tag whose end tags
  // always close the current node) would otherwise keep every element.
  void push_open(OpenList& list, Open e) {
    drop_closed(list);
    list.push_back(e);
  }
  void drop_closed(OpenList& list) {
    Open* end = list.end();
    while (end != list.begin() && !is_open(end[-1])) --end;
    list.shrink_to(end);
  }
  void push_other(Node* e);  // a foreign element or an HTML one outside the tag table
  void pop() {
    Node* e = current();
    stack_.pop_back();
    on_popped(e);
    if (holes_) trim_holes();
  }
  // The end tag of the current node, where its rules come to popping just
  // that node (it is in scope, and nothing above it has an end to imply).
  bool pop_current(Tag tag) {
    if (!current_is(tag)) return false;
    pop();
    return true;
  }
  void pop_until(Tag tag);  // pops up to and including an HTML element `tag`
  void pop_until_any(std::initializer_list<Tag> tags);
  void pop_until_node(Node* e);
  // e with its order, where it is open.
  void remove_from_stack(Node* e, std::uint32_t order);
  void on_popped(Node* e) {
    e->flags &= static_cast<std::uint16_t>(~kNodeOnStack);
    if (e->ns == Namespace::Html) {
      --open_count_[static_cast<std::size_t>(e->tag)];
      if (e->tag == Tag::Option) clone_option_into_selectedcontent(e);
    }
  }
  void trim_holes() {
    Slot* end = stack_.end();
    while (end != stack_.begin() && !(node_at(end[-1].node)->flags & kNodeOnStack)) --end;
    stack_.shrink_to(end);
  }
  // The slot of an open element of that order; stack_.size() if it is not open.
  std::size_t index_of(const Node* e, std::int64_t order) const;
  std::size_t index_of(Found f) const { return index_of(f.node, f.order); }
  bool has_open(Tag tag) const { return open_count_[static_cast<std::size_t>(tag)] != 0; }
  static bool is(const Node* n, Tag tag) { return n && n->tag == tag && n->ns == Namespace::Html; }
  static bool is_any(const Node* n, std::initializer_list<Tag> tags);
  bool current_is(Tag tag) const { return is(current(), tag); }
  // The topmost open element of a list (stale entries dropped on the way).
  Found top_of(OpenList& list) {
    drop_closed(list);
    return list.empty() ? Found{} : found(list.back());
  }
  Found topmost(Tag tag);  // an HTML element that is not a formatting element
  Found topmost_unknown(std::string_view name);
  std::int64_t boundary_order(Scope scope);
  // Puts copy (open, of that order) in its tag's list; in old's place if given.
  void list_copy(Node* old, Node* copy, std::uint32_t order);
  bool in_scope(Tag tag, Scope scope = Scope::Default);
  bool in_scope_any(std::initializer_list<Tag> tags, Scope scope = Scope::Default);
  bool node_in_scope(const Node* e, std::uint32_t order);
  void close_list_item(bool li);
  void generate_implied_end_tags(Tag except = Tag::Unknown);
  void generate_all_implied_end_tags();
  void close_p();
  // True if it closed one.
  bool close_p_in_button_scope() {
    if (!has_open(Tag::P) || !in_scope(Tag::P, Scope::Button)) return false;
    close_p();
    return true;
  }
  void clear_stack_back_to(std::initializer_list<Tag> tags);
  void reset_insertion_mode();
  void close_cell();
  bool any_other_end_tag(const Tok& t);

  // The list of active formatting elements. e is the current node.
  void push_formatting(Node* e);
  void push_marker();
  void clear_to_last_marker();
  void remove_entry(Entry* e);
  Entry* find_formatting(Tag tag) {
    Entry* e = newest_of_tag_[static_cast<std::size_t>(tag)];
    return e && e->depth == markers_ ? e : nullptr;
  }
  Entry* new_entry(Node* element);
  void register_entry(Entry* n);
  void register_current_depth();
  // True if it inserted any.
  bool reconstruct_formatting() {
    // Nothing to do unless the newest entry's element has left the stack.
    Entry* e = list_tail_;
    if (!e || e->depth != markers_ || (e->element->flags & kNodeOnStack)) return false;
    reconstruct_formatting_from(e);
    return true;
  }
  void reconstruct_formatting_from(Entry* e);
  bool adoption_agency(const Tok& t);  // false: act as "any other end tag"
  static std::uint64_t element_key(const Node* e);
  // Node::attributes() for a node known to be an element.
  static std::span<const NodeAttribute> element_attributes(const Node* e) {
    return static_cast<const ParentNode*>(e)->element_attributes();
  }
  static bool same_element(const Node* a, const Node* b);

  // select and its selectedcontent copy (modes_body.cpp).
  void note_selectedcontent(Node* e);
  void clone_option_into_selectedcontent(Node* option);

  // Foreign content helpers (foreign.cpp).
  void adjust_attributes(Node* e);
  static bool is_html_point(const Node* n);

  void set_quirks_from_doctype(const Token& d);

  Arena& arena_;
  char* base_;  // the arena's: Open refers to nodes from here
  Node* document_ = nullptr;
  Tokenizer tokenizer_;
  Mode mode_ = Mode::Initial;
  Mode original_mode_ = Mode::Initial;
  std::vector<Mode> template_modes_;
  // The stack of open elements. An element removed from the middle stays in
  // its slot as a hole (no longer kNodeOnStack) until the stack shrinks
  // below it, so that no removal moves the elements above; the top is never
  // a hole. Orders grow from the bottom, so a binary search finds an
  // element's slot; a hole keeps its order, as no element is pushed again
  // while it is a hole (remove_from_stack sees to head, the only one pushed
  // twice). Each slot's aux: for an HTML element the slot of the entry it
  // had in the list of active formatting elements, 0 if none (the entry may
  // have died or gone to a copy since: entry_of checks); for a foreign
  // element the order of the nearest HTML element below it.
  OpenArray<Slot> stack_;
  bool holes_ = false;  // whether the stack may hold holes: set when one is made
  static Node* open_or_null(Node* n) { return (n->flags & kNodeOnStack) ? n : nullptr; }
  Entry* entry_of(const Node* n, std::uint32_t aux);  // the element's live entry, or null
  std::uint32_t next_order_ = 0;
  std::array<std::uint32_t, kTagCount> open_count_{};  // open HTML elements per tag
  // Open elements by kind, in stack order, for the scope checks; entries of
  // elements popped since are dropped when they come to the top.
  std::array<OpenList, kTagCount> by_tag_open_;                  // HTML elements per tag
  std::unordered_map<std::string_view, OpenList> unknown_open_;  // HTML, by name
  OpenList scope_open_;                                          // boundaries of "in scope"
  // Special elements but HTML address, div and p (by_tag_open_ has those):
  // where a list item's implied end stops.
  OpenList special_open_;
  // Open SVG and MathML elements per tag and per unknown name.
  std::array<OpenList, kTagCount> foreign_open_;
  std::unordered_map<std::string_view, OpenList> foreign_unknown_open_;
  Node* head_ = nullptr;
  Node* form_ = nullptr;
  std::uint32_t form_order_ = 0;  // while form_ is open
  bool frameset_ok_ = true;
  bool foster_parenting_ = false;
  bool skip_newline_ = false;
  QuirksMode quirks_ = QuirksMode::NoQuirks;
  std::vector<std::string_view> pending_table_text_;

  std::deque<Entry> entries_;
  Entry* free_entries_ = nullptr;
  Entry* list_tail_ = nullptr;
  std::uint32_t markers_ = 0;
  // Live entries after each marker (index: depth): nested cells make many.
  std::vector<std::uint32_t, MappedAllocator<std::uint32_t>> live_;
  std::array<Entry*, kTagCount> newest_of_tag_{};  // the newest live entry per tag
  KeyTable newest_;

  // The attribute names of html and body elements that took attributes from later tags.
  std::unordered_map<const Node*, std::unordered_set<std::string_view>> grown_attributes_;

  // Each select with a selectedcontent element: that element and the option chosen so far.
  struct SelectState {
    Node* selectedcontent = nullptr;
    Node* selected = nullptr;
  };
  std::unordered_map<const Node*, SelectState> selects_;
};

}  // namespace morvane::html

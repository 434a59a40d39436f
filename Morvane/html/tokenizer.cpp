// The tokenizer's state machine. Runs of ordinary bytes are found with block
// scans; the states only look at the bytes that can change something. Every
// piece of token text is gathered in a Text, which stays a view of the input
// while the bytes it receives are the input's own, in order, and becomes a
// private copy at the first byte that is not (a decoded reference, a line
// feed for CR, U+FFFD for NUL, a lower-cased letter).
#include "tokenizer.h"

#include "char_ref.h"

#include <array>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvane::html {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_alpha(unsigned char c) { return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }
bool is_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool is_alnum(unsigned char c) { return is_alpha(c) || (c >= '0' && c <= '9'); }
// After input preprocessing CR is a line feed, so it counts as white space.
bool is_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
char lower(unsigned char c) { return static_cast<char>(is_upper(c) ? c | 0x20 : c); }

// The first of a, b, c, d among the 16 bytes at p, or nullptr.
[[gnu::always_inline]] inline const char* find_in_block(const char* p, char a, char b, char c,
                                                        char d) {
#if defined(__SSE2__)
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i m = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(a)), _mm_cmpeq_epi8(x, _mm_set1_epi8(b))),
      _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(c)), _mm_cmpeq_epi8(x, _mm_set1_epi8(d))));
  if (int mask = _mm_movemask_epi8(m)) return p + __builtin_ctz(static_cast<unsigned>(mask));
#else
  for (const char* q = p; q < p + 16; ++q)
    if (*q == a || *q == b || *q == c || *q == d) return q;
#endif
  return nullptr;
}

// The first of a, b, c, d in [p, end), or end.
const char* find_any(const char* p, const char* end, char a, char b, char c, char d) {
  for (; end - p >= 16; p += 16)
    if (const char* q = find_in_block(p, a, b, c, d)) return q;
  while (p < end && *p != a && *p != b && *p != c && *p != d) ++p;
  return p;
}

// The same in whole blocks only, each starting before limit: nullptr past
// them. With limit 17 bytes before the end, the two bytes after the one
// found can always be read.
[[gnu::always_inline]] inline const char* find_any_in_blocks(const char* p, const char* limit,
                                                             char a, char b, char c, char d) {
  for (; p < limit; p += 16)
    if (const char* q = find_in_block(p, a, b, c, d)) return q;
  return nullptr;
}

// The read-ahead's text ends at '<', '&', CR or NUL.
constexpr bool is_text_end(unsigned char c) { return c == '<' || c == '&' || c == '\r' || c == 0; }

#if defined(__SSE2__)
// The block scans test CR and NUL at once with a superset of them: the
// bytes with no bit set outside 0x0D (NUL, CR, tab, form feed and four
// other controls).
[[gnu::always_inline]] inline __m128i maybe_cr_or_nul(__m128i x) {
  return _mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi8(static_cast<char>(0xF2))),
                        _mm_setzero_si128());
}
#endif

// The first '<', '&', CR or NUL in whole blocks from p, each starting
// before limit, or nullptr past them.
[[gnu::always_inline]] inline const char* find_text_end_in_blocks(const char* p,
                                                                  const char* limit) {
  for (; p < limit; p += 16) {
#if defined(__SSE2__)
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i m = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('<')), _mm_cmpeq_epi8(x, _mm_set1_epi8('&'))),
        maybe_cr_or_nul(x));
    for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(m)); mask; mask &= mask - 1) {
      const char* q = p + __builtin_ctz(mask);
      // Nearly always the first candidate, and a '<'.
      if (*q == '<') [[likely]]
        return q;
      if (is_text_end(static_cast<unsigned char>(*q))) return q;
    }
#else
    for (const char* q = p; q < p + 16; ++q)
      if (is_text_end(static_cast<unsigned char>(*q))) return q;
#endif
  }
  return nullptr;
}

// In whole blocks from p, each starting before limit: the first '"', '&',
// CR or NUL, or a byte the block takes for one of them, or nullptr past
// them. Only '"' ends a value plainly; at the others the caller leaves the
// tag to the states.
[[gnu::always_inline]] inline const char* find_value_end_in_blocks(const char* p,
                                                                   const char* limit) {
  for (; p < limit; p += 16) {
#if defined(__SSE2__)
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // '"' and '&' differ in one bit only.
    __m128i m =
        _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(x, _mm_set1_epi8(0x04)), _mm_set1_epi8('&')),
                     maybe_cr_or_nul(x));
    if (auto mask = static_cast<unsigned>(_mm_movemask_epi8(m))) return p + __builtin_ctz(mask);
#else
    for (const char* q = p; q < p + 16; ++q)
      if (*q == '"' || *q == '&' || *q == '\r' || *q == '\0') return q;
#endif
  }
  return nullptr;
}

// What each byte does to a plain run: goes on, ends it, or ends it and needs
// the states (NUL and upper case letters in names go into the text changed,
// NUL and '&' in values too, or start a reference).
using ByteClass = std::array<std::uint8_t, 256>;
constexpr std::uint8_t kGoesOn = 0, kEnds = 1, kNeedsStates = 2;

// The bytes that stop a run, and for the block scan a cheap superset of
// them: every byte up to `below` and the bytes a and b (0: none).
struct RunStop {
  ByteClass table;
  unsigned char below;
  char a, b;
};

constexpr RunStop run_stop(std::string_view ends, bool name, unsigned char below, char a, char b) {
  RunStop stop{{}, below, a, b};
  for (char e : ends) stop.table[static_cast<unsigned char>(e)] = kEnds;
  stop.table[0] = kNeedsStates;
  if (name)
    for (int e = 'A'; e <= 'Z'; ++e) stop.table[e] = kNeedsStates;
  else
    stop.table['&'] = kNeedsStates;
  return stop;
}

// Whether the block scan's superset holds every byte that stops a run.
constexpr bool superset_holds(const RunStop& stop) {
  for (int e = 0; e < 256; ++e) {
    bool candidate = e <= stop.below || (stop.a && e == static_cast<unsigned char>(stop.a)) ||
                     (stop.b && e == static_cast<unsigned char>(stop.b));
    if (stop.table[e] != kGoesOn && !candidate) return false;
  }
  return true;
}

// An attribute name with "=\"" after it as the first bytes of a word
// (little-endian, as detail::load_le64() reads it), and the mask of them.
struct NameWord {
  std::uint64_t word;
  std::uint64_t mask;
};
constexpr NameWord name_word(std::string_view name_eq_quote) {
  return {detail::tag_key(name_eq_quote).lo, detail::kWordLookup.masks[name_eq_quote.size()]};
}
constexpr NameWord kClassWord = name_word("class=\"");
constexpr NameWord kHrefWord = name_word("href=\"");

// Runs in a tag or attribute name and in an unquoted attribute value. In
// names every stop is at most 'Z', and the bytes below it that go on
// (digits, '-', ':') are rare there; values hold those often.
constexpr RunStop kTagNameStop = run_stop("\t\n\f\r />", true, 'Z', 0, 0);
constexpr RunStop kAttrNameStop = run_stop("\t\n\f\r />=", true, 'Z', 0, 0);
constexpr RunStop kUnquotedStop = run_stop("\t\n\f\r >", false, ' ', '>', '&');
static_assert(superset_holds(kTagNameStop) && superset_holds(kAttrNameStop) &&
              superset_holds(kUnquotedStop));

// The first byte among the 16 at p that does not go on, or nullptr.
[[gnu::always_inline]] inline const char* stop_in_block(const char* p, const RunStop& stop) {
  auto stops = [&stop](const char* q) {
    return stop.table[static_cast<unsigned char>(*q)] != kGoesOn;
  };
#if defined(__SSE2__)
  // Names and values end at varying lengths, which a byte loop's branch
  // mispredicts once per run; a block's mask of candidates does not.
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i m = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(static_cast<char>(stop.below))), x);
  if (stop.a) m = _mm_or_si128(m, _mm_cmpeq_epi8(x, _mm_set1_epi8(stop.a)));
  if (stop.b) m = _mm_or_si128(m, _mm_cmpeq_epi8(x, _mm_set1_epi8(stop.b)));
  for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(m)); mask; mask &= mask - 1) {
    const char* q = p + __builtin_ctz(mask);
    if (stops(q)) return q;
  }
#else
  for (const char* q = p; q < p + 16; ++q)
    if (stops(q)) return q;
#endif
  return nullptr;
}

// The first byte in [p, end) that does not go on, or end.
[[gnu::always_inline]] inline const char* skip_until(const char* p, const char* end,
                                                     const RunStop& stop) {
  for (; end - p >= 16; p += 16)
    if (const char* q = stop_in_block(p, stop)) return q;
  while (p < end && stop.table[static_cast<unsigned char>(*p)] == kGoesOn) ++p;
  return p;
}

// Whether the run that skip_until() ended at q ended plainly.
bool ends_plainly(const char* q, const char* end, const RunStop& stop) {
  return q != end && stop.table[static_cast<unsigned char>(*q)] == kEnds;
}

// What skip_until() finds, but with the reach of find_any_in_blocks().
[[gnu::always_inline]] inline const char* skip_in_blocks(const char* p, const char* limit,
                                                         const RunStop& stop) {
  for (; p < limit; p += 16)
    if (const char* q = stop_in_block(p, stop)) return q;
  return nullptr;
}

// Where text in the data state ends: at p itself when a tag follows at
// once (tags often follow each other), else at the first '<', '&', CR or NUL.
inline const char* text_end(const char* p, const char* end) {
  return p != end && *p == '<' ? p : find_any(p, end, '<', '&', '\r', '\0');
}

// Whether p starts a tag: "<" and a letter, or "</" and a letter.
inline bool at_tag_open(const char* p, const char* end) {
  return end - p >= 3 && *p == '<' &&
         (is_alpha(static_cast<unsigned char>(p[1])) ||
          (p[1] == '/' && is_alpha(static_cast<unsigned char>(p[2]))));
}

// The start tags after which the tree builder usually sets another state
// (raw text, RCDATA, script data, plain text): reading ahead past them is
// mostly read again.
constexpr std::array<bool, 256> make_read_ahead_ends() {
  std::array<bool, 256> ends{};
  for (Tag t : {Tag::Iframe, Tag::Noembed, Tag::Noframes, Tag::Plaintext, Tag::Script, Tag::Style,
                Tag::Textarea, Tag::Title, Tag::Xmp})
    ends[static_cast<std::size_t>(t)] = true;
  return ends;
}
constexpr auto kReadAheadEnds = make_read_ahead_ends();

// Token text: a view of the input while possible, a private copy otherwise.
class Text {
 public:
  bool empty() const { return owned_ ? own_.empty() : len_ == 0; }
  void clear() {
    start_ = nullptr;
    len_ = 0;
    if (owned_) own_.clear();
    owned_ = false;
  }
  // Bytes of the input at p. Short enough to inline: the copy is elsewhere.
  void add_input(const char* p, std::size_t n) {
    if (n == 0) return;
    if (!owned_) {
      if (len_ == 0) {
        start_ = p;
        len_ = n;
        return;
      }
      if (start_ + len_ == p) {
        len_ += n;
        return;
      }
    }
    add_copy(p, n);
  }
  // Bytes that are not the input's own at this place.
  [[gnu::noinline]] void add_copy(const char* p, std::size_t n) {
    if (!owned_) materialize();
    own_.append(p, n);
  }
  void add(std::string_view s) {
    if (!owned_) materialize();
    own_.append(s);
  }
  void add(char c) {
    if (!owned_) materialize();
    own_.push_back(c);
  }
  void add_code_point(char32_t cp) {
    char buf[4];
    add(std::string_view(buf, encode_utf8(cp, buf)));
  }
  std::string_view finish(Arena& arena) const {
    return owned_ ? arena.copy(own_) : std::string_view(start_, len_);
  }
  bool equals(std::string_view s) const {
    return owned_ ? std::string_view(own_) == s : std::string_view(start_, len_) == s;
  }

 private:
  void materialize() {
    own_.assign(start_ ? start_ : "", len_);
    owned_ = true;
  }

  const char* start_ = nullptr;
  std::size_t len_ = 0;
  bool owned_ = false;
  std::string own_;
};

enum class S : std::uint8_t {
  Data,
  RcData,
  RawText,
  ScriptData,
  PlainText,
  CDataSection,
  TagOpen,
  EndTagOpen,
  TagName,
  ScriptDataLessThan,
  ScriptDataEscapeStart,
  ScriptDataEscapeStartDash,
  ScriptDataEscaped,
  ScriptDataEscapedDash,
  ScriptDataEscapedDashDash,
  ScriptDataEscapedLessThan,
  ScriptDataDoubleEscaped,
  ScriptDataDoubleEscapedDash,
  ScriptDataDoubleEscapedDashDash,
  ScriptDataDoubleEscapedLessThan,
  BeforeAttributeName,
  AttributeName,
  AfterAttributeName,
  BeforeAttributeValue,
  AttributeValueDoubleQuoted,
  AttributeValueSingleQuoted,
  AttributeValueUnquoted,
  AfterAttributeValueQuoted,
  SelfClosingStartTag,
  BogusComment,
  MarkupDeclarationOpen,
  CommentStart,
  CommentStartDash,
  Comment,
  CommentLessThan,
  CommentLessThanBang,
  CommentLessThanBangDash,
  CommentEndDash,
  CommentEnd,
  CommentEndBang,
  Doctype,
  BeforeDoctypeName,
  DoctypeName,
  AfterDoctypeName,
  AfterDoctypePublicKeyword,
  BeforeDoctypePublicIdentifier,
  DoctypePublicIdentifierDoubleQuoted,
  DoctypePublicIdentifierSingleQuoted,
  AfterDoctypePublicIdentifier,
  BetweenDoctypePublicAndSystemIdentifiers,
  AfterDoctypeSystemKeyword,
  BeforeDoctypeSystemIdentifier,
  DoctypeSystemIdentifierDoubleQuoted,
  DoctypeSystemIdentifierSingleQuoted,
  AfterDoctypeSystemIdentifier,
  BogusDoctype,
  CDataSectionBracket,
  CDataSectionEnd,
};

bool starts_with_nocase(const char* p, const char* end, std::string_view word) {
  if (static_cast<std::size_t>(end - p) < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (lower(static_cast<unsigned char>(p[i])) != word[i]) return false;
  return true;
}

}  // namespace

struct Tokenizer::Impl {
  Impl(std::string_view input, Arena& a)
      : p(input.data()),
        end(input.data() + input.size()),
        block_limit(input.size() > 17 ? end - 17 : input.data()),
        arena(a) {}

  const char* p;
  const char* end;
  // Where the blocks the read-ahead scans may start end: from any p before
  // it a block and the two bytes after it are in the input.
  const char* block_limit;
  Arena& arena;
  S state = S::Data;
  Tokenizer::CDataAllowed cdata_allowed = nullptr;
  const void* cdata_context = nullptr;
  bool done = false;
  // A view of the last start tag's name (in the input or the arena), or of
  // last_start_storage after set_last_start_tag().
  std::string_view last_start_tag;
  std::string last_start_storage;

  // Tokens ready to hand out. The states queue at most a character run, one
  // other token and the end of the input; quick_data() reads on over the
  // common shapes of text and tags while there is room.
  static constexpr std::size_t kQueue = 32;
  std::array<Token, kQueue> queue;
  std::size_t queued = 0;
  std::size_t handed = 0;
  // Whether the queue holds tokens quick_data() read ahead, and the last
  // start tag before them, so that a state the tree builder sets after one
  // of them reads the ones after it again (rewind()).
  bool read_ahead = false;
  std::string_view last_start_before;

  Text run;  // pending character run
  // The tag, comment or DOCTYPE being built.
  bool end_tag = false;
  bool self_closing = false;
  Text name;
  Text comment;
  bool force_quirks = false;
  bool has_name = false, has_public = false, has_system = false;
  Text public_id, system_id;
  // Attributes of the tag being built; the current one is in attr_name/attr_value.
  std::vector<TokenAttribute> attrs;
  std::unordered_set<std::string_view> attr_names;
  bool in_attr = false;
  Text attr_name, attr_value;
  // The attributes of the tags quick_data() reads ahead, each tag's in a
  // range of its own: room for every slot's.
  static constexpr std::size_t kFastAttrs = 8;
  std::array<TokenAttribute, kQueue * kFastAttrs> fast_attrs;

  // --- input -------------------------------------------------------------
  // The current byte after preprocessing (CR reads as LF), or -1 at the end.
  int cur() const {
    if (p >= end) return -1;
    unsigned char c = static_cast<unsigned char>(*p);
    return c == '\r' ? '\n' : c;
  }
  void consume() {
    if (*p == '\r' && p + 1 < end && p[1] == '\n') ++p;
    ++p;
  }
  // Appends the current character to t (CR as LF) and consumes it.
  void take(Text& t) {
    if (*p == '\r') {
      t.add('\n');
    } else {
      t.add_input(p, 1);
    }
    consume();
  }
  // Appends the bytes up to the first of a, b, c, d to t.
  void scan(Text& t, char a, char b, char c, char d) {
    const char* q = find_any(p, end, a, b, c, d);
    t.add_input(p, static_cast<std::size_t>(q - p));
    p = q;
  }
  void replace_nul(Text& t) {
    t.add(kReplacement);
    ++p;
  }
  void take_lower(Text& t) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (is_upper(c)) {
      t.add(static_cast<char>(c | 0x20));
      ++p;
    } else {
      take(t);
    }
  }

  // --- emitting ----------------------------------------------------------
  // Resets what the state machine's tokens carry: the DOCTYPE fields are
  // read from DOCTYPE tokens alone, and emit_doctype() sets them all. (The
  // read-ahead's character tokens set their type and text only.)
  Token& push(TokenType type) {
    Token& t = queue[queued++];
    t.type = type;
    t.data = {};
    t.attrs = {};
    t.self_closing = false;
    return t;
  }
  void flush_run() {
    if (run.empty()) return;
    push(TokenType::Character).data = run.finish(arena);
    run.clear();
  }
  void emit_eof() {
    flush_run();
    push(TokenType::EndOfFile);
    done = true;
  }
  void start_tag(bool is_end) {
    end_tag = is_end;
    self_closing = false;
    name.clear();
    clear_attrs();
    in_attr = false;
  }
  void clear_attrs() {
    attrs.clear();
    // A fresh set rather than clear(), which would cost the old bucket count
    // on every later tag.
    if (!attr_names.empty()) attr_names = {};
  }
  void start_attr() {
    finish_attr();
    in_attr = true;
    attr_name.clear();
    attr_value.clear();
  }
  void finish_attr() {
    if (in_attr) add_attr();
  }
  [[gnu::noinline]] void add_attr() {
    in_attr = false;
    if (end_tag) return;
    std::string_view n = attr_name.finish(arena);
    if (is_new_attr(n)) attrs.push_back({n, attr_value.finish(arena)});
  }
  // Whether no attribute of the tag so far is named n (the first one wins).
  bool is_new_attr(std::string_view n) {
    // A set only once the list is long enough for a linear search to cost.
    constexpr std::size_t kLinear = 8;
    if (attrs.size() < kLinear) {
      for (const TokenAttribute& a : attrs)
        if (a.name == n) return false;
      return true;
    }
    if (attr_names.empty())
      for (const TokenAttribute& a : attrs) attr_names.insert(a.name);
    return attr_names.insert(n).second;
  }
  void emit_tag() {
    finish_attr();
    flush_run();
    std::string_view n = name.finish(arena);
    queue_tag(n, tag_from_name(n), end_tag, self_closing);
  }
  // The run is flushed already.
  void queue_tag(std::string_view n, Tag tag, bool is_end, bool closing) {
    Token& t = push(is_end ? TokenType::EndTag : TokenType::StartTag);
    t.data = n;
    t.tag = tag;
    if (!is_end) {
      t.attrs = attrs;
      t.self_closing = closing;
      last_start_tag = n;
    }
    state = S::Data;
  }
  void start_comment() { comment.clear(); }
  void emit_comment() {
    flush_run();
    push(TokenType::Comment).data = comment.finish(arena);
  }
  void doctype_eof() {
    force_quirks = true;
    emit_doctype();
    emit_eof();
  }
  void start_doctype() {
    name.clear();
    public_id.clear();
    system_id.clear();
    force_quirks = has_name = has_public = has_system = false;
  }
  void emit_doctype() {
    flush_run();
    Token& t = push(TokenType::Doctype);
    t.data = name.finish(arena);
    t.force_quirks = force_quirks;
    t.has_name = has_name;
    t.has_public_id = has_public;
    t.has_system_id = has_system;
    t.public_id = public_id.finish(arena);
    t.system_id = system_id.finish(arena);
  }

  // --- character references ----------------------------------------------
  // p is just after '&'. Appends the reference's text (decoded or, when it
  // is none, as written) to out and consumes it.
  void char_ref(Text& out, bool attribute) {
    const char* amp = p - 1;
    if (p < end && *p == '#') {
      const char* q = p + 1;
      bool hex = q < end && (*q == 'x' || *q == 'X');
      if (hex) ++q;
      const char* digits = q;
      std::uint32_t n = 0;
      for (; q < end; ++q) {
        unsigned char c = static_cast<unsigned char>(*q);
        unsigned d;
        if (c >= '0' && c <= '9') {
          d = c - '0';
        } else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
          d = (c | 0x20) - 'a' + 10;
        } else {
          break;
        }
        // Saturate: anything past U+10FFFF gives U+FFFD anyway.
        n = n > 0x10FFFF ? n : n * (hex ? 16 : 10) + d;
      }
      if (q == digits) {
        out.add_input(amp, static_cast<std::size_t>(q - amp));
        p = q;
        return;
      }
      if (q < end && *q == ';') ++q;
      out.add_code_point(numeric_ref_code_point(n));
      p = q;
      return;
    }
    std::string_view value;
    std::size_t n = match_named_ref(p, end, value);
    if (n == 0) {
      out.add_input(amp, 1);
      return;
    }
    if (attribute && p[n - 1] != ';' && p + n < end &&
        (p[n] == '=' || is_alnum(static_cast<unsigned char>(p[n])))) {
      out.add_input(amp, n + 1);
    } else {
      out.add(value);
    }
    p += n;
  }

  // --- appropriate end tags ----------------------------------------------
  // At "</" in RCDATA, RAWTEXT or script data: when the letters after it
  // spell the last start tag and white space, '/' or '>' follows, starts
  // that end tag and returns true (the run before it is flushed first).
  bool appropriate_end_tag() {
    const char* q = p + 2;
    while (q < end && is_alpha(static_cast<unsigned char>(*q))) ++q;
    if (q >= end || last_start_tag.empty() ||
        static_cast<std::size_t>(q - p - 2) != last_start_tag.size())
      return false;
    unsigned char t = static_cast<unsigned char>(*q);
    if (!is_space(t) && t != '/' && t != '>') return false;
    if (!starts_with_nocase(p + 2, q, last_start_tag)) return false;
    flush_run();
    start_tag(true);
    for (const char* r = p + 2; r < q; ++r) {
      if (is_upper(static_cast<unsigned char>(*r))) {
        name.add(static_cast<char>(*r | 0x20));
      } else {
        name.add_input(r, 1);
      }
    }
    p = q;
    state = S::TagName;
    return true;
  }

  // --- double escapes in script data ---------------------------------------
  // At the letters after "<" or "</" in (double) escaped script data: emits
  // them and the white space, '/' or '>' after them; returns whether they
  // spell "script" followed by one of those.
  bool script_word() {
    const char* q = p;
    while (q < end && is_alpha(static_cast<unsigned char>(*q))) ++q;
    bool word = starts_with_nocase(p, q, "script") && q - p == 6 && q < end &&
                (is_space(static_cast<unsigned char>(*q)) || *q == '/' || *q == '>');
    run.add_input(p, static_cast<std::size_t>(q - p));
    p = q;
    if (word) take(run);
    return word;
  }

  // The tag name state, until it is left.
  [[gnu::noinline]] void tag_name() {
    for (;;) {
      const char* q = skip_until(p, end, kTagNameStop);
      name.add_input(p, static_cast<std::size_t>(q - p));
      p = q;
      int c = cur();
      if (c == -1) {
        emit_eof();
        return;
      }
      if (is_space(static_cast<unsigned char>(c))) {
        consume();
        attributes();
        return;
      }
      if (c == '/') {
        ++p;
        state = S::SelfClosingStartTag;
        return;
      }
      if (c == '>') {
        ++p;
        emit_tag();
        return;
      }
      if (c == 0) {
        replace_nul(name);
      } else {
        take_lower(name);
      }
    }
  }

  // From the before attribute name state: the common forms (name, name="v",
  // name='v', separated by spaces, ended by '>') without a round through
  // the state dispatch. At anything else it stops and sets the state the
  // tokenizer is in at that character.
  void attributes() {
    state = S::BeforeAttributeName;
    for (;;) {
      while (p < end && (*p == ' ' || *p == '\n' || *p == '\t')) ++p;
      if (p >= end || *p == '/' || *p == '=' || is_space(static_cast<unsigned char>(*p))) return;
      if (*p == '>') {
        ++p;
        emit_tag();
        return;
      }
      start_attr();
      state = S::AttributeName;
      const char* q = skip_until(p, end, kAttrNameStop);
      attr_name.add_input(p, static_cast<std::size_t>(q - p));
      p = q;
      if (p >= end || *p != '=') return;
      ++p;
      state = S::BeforeAttributeValue;
      if (p >= end || (*p != '"' && *p != '\'')) return;
      char quote = *p++;
      state = quote == '"' ? S::AttributeValueDoubleQuoted : S::AttributeValueSingleQuoted;
      scan(attr_value, quote, '&', '\r', '\0');
      if (p >= end || *p != quote) return;
      ++p;
      state = S::AfterAttributeValueQuoted;
      if (p < end && *p == '>') {
        ++p;
        emit_tag();
        return;
      }
      if (p >= end || (*p != ' ' && *p != '\n' && *p != '\t')) return;
      state = S::BeforeAttributeName;
    }
  }

  // The common shapes of a tag whose name starts at n with a lower case
  // letter, after "<" or "</": for a start tag attributes with a quoted
  // value or none, apart by white space, then ">" or "/>". Puts the tag
  // into slot and its attributes from out on, moving out past them, and
  // returns where the tag ends; at anything else, at more than kFastAttrs
  // attributes, or near the end of the input, returns nullptr having
  // changed nothing but what is in slot and past out.
  [[gnu::always_inline]] static const char* fast_tag(const char* n, bool is_end, const char* limit,
                                                     Token& slot, TokenAttribute*& out) {
    const char* q = skip_in_blocks(n, limit, kTagNameStop);
    if (q == nullptr) return nullptr;
    auto c = static_cast<unsigned char>(*q);
    if (kTagNameStop.table[c] != kEnds) return nullptr;
    // The name goes into the slot at once, so that the attributes' loop
    // keeps less at hand. Its block holds 16 bytes from n.
    auto length = static_cast<std::size_t>(q - n);
    slot.type = is_end ? TokenType::EndTag : TokenType::StartTag;
    slot.tag = length <= 8 ? tag_from_word(n, length) : tag_from_name({n, length});
    slot.data = std::string_view(n, length);
    bool closing = false;
    TokenAttribute* const first = out;
    TokenAttribute* next = first;
    if (is_end) {
      if (c != '>') return nullptr;
      ++q;
    } else {
      // q and the byte after it can be read at the top: q is before limit,
      // or a block's stop, or just after one (a value's closing quote).
      for (;;) {
        if (c <= ' ') {
          // Mostly one space; past it only q itself can be read for sure.
          if (c == ' ' && static_cast<unsigned char>(q[1]) > ' ') {
            c = static_cast<unsigned char>(*++q);
          } else if (is_space(c)) {
            do ++q;
            while (q < limit && is_space(static_cast<unsigned char>(*q)));
            if (q >= limit) return nullptr;
            c = static_cast<unsigned char>(*q);
          }
        }
        if (c == '>') {
          ++q;
          break;
        }
        if (c == '/') {
          if (q >= limit || q[1] != '>') return nullptr;
          q += 2;
          closing = true;
          break;
        }
        if (next == first + kFastAttrs || q >= limit) return nullptr;
        const char* a = q;
        std::string_view attr;
        std::string_view value;
        // A double-quoted value starts at v.
        const char* v = nullptr;
        // The commonest names, with "=" and the quote after them, are known
        // by a word read in place (the block at a holds it).
        std::uint64_t w = detail::load_le64(a);
        if ((w & kClassWord.mask) == kClassWord.word) {
          attr = std::string_view(a, 5);
          v = a + 7;
        } else if ((w & kHrefWord.mask) == kHrefWord.word) {
          attr = std::string_view(a, 4);
          v = a + 6;
        } else {
          q = skip_in_blocks(a, limit, kAttrNameStop);
          if (q == nullptr) return nullptr;
          c = static_cast<unsigned char>(*q);
          // An empty name: "=", NUL or an upper case letter starts it.
          if (q == a || kAttrNameStop.table[c] != kEnds) return nullptr;
          attr = std::string_view(a, static_cast<std::size_t>(q - a));
          if (c == '=') {
            if (q[1] == '"') {
              v = q + 2;
            } else if (q[1] == '\'') {
              const char* s = q + 2;
              q = find_any_in_blocks(s, limit, '\'', '&', '\r', '\0');
              if (q == nullptr || *q != '\'') return nullptr;
              value = std::string_view(s, static_cast<std::size_t>(q - s));
              c = static_cast<unsigned char>(*++q);
            } else {
              return nullptr;
            }
          }
        }
        if (v != nullptr) {
          q = find_value_end_in_blocks(v, limit);
          if (q == nullptr || *q != '"') return nullptr;
          value = std::string_view(v, static_cast<std::size_t>(q - v));
          c = static_cast<unsigned char>(*++q);
        }
        bool is_new = true;
        for (const TokenAttribute* e = first; e != next; ++e) is_new &= e->name != attr;
        if (is_new) *next++ = {attr, value};
      }
    }
    slot.attrs = std::span<const TokenAttribute>(first, next);
    out = next;
    slot.self_closing = closing;
    return q;
  }

  // At "<" and a letter, or "</" and a letter, with the run flushed: the
  // tag. It is queued at once when nothing in it needs the states' care;
  // at the first thing that does (an upper case letter or NUL in a name, a
  // CR, NUL or character reference in a value, "=" or "/" out of place,
  // the end of the input) the states take over where they would be there,
  // the attributes read so far kept, and read at most that attribute again.
  [[gnu::always_inline]] void open_tag() {
    const char* q = p + 1;
    bool is_end = *q == '/';
    q += is_end;
    const char* n = q;
    q = skip_until(q, end, kTagNameStop);
    if (!ends_plainly(q, end, kTagNameStop)) {
      start_tag(is_end);
      name.add_input(n, static_cast<std::size_t>(q - n));
      p = q;
      state = S::TagName;
      tag_name();
      return;
    }
    std::string_view tag(n, static_cast<std::size_t>(q - n));
    if (!is_end) clear_attrs();  // an end tag keeps none
    bool closing = false;
    for (;;) {
      while (q < end && is_space(static_cast<unsigned char>(*q))) ++q;
      const char* a = q;
      if (q == end) return hand_over(tag, is_end, a);
      if (*q == '>') {
        ++q;
        break;
      }
      if (*q == '/') {
        if (q + 1 == end || q[1] != '>') return hand_over(tag, is_end, a);
        q += 2;
        closing = true;
        break;
      }
      q = skip_until(q, end, kAttrNameStop);
      // An empty name: "=", NUL or an upper case letter starts it.
      if (q == a || !ends_plainly(q, end, kAttrNameStop)) return hand_over(tag, is_end, a);
      std::string_view attr(a, static_cast<std::size_t>(q - a));
      std::string_view value;
      const char* r = q;
      while (r < end && is_space(static_cast<unsigned char>(*r))) ++r;
      if (r < end && *r == '=') {
        ++r;
        while (r < end && is_space(static_cast<unsigned char>(*r))) ++r;
        if (r == end) return hand_over(tag, is_end, a);
        if (*r == '"' || *r == '\'') {
          char quote = *r++;
          const char* v = find_any(r, end, quote, '&', '\r', '\0');
          if (v == end || *v != quote) return hand_over(tag, is_end, a);
          value = std::string_view(r, static_cast<std::size_t>(v - r));
          q = v + 1;
        } else {
          const char* v = skip_until(r, end, kUnquotedStop);
          if (!ends_plainly(v, end, kUnquotedStop)) return hand_over(tag, is_end, a);
          value = std::string_view(r, static_cast<std::size_t>(v - r));
          q = v;
        }
      } else {
        q = r;
      }
      if (!is_end && is_new_attr(attr)) attrs.push_back({attr, value});
    }
    p = q;
    // Most names fit in one word, read here in place.
    Tag id = tag.size() <= 8 && end - n >= 8 ? tag_from_word(n, tag.size()) : tag_from_name(tag);
    queue_tag(tag, id, is_end, closing);
  }
  // The states go on from the attribute at a, or what stands there instead:
  // in every place open_tag() hands over from, before attribute name is
  // what they would be in.
  [[gnu::noinline]] void hand_over(std::string_view tag, bool is_end, const char* a) {
    end_tag = is_end;
    self_closing = false;
    name.clear();
    name.add_input(tag.data(), tag.size());
    in_attr = false;
    p = a;
    state = S::BeforeAttributeName;
  }

  // The data state's common case, without the state dispatch: text up to a
  // tag, and on over more text and tags of the shapes fast_tag() takes while
  // the queue has room. Returns the first token queued, or nullptr when the
  // states must go on (the text read so far is in run then).
  [[gnu::noinline]] const Token* quick_data() {
    queued = handed = 0;
    const char* const e = end;
    const char* const limit = block_limit;
    const char* text = p;
    const char* q = text_end(text, e);
    if (!run.empty() || !at_tag_open(q, e)) {
      run.add_input(text, static_cast<std::size_t>(q - text));
      p = q;
      if (!at_tag_open(q, e)) return nullptr;
      flush_run();
      text = q;
    }
    Token* t = queue.data() + queued;
    // Room for text and a tag.
    Token* const last_slot = queue.data() + kQueue - 2;
    TokenAttribute* attrs_out = fast_attrs.data();
    for (;;) {
      // A name that starts with a lower case letter opens a tag; any other
      // letter does too, but leaves the tag to the states.
      bool is_end = q[1] == '/';
      const char* n = q + 1 + is_end;
      auto first = static_cast<unsigned char>(*n);
      bool lower = static_cast<unsigned char>(first - 'a') < 26;
      // No tag opens here: the text before it goes to the states, in one
      // run with what follows.
      if (!lower && !is_alpha(first)) break;
      // Text before a tag with nothing pending goes out as it is, past run
      // (a character token carries its type and text only).
      if (q != text) {
        t->type = TokenType::Character;
        t->data = std::string_view(text, static_cast<std::size_t>(q - text));
        ++t;
      }
      const char* r = nullptr;
      if (lower) r = fast_tag(n, is_end, limit, *t, attrs_out);
      if (r == nullptr) {
        if (t == queue.data()) {
          p = q;
          open_tag();
          read_ahead = false;
          return queued != 0 ? &queue[handed++] : nullptr;
        }
        text = q;
        break;
      }
      Tag tag = t->tag;
      ++t;
      text = r;
      if ((!is_end && kReadAheadEnds[static_cast<std::size_t>(tag)]) || t > last_slot || r >= limit)
        break;
      // Text in blocks too; its end, if a "<", can be read with the two
      // bytes after it.
      q = *r == '<' ? r : find_text_end_in_blocks(r, limit);
      if (q == nullptr || *q != '<') break;
    }
    // The next call reads on from the end of the last token queued.
    p = text;
    queued = static_cast<std::size_t>(t - queue.data());
    last_start_before = last_start_tag;
    for (const Token* u = t; u-- != queue.data();) {
      if (u->type == TokenType::StartTag) {
        last_start_tag = u->data;
        break;
      }
    }
    read_ahead = true;
    handed = 1;
    return &queue[0];
  }

  // The tree builder sets a state right after the tag it takes it from:
  // the tokens read ahead after that one are dropped, to be read again in
  // the new state. Read ahead, they are views of the input: the first
  // dropped starts at its text, or at the "<" or "</" before its name.
  void rewind() {
    if (!read_ahead) return;
    const Token& next = queue[handed];
    p = next.data.data();
    if (next.type != TokenType::Character) p -= next.type == TokenType::EndTag ? 2 : 1;
    queued = handed;
    last_start_tag = last_start_before;
    for (std::size_t i = handed; i-- > 0;) {
      if (queue[i].type == TokenType::StartTag) {
        last_start_tag = queue[i].data;
        break;
      }
    }
  }

  const Token& refill();
};

Tokenizer::Tokenizer(std::string_view input, Arena& arena) : impl_(new Impl(input, arena)) {}
Tokenizer::~Tokenizer() { delete impl_; }

void Tokenizer::set_state(State state) {
  rewind();
  switch (state) {
    case State::Data:
      impl_->state = S::Data;
      break;
    case State::RcData:
      impl_->state = S::RcData;
      break;
    case State::RawText:
      impl_->state = S::RawText;
      break;
    case State::ScriptData:
      impl_->state = S::ScriptData;
      break;
    case State::PlainText:
      impl_->state = S::PlainText;
      break;
    case State::CDataSection:
      impl_->state = S::CDataSection;
      break;
  }
}

void Tokenizer::set_last_start_tag(std::string_view name) {
  rewind();
  impl_->last_start_storage.assign(name);
  impl_->last_start_tag = impl_->last_start_storage;
}
void Tokenizer::set_cdata_allowed(CDataAllowed allowed, const void* context) {
  impl_->cdata_allowed = allowed;
  impl_->cdata_context = context;
}

const Token& Tokenizer::next_queued() {
  Impl& t = *impl_;
  const Token* token = t.state == S::Data ? t.quick_data() : nullptr;
  if (token == nullptr) token = &t.refill();
  cursor_ = t.queue.data() + t.handed;
  queue_end_ = t.queue.data() + t.queued;
  return *token;
}

void Tokenizer::rewind() {
  if (cursor_ == queue_end_) return;
  impl_->handed = static_cast<std::size_t>(cursor_ - impl_->queue.data());
  impl_->rewind();
  queue_end_ = cursor_;
}

// Empties the queue, runs the states until a token is queued and hands out
// the first; one call below next(), which answers from the queue itself.
// Each case looks at the current character and either consumes it or
// leaves it to the next state ("reconsume"); the end of the input is
// cur() == -1.
const Token& Tokenizer::Impl::refill() {
  queued = handed = 0;
  read_ahead = false;
  if (done) push(TokenType::EndOfFile);
  while (queued == 0) {
    int c = cur();
    switch (state) {
      case S::Data: {
        scan(run, '<', '&', '\r', '\0');
        if (p == end) {
          emit_eof();
        } else if (*p == '<') {
          unsigned char n = p + 1 < end ? static_cast<unsigned char>(p[1]) : 0;
          if (is_alpha(n) ||
              (n == '/' && p + 2 < end && is_alpha(static_cast<unsigned char>(p[2])))) {
            // The tag open (and end tag open) states, taken at once.
            flush_run();
            open_tag();
          } else if (n == '/' || n == '!' || n == '?' || p + 1 == end) {
            // Hand out the text first, so that the tree builder answers
            // the CDATA question of "<![" with that text inserted.
            if (n == '!' && !run.empty()) {
              flush_run();
              break;
            }
            ++p;
            state = S::TagOpen;
          } else {
            run.add_input(p++, 1);
          }
        } else if (*p == '&') {
          ++p;
          char_ref(run, false);
        } else if (*p == '\r') {
          take(run);
        } else {
          flush_run();
          push(TokenType::Character).data = std::string_view(p++, 1);
        }
        break;
      }
      case S::RcData:
      case S::RawText: {
        bool refs = state == S::RcData;
        scan(run, '<', refs ? '&' : '<', '\r', '\0');
        if (p == end) {
          emit_eof();
        } else if (*p == '<') {
          if (p + 1 < end && p[1] == '/' && appropriate_end_tag()) break;
          run.add_input(p++, 1);
        } else if (*p == '&') {
          ++p;
          char_ref(run, false);
        } else if (*p == '\r') {
          take(run);
        } else {
          replace_nul(run);
        }
        break;
      }
      case S::PlainText: {
        scan(run, '\r', '\0', '\0', '\0');
        if (p == end) {
          emit_eof();
        } else if (*p == '\r') {
          take(run);
        } else {
          replace_nul(run);
        }
        break;
      }
      case S::ScriptData: {
        scan(run, '<', '\r', '\0', '\0');
        if (p == end) {
          emit_eof();
        } else if (*p == '<') {
          if (p + 1 < end && p[1] == '/' && appropriate_end_tag()) break;
          run.add_input(p++, 1);
          state = S::ScriptDataLessThan;
        } else if (*p == '\r') {
          take(run);
        } else {
          replace_nul(run);
        }
        break;
      }
      case S::ScriptDataLessThan:
        if (c == '!') {
          take(run);
          state = S::ScriptDataEscapeStart;
        } else {
          state = S::ScriptData;
        }
        break;
      case S::ScriptDataEscapeStart:
      case S::ScriptDataEscapeStartDash:
        if (c == '-') {
          take(run);
          state = state == S::ScriptDataEscapeStart ? S::ScriptDataEscapeStartDash
                                                    : S::ScriptDataEscapedDashDash;
        } else {
          state = S::ScriptData;
        }
        break;
      case S::ScriptDataEscaped:
      case S::ScriptDataDoubleEscaped: {
        bool dbl = state == S::ScriptDataDoubleEscaped;
        scan(run, '-', '<', '\r', '\0');
        c = cur();
        if (c == -1) {
          emit_eof();
        } else if (c == '-') {
          take(run);
          state = dbl ? S::ScriptDataDoubleEscapedDash : S::ScriptDataEscapedDash;
        } else if (c == '<') {
          if (dbl) take(run);
          state = dbl ? S::ScriptDataDoubleEscapedLessThan : S::ScriptDataEscapedLessThan;
        } else if (c == 0) {
          replace_nul(run);
        } else {
          take(run);
        }
        break;
      }
      case S::ScriptDataEscapedDash:
      case S::ScriptDataEscapedDashDash:
      case S::ScriptDataDoubleEscapedDash:
      case S::ScriptDataDoubleEscapedDashDash: {
        bool dbl =
            state == S::ScriptDataDoubleEscapedDash || state == S::ScriptDataDoubleEscapedDashDash;
        bool dashes =
            state == S::ScriptDataEscapedDashDash || state == S::ScriptDataDoubleEscapedDashDash;
        if (c == -1) {
          emit_eof();
        } else if (c == '-') {
          take(run);
          state = dbl ? S::ScriptDataDoubleEscapedDashDash : S::ScriptDataEscapedDashDash;
        } else if (c == '<') {
          if (dbl) take(run);
          state = dbl ? S::ScriptDataDoubleEscapedLessThan : S::ScriptDataEscapedLessThan;
        } else if (c == '>' && dashes) {
          take(run);
          state = S::ScriptData;
        } else {
          if (c == 0) {
            replace_nul(run);
          } else {
            take(run);
          }
          state = dbl ? S::ScriptDataDoubleEscaped : S::ScriptDataEscaped;
        }
        break;
      }
      case S::ScriptDataEscapedLessThan:
        // p is at the '<'.
        if (p + 1 < end && p[1] == '/') {
          if (appropriate_end_tag()) break;
          run.add_input(p++, 1);
          state = S::ScriptDataEscaped;
        } else {
          run.add_input(p++, 1);
          state = p < end && is_alpha(static_cast<unsigned char>(*p)) && script_word()
                      ? S::ScriptDataDoubleEscaped
                      : S::ScriptDataEscaped;
        }
        break;
      case S::ScriptDataDoubleEscapedLessThan:
        if (c == '/') {
          take(run);
          if (cur() != -1 && is_alpha(static_cast<unsigned char>(*p)) && script_word()) {
            state = S::ScriptDataEscaped;
            break;
          }
        }
        state = S::ScriptDataDoubleEscaped;
        break;
      case S::CDataSection: {
        scan(run, ']', '\r', '\0', '\0');
        if (p == end) {
          emit_eof();
        } else if (*p == ']') {
          ++p;
          state = S::CDataSectionBracket;
        } else if (*p == '\r') {
          take(run);
        } else {
          flush_run();
          push(TokenType::Character).data = std::string_view(p++, 1);
        }
        break;
      }
      case S::CDataSectionBracket:
        if (c == ']') {
          ++p;
          state = S::CDataSectionEnd;
        } else {
          run.add_input(p - 1, 1);
          state = S::CDataSection;
        }
        break;
      case S::CDataSectionEnd:
        if (c == ']') {
          run.add_input(p - 2, 1);
          ++p;
        } else if (c == '>') {
          ++p;
          state = S::Data;
        } else {
          run.add_input(p - 2, 2);
          state = S::CDataSection;
        }
        break;

      // --- tags ----------------------------------------------------------
      case S::TagOpen:
        if (c == '!') {
          ++p;
          state = S::MarkupDeclarationOpen;
        } else if (c == '/') {
          ++p;
          state = S::EndTagOpen;
        } else if (c != -1 && is_alpha(static_cast<unsigned char>(c))) {
          start_tag(false);
          state = S::TagName;
        } else if (c == '?') {
          start_comment();
          state = S::BogusComment;
        } else {
          run.add_input(p - 1, 1);
          state = S::Data;
        }
        break;
      case S::EndTagOpen:
        if (c != -1 && is_alpha(static_cast<unsigned char>(c))) {
          start_tag(true);
          state = S::TagName;
        } else if (c == '>') {
          ++p;
          state = S::Data;
        } else if (c == -1) {
          run.add_input(p - 2, 2);
          state = S::Data;
        } else {
          start_comment();
          state = S::BogusComment;
        }
        break;
      case S::TagName:
        tag_name();
        break;
      case S::BeforeAttributeName:
        if (c != -1 && is_space(static_cast<unsigned char>(c))) {
          consume();
        } else if (c == '/' || c == '>' || c == -1) {
          state = S::AfterAttributeName;
        } else {
          start_attr();
          if (c == '=') take(attr_name);
          state = S::AttributeName;
        }
        break;
      case S::AttributeName: {
        const char* q = skip_until(p, end, kAttrNameStop);
        attr_name.add_input(p, static_cast<std::size_t>(q - p));
        p = q;
        c = cur();
        if (c == -1 || c == '/' || c == '>' || is_space(static_cast<unsigned char>(c))) {
          state = S::AfterAttributeName;
        } else if (c == '=') {
          ++p;
          state = S::BeforeAttributeValue;
        } else if (c == 0) {
          replace_nul(attr_name);
        } else {
          take_lower(attr_name);
        }
        break;
      }
      case S::AfterAttributeName:
        if (c == -1) {
          emit_eof();
        } else if (is_space(static_cast<unsigned char>(c))) {
          consume();
        } else if (c == '/') {
          ++p;
          state = S::SelfClosingStartTag;
        } else if (c == '=') {
          ++p;
          state = S::BeforeAttributeValue;
        } else if (c == '>') {
          ++p;
          emit_tag();
        } else {
          start_attr();
          state = S::AttributeName;
        }
        break;
      case S::BeforeAttributeValue:
        if (c != -1 && is_space(static_cast<unsigned char>(c))) {
          consume();
        } else if (c == '"') {
          ++p;
          state = S::AttributeValueDoubleQuoted;
        } else if (c == '\'') {
          ++p;
          state = S::AttributeValueSingleQuoted;
        } else if (c == '>') {
          ++p;
          emit_tag();
        } else {
          state = S::AttributeValueUnquoted;
        }
        break;
      case S::AttributeValueDoubleQuoted:
      case S::AttributeValueSingleQuoted: {
        char quote = state == S::AttributeValueDoubleQuoted ? '"' : '\'';
        scan(attr_value, quote, '&', '\r', '\0');
        if (p == end) {
          emit_eof();
        } else if (*p == quote) {
          ++p;
          state = S::AfterAttributeValueQuoted;
        } else if (*p == '&') {
          ++p;
          char_ref(attr_value, true);
        } else if (*p == '\r') {
          take(attr_value);
        } else {
          replace_nul(attr_value);
        }
        break;
      }
      case S::AttributeValueUnquoted: {
        const char* q = skip_until(p, end, kUnquotedStop);
        attr_value.add_input(p, static_cast<std::size_t>(q - p));
        p = q;
        c = cur();
        if (c == -1) {
          emit_eof();
        } else if (is_space(static_cast<unsigned char>(c))) {
          consume();
          state = S::BeforeAttributeName;
        } else if (c == '&') {
          ++p;
          char_ref(attr_value, true);
        } else if (c == '>') {
          ++p;
          emit_tag();
        } else {
          replace_nul(attr_value);
        }
        break;
      }
      case S::AfterAttributeValueQuoted:
        if (c == -1) {
          emit_eof();
        } else if (is_space(static_cast<unsigned char>(c))) {
          consume();
          state = S::BeforeAttributeName;
        } else if (c == '/') {
          ++p;
          state = S::SelfClosingStartTag;
        } else if (c == '>') {
          ++p;
          emit_tag();
        } else {
          state = S::BeforeAttributeName;
        }
        break;
      case S::SelfClosingStartTag:
        if (c == -1) {
          emit_eof();
        } else if (c == '>') {
          ++p;
          self_closing = true;
          emit_tag();
        } else {
          state = S::BeforeAttributeName;
        }
        break;

      // --- comments --------------------------------------------------------
      case S::BogusComment: {
        scan(comment, '>', '\r', '\0', '\0');
        if (p == end) {
          emit_comment();
          emit_eof();
        } else if (*p == '>') {
          ++p;
          emit_comment();
          state = S::Data;
        } else if (*p == '\r') {
          take(comment);
        } else {
          replace_nul(comment);
        }
        break;
      }
      case S::MarkupDeclarationOpen:
        if (end - p >= 2 && p[0] == '-' && p[1] == '-') {
          p += 2;
          start_comment();
          state = S::CommentStart;
        } else if (starts_with_nocase(p, end, "doctype")) {
          p += 7;
          state = S::Doctype;
        } else if (end - p >= 7 && std::memcmp(p, "[CDATA[", 7) == 0 && cdata_allowed &&
                   cdata_allowed(cdata_context)) {
          p += 7;
          state = S::CDataSection;
        } else {
          start_comment();
          state = S::BogusComment;
        }
        break;
      case S::CommentStart:
        if (c == '-') {
          ++p;
          state = S::CommentStartDash;
        } else if (c == '>') {
          ++p;
          emit_comment();
          state = S::Data;
        } else {
          state = S::Comment;
        }
        break;
      case S::CommentStartDash:
        if (c == '-') {
          ++p;
          state = S::CommentEnd;
        } else if (c == '>') {
          ++p;
          emit_comment();
          state = S::Data;
        } else if (c == -1) {
          emit_comment();
          emit_eof();
        } else {
          comment.add_input(p - 1, 1);
          state = S::Comment;
        }
        break;
      case S::Comment: {
        scan(comment, '<', '-', '\r', '\0');
        if (p == end) {
          emit_comment();
          emit_eof();
        } else if (*p == '<') {
          comment.add_input(p++, 1);
          state = S::CommentLessThan;
        } else if (*p == '-') {
          ++p;
          state = S::CommentEndDash;
        } else if (*p == '\r') {
          take(comment);
        } else {
          replace_nul(comment);
        }
        break;
      }
      case S::CommentLessThan:
        if (c == '!') {
          comment.add_input(p++, 1);
          state = S::CommentLessThanBang;
        } else if (c == '<') {
          comment.add_input(p++, 1);
        } else {
          state = S::Comment;
        }
        break;
      case S::CommentLessThanBang:
        if (c == '-') {
          ++p;
          state = S::CommentLessThanBangDash;
        } else {
          state = S::Comment;
        }
        break;
      case S::CommentLessThanBangDash:
        if (c == '-') {
          ++p;
          state = S::CommentEnd;
        } else {
          state = S::CommentEndDash;
        }
        break;
      case S::CommentEndDash:
        if (c == '-') {
          ++p;
          state = S::CommentEnd;
        } else if (c == -1) {
          emit_comment();
          emit_eof();
        } else {
          comment.add_input(p - 1, 1);
          state = S::Comment;
        }
        break;
      case S::CommentEnd:
        // The two dashes read so far are the two bytes before p.
        if (c == '>') {
          ++p;
          emit_comment();
          state = S::Data;
        } else if (c == '!') {
          ++p;
          state = S::CommentEndBang;
        } else if (c == '-') {
          comment.add_input(p - 2, 1);
          ++p;
        } else if (c == -1) {
          emit_comment();
          emit_eof();
        } else {
          comment.add_input(p - 2, 2);
          state = S::Comment;
        }
        break;
      case S::CommentEndBang:
        if (c == '-') {
          comment.add_input(p - 3, 3);
          ++p;
          state = S::CommentEndDash;
        } else if (c == '>') {
          ++p;
          emit_comment();
          state = S::Data;
        } else if (c == -1) {
          emit_comment();
          emit_eof();
        } else {
          comment.add_input(p - 3, 3);
          state = S::Comment;
        }
        break;

      // --- DOCTYPE ---------------------------------------------------------
      case S::Doctype:
        start_doctype();
        if (c == -1) {
          doctype_eof();
          break;
        }
        if (is_space(static_cast<unsigned char>(c))) consume();
        state = S::BeforeDoctypeName;
        break;
      case S::BeforeDoctypeName:
        if (c == -1) {
          doctype_eof();
        } else if (is_space(static_cast<unsigned char>(c))) {
          consume();
        } else if (c == '>') {
          ++p;
          force_quirks = true;
          emit_doctype();
          state = S::Data;
        } else {
          has_name = true;
          state = S::DoctypeName;
        }
        break;
      case S::DoctypeName:
        if (c == -1) {
          doctype_eof();
        } else if (is_space(static_cast<unsigned char>(c))) {
          consume();
          state = S::AfterDoctypeName;
        } else if (c == '>') {
          ++p;
          emit_doctype();
          state = S::Data;
        } else if (c == 0) {
          replace_nul(name);
        } else {
          take_lower(name);
        }
        break;
      case S::AfterDoctypeName:
        if (c == -1) {
          doctype_eof();
        } else if (is_space(static_cast<unsigned char>(c))) {
          consume();
        } else if (c == '>') {
          ++p;
          emit_doctype();
          state = S::Data;
        } else if (starts_with_nocase(p, end, "public")) {
          p += 6;
          state = S::AfterDoctypePublicKeyword;
        } else if (starts_with_nocase(p, end, "system")) {
          p += 6;
          state = S::AfterDoctypeSystemKeyword;
        } else {
          force_quirks = true;
          state = S::BogusDoctype;
        }
        break;
      case S::AfterDoctypePublicKeyword:
      case S::BeforeDoctypePublicIdentifier:
      case S::AfterDoctypeSystemKeyword:
      case S::BeforeDoctypeSystemIdentifier: {
        bool system =
            state == S::AfterDoctypeSystemKeyword || state == S::BeforeDoctypeSystemIdentifier;
        bool keyword =
            state == S::AfterDoctypePublicKeyword || state == S::AfterDoctypeSystemKeyword;
        if (c == -1) {
          doctype_eof();
        } else if (is_space(static_cast<unsigned char>(c))) {
          consume();
          if (keyword)
            state = system ? S::BeforeDoctypeSystemIdentifier : S::BeforeDoctypePublicIdentifier;
        } else if (c == '"' || c == '\'') {
          ++p;
          (system ? has_system : has_public) = true;
          if (system) {
            state = c == '"' ? S::DoctypeSystemIdentifierDoubleQuoted
                             : S::DoctypeSystemIdentifierSingleQuoted;
          } else {
            state = c == '"' ? S::DoctypePublicIdentifierDoubleQuoted
                             : S::DoctypePublicIdentifierSingleQuoted;
          }
        } else if (c == '>') {
          ++p;
          force_quirks = true;
          emit_doctype();
          state = S::Data;
        } else {
          force_quirks = true;
          state = S::BogusDoctype;
        }
        break;
      }
      case S::DoctypePublicIdentifierDoubleQuoted:
      case S::DoctypePublicIdentifierSingleQuoted:
      case S::DoctypeSystemIdentifierDoubleQuoted:
      case S::DoctypeSystemIdentifierSingleQuoted: {
        bool system = state == S::DoctypeSystemIdentifierDoubleQuoted ||
                      state == S::DoctypeSystemIdentifierSingleQuoted;
        char quote = state == S::DoctypePublicIdentifierDoubleQuoted ||
                             state == S::DoctypeSystemIdentifierDoubleQuoted
                         ? '"'
                         : '\'';
        Text& id = system ? system_id : public_id;
        scan(id, quote, '>', '\r', '\0');
        if (p == end) {
          doctype_eof();
        } else if (*p == quote) {
          ++p;
          state = system ? S::AfterDoctypeSystemIdentifier : S::AfterDoctypePublicIdentifier;
        } else if (*p == '>') {
          ++p;
          force_quirks = true;
          emit_doctype();
          state = S::Data;
        } else if (*p == '\r') {
          take(id);
        } else {
          replace_nul(id);
        }
        break;
      }
      case S::AfterDoctypePublicIdentifier:
      case S::BetweenDoctypePublicAndSystemIdentifiers:
        if (c == -1) {
          doctype_eof();
        } else if (is_space(static_cast<unsigned char>(c))) {
          consume();
          state = S::BetweenDoctypePublicAndSystemIdentifiers;
        } else if (c == '>') {
          ++p;
          emit_doctype();
          state = S::Data;
        } else if (c == '"' || c == '\'') {
          ++p;
          has_system = true;
          state = c == '"' ? S::DoctypeSystemIdentifierDoubleQuoted
                           : S::DoctypeSystemIdentifierSingleQuoted;
        } else {
          force_quirks = true;
          state = S::BogusDoctype;
        }
        break;
      case S::AfterDoctypeSystemIdentifier:
        if (c == -1) {
          doctype_eof();
        } else if (is_space(static_cast<unsigned char>(c))) {
          consume();
        } else if (c == '>') {
          ++p;
          emit_doctype();
          state = S::Data;
        } else {
          state = S::BogusDoctype;
        }
        break;
      case S::BogusDoctype: {
        const char* q = find_any(p, end, '>', '>', '>', '>');
        if (q == end) {
          p = end;
          emit_doctype();
          emit_eof();
        } else {
          p = q + 1;
          emit_doctype();
          state = S::Data;
        }
        break;
      }
    }
  }
  return queue[handed++];
}

}  // namespace morvane::html

// Morvane: converts HTML to Markdown.
//
//   #include <morvane.h>      // include path from pkg-config or Morvane::morvane
//
//   morvane::Morvane converter;                       // base URL ""
//   std::string md = converter.main("", "<p>Hello <em>big</em> world</p>");
//   // md == "Hello _big_ world\n"
//
//   morvane::Options opts;                            // the same, with names
//   opts.body_width = 72;
//   opts.google_doc = true;
//   std::string wrapped = morvane::convert("<p>...</p>", opts);
//
// Output: "#" headings, paragraphs separated by blank lines, "__BR__" plus a
// line feed for hard breaks (markdownify() in the program turns it into two
// spaces), "* * *" rules, "> " quotes, four-space preformatted blocks, "*" or
// "-" bullets and "N. " numbers indented four spaces per level, ": "
// definitions, "_"/"**" emphasis ("*"/"__" with asterisk emphasis), backquoted
// code, strike-through written back as its HTML tags, reference links
// "[text][n]" and images "![alt][n]" with a numbered list at the end (or
// inline "[text](url)"), footnotes "[^label]" and "[^label]: ", abbreviation
// lines "  *[abbr]: title", pipe tables. Markdown characters in the text are
// escaped.
//
// Guarantees: any input converts (invalid UTF-8 becomes U+FFFD); no
// exception escapes main(), handle() or feed() short of memory exhaustion;
// time and memory are linear in the size of the input and of the output
// (which grows with the square of the depth only for lists and quotes
// nested thousands deep, four spaces or one ">" per level); deep nesting
// never overflows the stack. A converter serves one conversion: it is not reset between calls,
// so create one per document. Not thread-safe; distinct instances may run
// on distinct threads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "piece_list.h"
#include "text_ops.h"

namespace morvane {

namespace html {
class Document;
struct Attribute;
}  // namespace html
class AttrView;
// The names the dispatcher acts on (morvane.cpp).
enum class Tag : unsigned char;

// The parameters of Morvane::main, by name. Defaults are main's defaults.
struct Options {
  std::string baseurl;               // reference targets resolve against it; "" for none
  bool ignore_emphasis = false;      // write no emphasis or strong marks
  bool ignore_links = false;         // write links as their plain text
  bool ignore_images = false;        // drop images
  bool google_doc = false;           // formatting from CSS classes and inline styles
  bool dash_unordered_list = false;  // bullet "-" instead of "*"
  bool asterisk_emphasis = false;    // "*" emphasis, "__" strong instead of "_", "**"
  std::int64_t body_width = 0;       // wrap lines at this many characters; 0: no wrapping
  std::int64_t list_indent = 36;     // Google Docs mode: points of margin per list level
  bool hide_strikethrough = false;   // Google Docs mode: drop struck-through text
  bool escape_all = false;           // escape every Markdown character of the text
  // Converter fields set before main runs.
  bool inline_links = false;          // "[text](url)" instead of numbered references
  bool links_each_paragraph = false;  // write pending references at every paragraph break
  bool skip_internal_links = false;   // write links to "#..." as plain text
};

// One conversion with a fresh converter: the result of main().
std::string convert(std::string_view html, const Options& options = {});
// The same for a text the caller hands over: where the conversion must
// change the input (curly quotes), it changes this text instead of a copy.
std::string convert_owned(std::string&& html, const Options& options = {});

using StyleMap = std::map<std::string, std::string>;
using StyleSheet = std::unordered_map<std::string, StyleMap>;

class Morvane {
 public:
  // Defaults of the lower-case fields of the same names (IGNORE_ANCHORS is
  // the default of ignore_links).
  static constexpr bool UNICODE_SNOB = true;
  static constexpr bool ESCAPE_SNOB = false;
  static constexpr bool LINKS_EACH_PARAGRAPH = false;
  static constexpr std::int64_t BODY_WIDTH = 0;
  static constexpr bool SKIP_INTERNAL_LINKS = false;
  static constexpr bool INLINE_LINKS = false;
  static constexpr std::int64_t GOOGLE_LIST_INDENT = 36;
  static constexpr bool IGNORE_ANCHORS = false;
  static constexpr bool IGNORE_IMAGES = false;
  static constexpr bool IGNORE_EMPHASIS = false;

  struct ListEntry {
    std::string name;  // "ul" or "ol"
    std::int64_t num;  // number of the last item written
  };
  struct TagRecord {
    std::string tag;  // element name
    AttrMap attrs;    // its attributes, for its end call
    // its computed style, shared with the children that set none
    std::shared_ptr<const StyleMap> style;
  };

  explicit Morvane(std::string baseurl = "");
  ~Morvane();
  Morvane(const Morvane&) = delete;
  Morvane& operator=(const Morvane&) = delete;

  // Applies the options (every one of them: creation leaves google_doc and
  // hide_strikethrough true, main sets both), converts data and returns the
  // Markdown after the wrapping, bracket and heading passes. The programs'
  // three clean-ups (markdownify.h) come on top of this.
  std::string main(std::string_view baseurl = "", std::string_view data = "",
                   bool ignoreEmphasis = false, bool ignoreLinks = false, bool ignoreImages = false,
                   bool googleDoc = false, bool dashUnorderedList = false,
                   bool asteriskEmphasis = false, std::int64_t bodyWidth = 0,
                   std::int64_t listIndent = 36, bool hideStrikethrough = false,
                   bool escapeAll = false);
  // feed(data), feed(""), close(), then optwrap.
  std::string handle(std::string_view data);
  void feed(std::string_view data);

  // ---- fields, in declaration order; public, as the converter's state is
  // its interface for callers that steer a conversion.
  // HTML 4 entity name → code point; only "nbsp" is read, in close()
  std::unordered_map<std::string, std::int64_t> name2codepoint;
  // close() writes U+00A0 for a no-break space, else a plain space
  bool unicode_snob = true;
  // escape every Markdown character of the text (Options::escape_all)
  bool escape_snob = false;
  // write pending references at every paragraph break
  bool links_each_paragraph = false;
  // wrapping width in characters; 0 wraps nothing
  std::int64_t body_width = 0;
  // links to "#..." are plain text
  bool skip_internal_links = false;
  // write "[text](url)" instead of numbered references
  bool inline_links = false;
  // Google Docs mode: points of margin-left per list level
  std::int64_t google_list_indent = 36;
  // links are written as their plain text
  bool ignore_links = false;
  // images are dropped
  bool ignore_images = false;
  // no emphasis or strong marks
  bool ignore_emphasis = false;
  // Google Docs mode: struck-through text is dropped; main() sets it
  bool hide_strikethrough = true;
  // Google Docs mode: formatting from CSS; main() sets it
  bool google_doc = true;
  // bullet of unordered list items
  std::string ul_item_mark = "*";
  // mark written around emphasis
  std::string emphasis_mark = "_";
  // mark written around strong emphasis
  std::string strong_mark = "**";
  // The pieces written so far, in one buffer (piece_list.h).
  PieceList outtextlist;
  // while true the writer discards what it is given (head, script, hidden text)
  bool quiet = false;
  // break pending before the next output: 0 none, 1 line, 2 paragraph
  std::int64_t p_p = 0;
  // number of writes that reached the end of o()
  std::int64_t outcount = 0;
  // the next write begins a block: a pending break and space are dropped once
  bool start = true;
  // one space is pending before the next output
  bool space = false;
  // links waiting for the reference list: attributes plus "count" and "outcount"
  std::vector<AttrMap> a;
  // one map per "a" a caller opened through handle_tag(): its attributes
  // when handled, else empty (a walk keeps its own open links apart, and
  // has closed them all when feed() returns)
  std::vector<AttrMap> astack;
  // target of the open link while it may still be written "<url>"
  std::optional<std::string> maybe_automatic_link;
  // pattern an automatic link's target must match
  std::string absolute_url_matcher = "^[a-zA-Z+]+://";
  // the last reference number given out
  std::int64_t acount = 0;
  // open lists, innermost last
  std::vector<ListEntry> list;
  // depth of open block quotes
  std::int64_t blockquote = 0;
  // inside preformatted text
  bool pre = false;
  // a preformatted block has just begun
  bool startpre = false;
  // inside a fixed-width span of Google Docs mode: its text is not escaped
  bool code = false;
  // text written before the next line break ("__BR__" after a soft break)
  std::string br_toggle;
  // the last non-empty piece written ended with a line feed
  bool lastWasNL = false;
  // the last element that reached the list test was the end of a list
  bool lastWasList = false;
  // inside a style element, whose text feeds style_def
  bool style = false;
  // selector → properties of the style sheets read so far
  StyleSheet style_def;
  // Google Docs mode: open elements with their attributes and style
  std::vector<TagRecord> tag_stack;
  // Google Docs mode: inside bold, italic or fixed-width text
  bool emphasis = false;
  // Google Docs mode: drop the leading white space of the next text
  bool drop_white_space = false;
  // inside a heading
  bool inheader = false;
  // title of the open abbreviation
  std::optional<std::string> abbr_title;
  // what the writer was given since the abbreviation opened
  std::optional<std::string> abbr_data;
  // Abbreviation → title, in the order each abbreviation was first stored.
  std::vector<std::pair<std::string, std::string>> abbr_list;
  // rows started in the current table
  std::int64_t table = 0;
  // cells started in the current row
  std::int64_t table_cols = 0;
  // cells of the previous row
  std::int64_t table_cols_max = 0;
  // the current table has a thead whose rule is not yet written
  bool table_has_header = false;
  // base URL of the parser and of reference targets
  std::string baseurl;
  // the document of the latest feed(); it views the bytes fed, so it is
  // read only while they live (the walk inside feed())
  std::unique_ptr<html::Document> document;
  // close(): the separator joining outtextlist (""), then the finished text
  std::string outtext;
  // a line that starts a numbered item is not wrapped
  std::string ordered_list_matcher = "\\d+\\.\\s";
  // a line that starts a bullet item is not wrapped
  std::string unordered_list_matcher = "[-\\*\\+]\\s";
  // characters escape_md() escapes
  std::string md_chars_matcher = "([\\\\\\[\\]\\(\\)])";
  // characters escaped in every text with escape_snob
  std::string md_chars_matcher_all = "([`\\*_{}\\[\\]\\(\\)#!])";
  // a number and "." before white space at a line start: the "." is escaped
  std::string md_dot_matcher;
  // "+" before white space at a line start: it is escaped
  std::string md_plus_matcher;
  // "-" before white space or "-" at the start of the text: it is escaped
  std::string md_dash_matcher;
  // a backslash in the text before one of these characters is doubled
  std::string slash_chars = "\\`*_{}[]()#+-.!";
  // a backslash followed by one of slash_chars (built from it)
  std::string md_backslash_matcher;

  // ---- operations
  // True when key is a key of the map, and also when it equals one of its
  // values: footnote references rely on that, so it is not a plain lookup.
  static bool has_key(const AttrMap& map, std::string_view key);
  std::optional<std::int64_t> name2cp(std::string_view name) const;
  // Always false, also for a blank line: the wrapping pass keeps such lines
  // because of it, so it must not become a real test.
  static bool onlywhite(std::string_view line);
  static std::int64_t hn(std::string_view tag);
  static StyleMap dumb_property_dict(std::string_view text);
  static StyleSheet dumb_css_parser(std::string_view text);
  static StyleMap element_style(const AttrMap& attrs, const StyleSheet& style_def,
                                const StyleMap& parent_style);
  // "ul" for a list-style-type of disc, circle, square or none, "ol" for any
  // other type, and tag ("ul" or "ol") when the style has none.
  static std::string google_list_style(const StyleMap& style, std::string_view tag);
  static bool google_has_height(const StyleMap& style);
  static std::vector<std::string> google_text_emphasis(const StyleMap& style);
  static bool google_fixed_width_font(const StyleMap& style);
  static std::int64_t list_numbering_start(const AttrMap& attrs);

  void head(std::string_view name, const AttrMap& attrs, std::size_t depth);
  void tail(std::string_view name, std::size_t depth);
  void outtextf(std::string_view s);
  std::string close();
  std::optional<std::size_t> previousIndex(const AttrMap& attrs) const;
  void drop_last(std::size_t n);
  void handle_emphasis(bool start, const StyleMap& tag_style, const StyleMap& parent_style);
  void handle_tag(std::string_view tag, const AttrMap* attrs, bool start);
  void pbr();
  void p() { p_p = 2; }
  void soft_br();
  void o(std::string data, bool puredata = false, std::string_view force = "0");
  void handle_data(std::string_view data);
  std::int64_t google_nest_count(const StyleMap& style) const;
  std::string optwrap(std::string input) const;
  bool skipwrap(std::string_view line) const;
  std::string escape_md(std::string_view text) const;
  std::string escape_md_section(std::string_view text, bool snob = false) const;
  static std::string fixheadlines(std::string input);
  static std::string fixbrackets(std::string input);

  // The footnote back-arrow removal of close().
  static std::string remove_footnote_arrows(std::string input);
  // Whether a link target matches absolute_url_matcher.
  bool is_absolute_link(std::string_view target) const;
  // The target written in a link reference line for an "href".
  std::string link_target(std::string_view href) const;
  // link_target(href) as a view: href itself where no change applies,
  // storage otherwise. resolving: whether baseurl is absolute.
  std::string_view reference_target(std::string_view href, bool resolving,
                                    std::string& storage) const;

 private:
  // The same, plain telling whether href has no space or control byte
  // (has_space_or_control()), as a record of it may know already.
  std::string_view reference_target(std::string_view href, bool resolving, bool plain,
                                    std::string& storage) const;
  friend std::string convert(std::string_view html, const Options& options);
  friend std::string convert_owned(std::string&& html, const Options& options);
  // convert() and convert_owned(): owned, when given, holds the bytes that
  // html views and may be changed.
  static std::string convert_once(std::string_view html, std::string* owned,
                                  const Options& options);
  // The converter of convert(), which ends with its one conversion: close()
  // hands its text over instead of keeping a copy in outtext, and the entity
  // map, which no caller can see there, is not built (name2cp reads the
  // table it would be built from).
  struct OneShot {};
  Morvane(std::string baseurl, OneShot);
  bool one_shot_ = false;
  // Set by convert_once() for main(): the input's bytes, which main() may
  // change in place.
  std::string* owned_input_ = nullptr;
  // Positions in a by canonical target, rebuilt when a changed size behind
  // its back; abbreviation positions in abbr_list likewise. Each hash of a
  // canonical target maps to the first and last position with it, and
  // link_next_ chains those positions in order; the targets themselves are
  // compared, so two targets with one hash stay apart. The hashes sit in an
  // open-addressed table of a power-of-two size, at most half full.
  struct LinkChain {
    std::size_t hash, first, last;
  };
  mutable std::vector<LinkChain> link_index_;
  mutable std::size_t link_index_used_ = 0;
  mutable std::vector<std::size_t> link_next_;
  mutable std::size_t link_index_for_size_ = 0;
  // Records position under the hash of its canonical target.
  void index_link(std::size_t hash, std::size_t position) const;
  // The links a walk has open, innermost last; astack holds only those a
  // caller opens. A walk ends every link it opens, so both are back as they
  // were when it returns, and feed() clears them however the walk ends.
  // Each handled link keeps its attributes as views, which live as long as
  // the walk (foreign attributes' names are the walk's own copies), from
  // first to the end of open_link_attrs_: only one that is recorded in a
  // copies them.
  struct OpenLink {
    std::size_t first;  // in open_link_attrs_; npos for a link not written
  };
  std::vector<OpenLink> open_links_;
  std::vector<html::Attribute> open_link_attrs_;
  // The links a converter of convert() records: no caller reads a there,
  // so its entries stay empty, one per link, and these hold what the lookups
  // and the reference list read of each (texts in recorded_text_).
  struct RecordedLink {
    std::size_t hash;  // of the canonical target
    std::size_t href_at, href_size;
    std::size_t title_at, title_size;  // title_at npos: no "title"
    std::int64_t count, outcount;
    bool title_key;   // has_key() of the entry finds "title"
    bool plain_href;  // no space or control byte in the "href"
  };
  std::vector<RecordedLink> recorded_links_;
  std::string recorded_text_;
  std::string_view recorded_text(std::size_t at, std::size_t size) const {
    return std::string_view(recorded_text_).substr(at, size);
  }
  // The room of maybe_automatic_link between links, so that setting it
  // takes no allocation of its own.
  std::string automatic_link_room_;
  void set_automatic_link(std::string_view target) {
    if (maybe_automatic_link) {
      maybe_automatic_link->assign(target);
      return;
    }
    automatic_link_room_.assign(target);
    maybe_automatic_link.emplace(std::move(automatic_link_room_));
  }
  void drop_automatic_link() {
    automatic_link_room_ = std::move(*maybe_automatic_link);
    maybe_automatic_link.reset();
  }
  std::unordered_map<std::string, std::size_t> abbr_index_;
  void store_abbreviation(std::string key, const std::string& title);

  // The dispatcher behind head(), tail() and handle_tag(): the walk hands it
  // the parser's attributes as views.
  friend class DocumentWalk;
  void dispatch(std::string_view name, const AttrView& attrs, bool start);
  // The same with the name's tag known.
  void dispatch(Tag tag, std::string_view name, const AttrView& attrs, bool start);
  // The walk's element start and end outside Google Docs mode: the
  // common tags' steps, each of a flag or two or ending in a call that ends
  // it, so that none pays for the frame of another; the others are
  // dispatch()'s. attrs: the parser's, count of them.
  void walk_start(Tag tag, std::string_view name, const html::Attribute* attrs, std::size_t count);
  void walk_end(Tag tag, std::string_view name);
  // The body of both, inline in each.
  [[gnu::always_inline]] inline void walk_step(Tag tag, std::string_view name,
                                               const html::Attribute* attrs, std::size_t count,
                                               bool start);
  // The start of a link, image or list element, whose step reads the
  // attributes.
  [[gnu::noinline]] void viewed_start(Tag tag, std::string_view name, const html::Attribute* attrs,
                                      std::size_t count);
  // dispatch() of a start or end that walk_start() or walk_end() leaves.
  [[gnu::noinline]] void dispatch_start(Tag tag, std::string_view name,
                                        const html::Attribute* attrs, std::size_t count);
  [[gnu::noinline]] void dispatch_end(Tag tag, std::string_view name);
  // dispatch() in Google Docs mode: the style bookkeeping of every node.
  [[gnu::noinline]] void styled_dispatch(Tag tag, std::string_view name, const AttrView& attrs,
                                         bool start);
  // element()'s steps that build strings, out of its frame: the mark of a
  // heading, of a footnote reference and of a strike-through tag.
  [[gnu::noinline]] void heading_mark(std::string_view name);
  [[gnu::noinline]] void footnote_mark(const AttrView& attrs);
  [[gnu::noinline]] void strike_mark(std::string_view name, bool start);
  // The element tests, with the element's computed style and its parent's.
  [[gnu::noinline]] void element(Tag tag, std::string_view name, const AttrView& attrs, bool start,
                                 const StyleMap& node_style, const StyleMap& parent_style);
  // Text, style data and unknown elements past the style bookkeeping; false
  // when a footnote number was dropped and the call ends there.
  bool leaf_node(Tag tag, const AttrView& attrs, bool start);
  // The text step of leaf_node(); false when it drops a footnote number.
  // Inline, and defined in morvane.cpp, its one user.
  inline bool text_node(std::string_view text);
  // text_node() of a text that begins as a number does.
  [[gnu::noinline]] bool number_text_node(std::string_view text);
  // The text of a style element, as style sheet rules into style_def.
  void take_style_sheet(const AttrView& attrs);

  // Writes open + the reference number of the link + "]": that of the
  // earlier link in a with its target and title, or, when there is none,
  // a new one, recorded at the end of a. attrs: the link's attributes,
  // with src, when given, as its "href" (an image's); m, when given, the
  // map attrs views, moved into a instead of copied.
  void reference_mark(std::string_view open, const AttrView& attrs, AttrMap* m,
                      std::optional<std::string_view> src = std::nullopt);
  void remove_trailing_white_space();
  // o() after its Google Docs and white-space steps; collapsed: data came
  // through the white-space collapse.
  // o()'s force: "0" (the default) writes nothing for an empty text, "end"
  // ends the document, any other value writes.
  enum class Force { if_any, always, end };
  // data may view room, which holds the text whenever a step changes it.
  // Inline, and defined in writer.cpp, its one user: its common case is a
  // few tests in the callers' frames.
  inline void put(std::string_view data, std::string& room, bool collapsed, Force force);
  // put() of a collapsed text whose space is followed by a byte from 0x80.
  [[gnu::noinline]] void put_space_lead(std::string_view data, std::string& room, Force force);
  // put() with a break, a block start, preformatted text or the end due.
  [[gnu::noinline]] void put_pending(std::string_view data, std::string& room, Force force);
  // put_pending() of a text that stays as it is: outside quotes and
  // preformatted text, before the end.
  [[gnu::noinline]] void put_after_break(std::string_view data);
  // put_pending() of any other: a line feed before the text, the prefix of
  // its lines, the start of preformatted text.
  [[gnu::noinline]] void put_changed_due(std::string_view data, std::string& room, Force force);
  // The steps of both after that: the block start, the end, the breaks, a
  // pending space and the due references, then the text. quote_space: the
  // quote prefix ends in a space.
  [[gnu::always_inline]] inline void put_due(std::string_view data, bool quote_space, bool end);
  // put() with at most a space pending, the rest of its common case.
  [[gnu::always_inline]] inline void append_text(std::string_view data);
  // put() with only a space pending.
  [[gnu::noinline]] void put_spaced(std::string_view data);
  // put() in preformatted text with nothing due.
  [[gnu::noinline]] void put_preformatted(std::string_view data, std::string& room, Force force);
  // put()'s rarer steps, out of its frame: a line feed before the text and
  // the prefix of its lines (each returns the text, now in room), the
  // pending breaks, the due link references.
  [[gnu::noinline]] std::string_view with_line_feed(std::string_view data, std::string& room);
  [[gnu::noinline]] std::string_view prefixed_lines(std::string_view data, std::string& room,
                                                    bool quote_space);
  [[gnu::noinline]] void write_breaks(bool quote_space);
  [[gnu::noinline]] void write_references(bool end);
  // o() on a view, room as for put(). Inline, and defined in writer.cpp,
  // its one user.
  inline void write(std::string_view data, std::string& room, bool puredata, Force force);
  // write() of an abbreviation's text, of a quiet writer, in Google Docs
  // mode or of text to collapse.
  [[gnu::noinline]] void write_other(std::string_view data, std::string& room, bool puredata,
                                     Force force);
  // handle_data()'s first steps, for a quiet writer or a pending automatic
  // link; false when the text has been written.
  [[gnu::noinline]] bool wake_or_link(std::string_view data);
  // handle_data() outside its common case.
  [[gnu::noinline]] void handle_other_data(std::string_view data);
  // Whether handle_data() takes one of its common cases once no automatic
  // link is pending: the writer is not quiet, outside Google Docs mode and
  // abbreviations (o() hands the text to put() as it is), and then, for
  // text to escape, outside preformatted text and fixed-width spans with
  // the escapes of a walk at their defaults.
  [[gnu::always_inline]] inline bool plain_writer() const;
  [[gnu::always_inline]] inline bool plain_escapes() const;
  // handle_data()'s common case.
  [[gnu::always_inline]] inline void plain_text(std::string_view data);
  // The common case's text that is not white space alone, escaped and
  // written (passes.cpp).
  [[gnu::noinline]] void put_text(std::string_view data);
  // put() of a text through the white-space collapse.
  [[gnu::noinline]] void put_collapsed(std::string_view data);
  // o(data) for the converter's own marks, without a copy.
  void out(std::string_view data);
  // The quote and preformatted-text prefix of a line, appended to out.
  void append_prefix(std::string& out, bool quote_space) const;
  // outtextf() without a copy of the piece; a piece of several parts is
  // put together in the list.
  void add_piece(std::string_view s);
  // add_piece() in the caller's frame, for the writer's last step.
  [[gnu::always_inline]] void append_piece(std::string_view s) {
    if (!s.empty()) lastWasNL = s.back() == '\n';
    outtextlist.push_back(s);
  }
  void add_piece(std::initializer_list<std::string_view> parts);
  void handle_lists(std::string_view tag, const AttrView& attrs, bool start,
                    const StyleMap& node_style);
  // A link that is written keeps its attributes until its end, an image
  // until its mark is written. A walk's link (attrs viewing the walk's list)
  // keeps views, copied only when it is recorded; a caller's link is
  // copied onto astack at its start.
  void handle_links(std::string_view tag, const AttrView& attrs, bool start);
  // previousIndex() for a link whose canonical target is already known.
  // hash: of target; has_title: whether has_key() finds "title" in the
  // link's attributes; title: their "title".
  std::optional<std::size_t> previous_index(std::string_view target, std::size_t hash,
                                            bool has_title,
                                            std::optional<std::string_view> title) const;
  void handle_table(std::string_view tag, bool start);
  // "(" + the escaped inline form of an "href" + ")".
  std::string inline_target(std::string_view href) const;

  // Whether an element's own "style" sets a font weight that is not bold
  // (pastes wrap their whole selection in such a "b").
  static bool sets_normal_weight(std::string_view inline_style);
  // One flag per open "b" or "strong": whether its start wrote a mark.
  std::vector<bool> strong_marked_;
  // main() made the input of the next feed() valid UTF-8 already.
  bool input_valid_ = false;
  // The valid UTF-8 copy of an input that was not, for the document to view.
  std::string repaired_;
  // During a walk: whether the escaping patterns are at their defaults.
  std::optional<bool> walk_escapes_default_;
  // The text piece handle_data() builds, kept for its room.
  std::string text_piece_;
  // During a walk in Google Docs mode: the computed styles by parent style,
  // "class" and "style", so that repeated markup shares one map. Each entry
  // keeps its parent alive, so no other style can take the parent's
  // address. Emptied when a style sheet changes and after the walk.
  struct CachedStyle {
    std::shared_ptr<const StyleMap> parent;
    std::shared_ptr<const StyleMap> style;
  };
  std::unordered_map<std::string, CachedStyle> style_cache_;
  std::size_t style_cache_entries_ = 0;  // properties held by the cached styles
  bool caching_styles_ = false;
  std::shared_ptr<const StyleMap> computed_style(const AttrMap& attrs,
                                                 const std::shared_ptr<const StyleMap>* parent);
  void clear_style_cache();
  // The marks handle_emphasis() reads from a style; kept for the cached
  // styles, which live until the cache is emptied.
  struct EmphasisFacts {
    bool line_through = false;
    bool bold = false;
    bool italic = false;
    bool fixed = false;
  };
  static EmphasisFacts facts_of(const StyleMap& style);
  EmphasisFacts emphasis_facts(const StyleMap& style) const;
  std::unordered_map<const StyleMap*, EmphasisFacts> style_facts_;
};

}  // namespace morvane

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

#include "text_ops.h"

namespace morvane {

namespace html {
class Document;
}
class AttrView;

// The parameters of Morvane::main, by name. Defaults are main's defaults.
struct Options {
  std::string baseurl;
  bool ignore_emphasis = false;
  bool ignore_links = false;
  bool ignore_images = false;
  bool google_doc = false;
  bool dash_unordered_list = false;
  bool asterisk_emphasis = false;
  std::int64_t body_width = 0;
  std::int64_t list_indent = 36;
  bool hide_strikethrough = false;
  bool escape_all = false;
  // Converter fields set before main runs.
  bool inline_links = false;
  bool links_each_paragraph = false;
  bool skip_internal_links = false;
};

// One conversion with a fresh converter: the result of main().
std::string convert(std::string_view html, const Options& options = {});

using StyleMap = std::map<std::string, std::string>;
using StyleSheet = std::unordered_map<std::string, StyleMap>;

class Morvane {
 public:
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
    std::string tag;
    AttrMap attrs;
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
                   bool ignoreEmphasis = false, bool ignoreLinks = false,
                   bool ignoreImages = false, bool googleDoc = false,
                   bool dashUnorderedList = false, bool asteriskEmphasis = false,
                   std::int64_t bodyWidth = 0, std::int64_t listIndent = 36,
                   bool hideStrikethrough = false, bool escapeAll = false);
  // feed(data), feed(""), close(), then optwrap.
  std::string handle(std::string_view data);
  void feed(std::string_view data);

  // ---- fields, in declaration order; public, as the converter's state is
  // its interface for callers that steer a conversion.
  std::unordered_map<std::string, std::int64_t> name2codepoint;
  bool unicode_snob = true;
  bool escape_snob = false;
  bool links_each_paragraph = false;
  std::int64_t body_width = 0;
  bool skip_internal_links = false;
  bool inline_links = false;
  std::int64_t google_list_indent = 36;
  bool ignore_links = false;
  bool ignore_images = false;
  bool ignore_emphasis = false;
  bool hide_strikethrough = true;
  bool google_doc = true;
  std::string ul_item_mark = "*";
  std::string emphasis_mark = "_";
  std::string strong_mark = "**";
  // The pieces written so far. Code that edits it directly should append or
  // replace it with one of another length; see filled_pieces().
  std::vector<std::string> outtextlist;
  bool quiet = false;
  std::int64_t p_p = 0;
  std::int64_t outcount = 0;
  bool start = true;
  bool space = false;
  std::vector<AttrMap> a;
  std::vector<AttrMap> astack;
  std::optional<std::string> maybe_automatic_link;
  std::string absolute_url_matcher = "^[a-zA-Z+]+://";
  std::int64_t acount = 0;
  std::vector<ListEntry> list;
  std::int64_t blockquote = 0;
  bool pre = false;
  bool startpre = false;
  bool code = false;
  std::string br_toggle;
  bool lastWasNL = false;
  bool lastWasList = false;
  bool style = false;
  StyleSheet style_def;
  std::vector<TagRecord> tag_stack;
  bool emphasis = false;
  bool drop_white_space = false;
  bool inheader = false;
  std::optional<std::string> abbr_title;
  std::optional<std::string> abbr_data;
  // Abbreviation → title, in the order each abbreviation was first stored.
  std::vector<std::pair<std::string, std::string>> abbr_list;
  std::int64_t table = 0;
  std::int64_t table_cols = 0;
  std::int64_t table_cols_max = 0;
  bool table_has_header = false;
  std::string baseurl;
  std::unique_ptr<html::Document> document;
  std::string outtext;
  std::string ordered_list_matcher = "\\d+\\.\\s";
  std::string unordered_list_matcher = "[-\\*\\+]\\s";
  std::string md_chars_matcher = "([\\\\\\[\\]\\(\\)])";
  std::string md_chars_matcher_all = "([`\\*_{}\\[\\]\\(\\)#!])";
  std::string md_dot_matcher;
  std::string md_plus_matcher;
  std::string md_dash_matcher;
  std::string slash_chars = "\\`*_{}[]()#+-.!";
  std::string md_backslash_matcher;

  // ---- operations
  static bool has_key(const AttrMap& map, std::string_view key);
  std::optional<std::int64_t> name2cp(std::string_view name) const;
  static bool onlywhite(std::string_view line);
  static std::int64_t hn(std::string_view tag);
  static StyleMap dumb_property_dict(std::string_view text);
  static StyleSheet dumb_css_parser(std::string_view text);
  static StyleMap element_style(const AttrMap& attrs, const StyleSheet& style_def,
                                const StyleMap& parent_style);
  static std::string google_list_style(const StyleMap& style);
  static bool google_has_height(const StyleMap& style);
  static std::vector<std::string> google_text_emphasis(const StyleMap& style);
  static bool google_fixed_width_font(const StyleMap& style);
  static std::int64_t list_numbering_start(const AttrMap& attrs);

  void head(std::string_view name, const AttrMap& attrs, std::size_t depth);
  void tail(std::string_view name, std::size_t depth);
  void outtextf(std::string s);
  std::string close();
  std::optional<std::size_t> previousIndex(const AttrMap& attrs) const;
  void drop_last(std::size_t n);
  void handle_emphasis(bool start, const StyleMap& tag_style, const StyleMap& parent_style);
  void handle_tag(std::string_view tag, const AttrMap* attrs, bool start);
  void pbr();
  void p();
  void soft_br();
  void o(std::string data, bool puredata = false, std::string_view force = "0");
  void handle_data(std::string_view data);
  std::int64_t google_nest_count(const StyleMap& style) const;
  std::string optwrap(std::string text) const;
  bool skipwrap(std::string_view line) const;
  std::string escape_md(std::string_view text) const;
  std::string escape_md_section(std::string_view text, bool snob = false) const;
  static std::string fixheadlines(std::string text);
  static std::string fixbrackets(std::string text);

  // The footnote back-arrow removal of close().
  static std::string remove_footnote_arrows(std::string text);
  // Whether a link target matches absolute_url_matcher.
  bool is_absolute_link(std::string_view target) const;
  // The target written in a link reference line for an "href".
  std::string link_target(std::string_view href) const;

 private:
  // Indices of the non-empty pieces of outtextlist, so that work on the end
  // of the output skips emptied pieces in constant time; rebuilt when the
  // list was changed from outside.
  const std::vector<std::size_t>& filled_pieces();
  void set_last_piece(std::string s);
  std::vector<std::size_t> filled_;
  std::size_t filled_for_size_ = 0;
  // Positions in a by canonical target, rebuilt when a changed size behind
  // its back; abbreviation positions in abbr_list likewise.
  mutable std::unordered_map<std::string, std::vector<std::size_t>> link_index_;
  mutable std::size_t link_index_for_size_ = 0;
  std::unordered_map<std::string, std::size_t> abbr_index_;
  void store_abbreviation(std::string key, const std::string& title);

  // The dispatcher behind head(), tail() and handle_tag(): the walk hands it
  // the parser's attributes as views.
  friend class DocumentWalk;
  void dispatch(std::string_view name, const AttrView& attrs, bool start);

  const AttrMap& find_reference(AttrMap m);
  void remove_trailing_white_space();
  // o() after its Google Docs and white-space steps; collapsed: data came
  // through the white-space collapse.
  void put(std::string data, bool collapsed, std::string_view force);
  void handle_lists(std::string_view tag, const AttrMap& attrs, bool start,
                    const StyleMap& node_style);
  void handle_links(std::string_view tag, const AttrMap& attrs, bool start);
  void handle_table(std::string_view tag, bool start);
};

}  // namespace morvane

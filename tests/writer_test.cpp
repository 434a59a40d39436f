// The writer and the converter's state, driven directly.
#include <gtest/gtest.h>

#include "html_document.h"
#include "morvane.h"

#include <functional>
#include <span>

using morvane::AttrMap;
using morvane::Morvane;

namespace {

// A null title leaves the key out altogether rather than storing an empty one, so a record can
// stand for a link without a title. Both counts go in as text, like any other attribute.
AttrMap link(const char* href, const char* count, const char* outcount,
             const char* title = nullptr) {
  AttrMap m;
  m.set("href", href);
  if (title) m.set("title", title);
  m.set("count", count);
  m.set("outcount", outcount);
  return m;
}

// The document's nodes handed to handle_tag() as a caller would: a start
// with a map of the attributes, an end with none, a text as "#text".
class Replay final : public morvane::html::Visitor {
 public:
  explicit Replay(Morvane& m) : m_(m) {}
  void enter(std::string_view name, std::span<const morvane::html::Attribute> attrs,
             std::size_t) override {
    AttrMap map;
    for (const morvane::html::Attribute& a : attrs) map.insert(a.name, a.value);
    m_.handle_tag(name, &map, true);
  }
  void leave(std::string_view name, std::size_t) override { m_.handle_tag(name, nullptr, false); }

 private:
  Morvane& m_;
};

// Reads the pieces as they stand, without close(), so a test sees the output before the final
// flush adds its line feeds.
std::string joined(const Morvane& m) {
  std::string s;
  for (std::string_view piece : m.outtextlist) s += piece;
  return s;
}

}  // namespace

TEST(Writer, StartDropsPendingBreaksAndSpaces) {
  Morvane m;
  m.p();
  m.space = true;
  m.o("a");
  EXPECT_EQ(joined(m), "a");
  m.space = true;
  m.o("b");
  m.pbr();
  m.o("c");
  EXPECT_EQ(joined(m), "a b\nc");
  // The count follows the o() calls that wrote, not characters: three calls, though the text is
  // five characters long.
  EXPECT_EQ(m.outcount, 3);
}

TEST(Writer, QuoteDepthTwoParagraphBreak) {
  Morvane m;
  m.o("x");
  m.blockquote = 2;
  m.p();
  m.o("y");
  // The break is a piece of its own between "x" and "y". p() asks for two line feeds, and at depth
  // 2 each is followed by ">> ".
  EXPECT_EQ(m.outtextlist[1], "\n>> \n>> ");
}

TEST(Writer, PreformattedLinesGetQuotePrefixAndIndent) {
  Morvane m;
  m.o("x");
  m.blockquote = 1;
  m.pre = true;
  m.o("a\nb");
  // "a" continues the line already open, so it gets no prefix. The line feed inside the text
  // brings "> " for the quote and then four spaces for the code block.
  EXPECT_EQ(m.outtextlist.back(), "a\n>     b");
}

// A token of a preformatted block after its first text, of any length,
// with a line feed anywhere or none: its lines are indented as those of one
// text holding both.
TEST(Writer, PreformattedTokensFindTheirLineFeeds) {
  for (std::size_t n = 1; n <= 34; ++n) {
    for (std::size_t at = 0; at <= n; ++at) {
      std::string token(n, 'x');
      if (at < n) token[at] = '\n';
      const std::string split = morvane::convert("<pre>a<span>" + token + "</span>b</pre>");
      EXPECT_EQ(split, morvane::convert("<pre>a" + token + "b</pre>")) << n << " " << at;
    }
  }
}

TEST(Writer, SoftBreakWritesTheMarkerOnce) {
  Morvane m;
  m.o("a");
  m.soft_br();
  m.o("b");
  m.pbr();
  m.o("c");
  // The marker belongs to the break before "b" alone; the later pbr() gives a bare line feed.
  // clean_up() is what turns the marker into two spaces.
  EXPECT_EQ(joined(m), "a__BR__\nb\nc");
}

TEST(Writer, ReferencesAtTheFinalFlush) {
  Morvane m;
  m.google_doc = false;
  m.o("text");
  m.a.push_back(link("a b.html", "1", "0", "T"));
  m.a.push_back(link("later", "2", "5"));
  m.a.push_back(link("", "3", "0"));
  // After one o() the writer's count is 1, so the links recorded at 0 are due and the one at 5 is
  // not. Each line keeps the number its link was given, hence [1] and then [3], and an empty
  // address is written as <>.
  EXPECT_EQ(m.close(), "text\n\n[1]: a%20b.html \"T\"\n[3]: <>\n\n");
  ASSERT_EQ(m.a.size(), 1u);  // recorded at or after the flush: kept
  EXPECT_EQ(*m.a[0].get("count"), "2");
}

TEST(Writer, EntriesNotYetDueStayInOrder) {
  Morvane m;
  m.o("text");
  for (auto [count, outcount] :
       {std::pair{"1", "0"}, {"2", "5"}, {"3", "0"}, {"4", "7"}, {"5", "9"}})
    m.a.push_back(link(count, count, outcount));
  EXPECT_EQ(m.close(), "text\n\n[1]: 1\n[3]: 3\n\n");
  ASSERT_EQ(m.a.size(), 3u);
  EXPECT_EQ(m.a[0], link("2", "2", "5"));
  EXPECT_EQ(m.a[1], link("4", "4", "7"));
  EXPECT_EQ(m.a[2], link("5", "5", "9"));
}

TEST(Writer, ALinkRecordedAtTheCurrentCountWaits) {
  Morvane m;
  m.o("text");
  // The comparison is strict: a link recorded at 1 is not below the writer's count of 1, so it
  // stays in the list.
  m.a.push_back(link("now", "1", "1"));
  EXPECT_EQ(m.close(), "text\n\n");
  EXPECT_EQ(m.a.size(), 1u);
}

TEST(Writer, EntriesWithoutTheirKeysDoNotCrash) {
  Morvane m;
  m.o("x");
  m.a.emplace_back();
  EXPECT_EQ(m.close(), "x\n\n[]: <>\n\n");
  // A link to the target of an entry without a count refers to it.
  Morvane n;
  AttrMap e;
  e.set("href", "u");
  n.a.push_back(e);
  n.feed("<a href=\"u\">y</a>");
  EXPECT_EQ(n.close(), "[y][]\n\n[]: u\n\n");
}

// The four keys are found in any order among other attributes, names
// that only begin like them not taken for them.
TEST(Writer, ReferenceKeysInAnyOrder) {
  Morvane m;
  m.o("x");
  AttrMap e;
  for (const char* key : {"outcount", "counts", "title", "class", "count", "hre", "href"})
    e.set(key, key == std::string_view("outcount") ? "0" : key);
  m.a.push_back(e);
  EXPECT_EQ(m.close(), "x\n\n[count]: href \"title\"\n\n");
}

// An entry's "outcount" is read as a decimal number, one that is none (or
// out of range) as 0: entries recorded before the last write are due.
TEST(Writer, OutcountsReadAsNumbers) {
  struct Row {
    const char* outcount;
    bool written;
  };
  const Row rows[] = {
      {"0", true},
      {"1", false},
      {"", true},
      {"x", true},
      {"1x", true},
      {"+0", true},
      {"+1", false},
      {"-5", true},
      {"01", false},
      {"000000000000000001", false},   // 18 digits
      {"0000000000000000001", false},  // 19
      {"9223372036854775807", false},
      {"9223372036854775808", true},
      {"99999999999999999999", true},
  };
  for (const Row& r : rows) {
    Morvane m;
    m.o("x");
    m.a.push_back(link("u", "1", r.outcount));
    EXPECT_EQ(m.close(), r.written ? "x\n\n[1]: u\n\n" : "x\n\n") << r.outcount;
  }
}

// A link to the target of a caller's entry takes that entry's count as its
// mark, however long.
TEST(Writer, ACallersCountOfAnyLengthIsTheMark) {
  for (std::size_t n : {1, 30, 31, 40}) {
    const std::string count(n, '7');
    Morvane m;
    m.a.push_back(link("u", count.c_str(), "0"));
    m.feed("<a href=\"u\">y</a>");
    EXPECT_EQ(m.close(), "[y][" + count + "]\n\n[" + count + "]: u\n\n") << n;
  }
}

TEST(Writer, LinkTargets) {
  struct Row {
    const char* base;
    const char* href;
    const char* target;
  };
  // Blanks are escaped, while an existing %20 and non-ASCII letters stay as they are. With a
  // usable base, a relative address replaces the last path segment and a fragment keeps it; a base
  // that is no URL leaves the address unresolved.
  const Row rows[] = {
      {"", "page.html", "page.html"},
      {"", "a b.html", "a%20b.html"},
      {"", "http://x.org/\u00E9?q=a b", "http://x.org/\u00E9?q=a%20b"},
      {"", "a%20b", "a%20b"},
      {"http://example.com/dir/page", "other.html", "http://example.com/dir/other.html"},
      {"http://example.com/dir/page", "../up.html", "http://example.com/up.html"},
      {"http://example.com/dir/page", "http://x.org/a", "http://x.org/a"},
      {"http://example.com/dir/page", "#top", "http://example.com/dir/page#top"},
      {"not a url", "x y", "x%20y"},
      {"", "", "<>"},
  };
  for (const Row& r : rows) {
    Morvane m(r.base);
    EXPECT_EQ(m.link_target(r.href), r.target) << r.base << " " << r.href;
  }
}

TEST(Writer, AbbreviationLinesInFirstStoredOrder) {
  Morvane m;
  m.abbr_list = {{"Z", "zed"}, {"A", "ay"}};
  m.o("x");
  // Z stays before A, so the lines must not be sorted by key.
  EXPECT_EQ(m.close(), "x\n  *[Z]: zed\n  *[A]: ay\n");
}

TEST(Writer, CloseRemovesFootnoteArrowsAndPlaceholders) {
  Morvane m;
  m.o("[^1]: note \u21A9 more \u21A9\nkeep \u21A9 &nbsp_place_holder;");
  // Only the first arrow after the footnote mark goes, together with one blank; the second on that
  // line and the one on the next line stay.
  EXPECT_EQ(m.close(), "[^1]: note more \u21A9\nkeep \u21A9 \u00A0\n");
  Morvane plain;
  plain.unicode_snob = false;
  plain.o("a&nbsp_place_holder;b");
  EXPECT_EQ(plain.close(), "a b\n");
}

TEST(Writer, SecondCloseSeparatesPiecesWithThePreviousText) {
  Morvane m;
  m.o("a");
  EXPECT_EQ(m.close(), "a\n");
  // The first result, "a\n", serves as the separator: joining the pieces "a", "\n", "", "\n", ""
  // with it gives exactly this text.
  EXPECT_EQ(m.close(), "aa\n\na\na\n\na\n");
}

TEST(Writer, DropLast) {
  Morvane m;
  m.outtextlist = {"ab"};
  m.drop_last(2);
  EXPECT_EQ(joined(m), "ab");
  m.outtextlist = {"abc", "d", "e\u0301"};
  // The last piece alone holds two code points, an e and a combining accent, yet "d" is expected
  // to go as well.
  m.drop_last(2);
  EXPECT_EQ(joined(m), "abc");
  m.quiet = true;
  m.drop_last(1);
  EXPECT_EQ(joined(m), "abc");
  Morvane wide;
  wide.outtextlist = {std::string(1000, 'x') + "\u4E2D\u6587", "*", "*"};
  wide.drop_last(2);
  EXPECT_EQ(joined(wide), std::string(1000, 'x') + "\u4E2D\u6587");
}

// Blank text gives false too, so a caller cannot use this to detect it.
TEST(Writer, OnlywhiteIsNeverTrue) {
  EXPECT_FALSE(Morvane::onlywhite(""));
  EXPECT_FALSE(Morvane::onlywhite("   "));
  EXPECT_FALSE(Morvane::onlywhite(" x"));
}

// "id" is present only as the value of class, and still counts as found.
TEST(Converter, HasKeyMatchesValuesToo) {
  AttrMap m;
  m.set("class", "id");
  EXPECT_TRUE(Morvane::has_key(m, "id"));
  EXPECT_TRUE(Morvane::has_key(m, "class"));
  EXPECT_FALSE(Morvane::has_key(m, "title"));
}

// A lowercase h and one digit from 1 to 9 make a level, even beyond HTML's h6; 0 means the tag is
// no heading.
TEST(Converter, HeadingLevels) {
  EXPECT_EQ(Morvane::hn("h1"), 1);
  EXPECT_EQ(Morvane::hn("h9"), 9);
  for (const char* tag : {"h0", "h10", "hr", "h", "H1", "x1", "#text"})
    EXPECT_EQ(Morvane::hn(tag), 0) << tag;
}

TEST(Converter, Name2cp) {
  Morvane m;
  EXPECT_EQ(m.name2codepoint.size(), 252u);
  EXPECT_EQ(m.name2cp("nbsp"), 160);
  EXPECT_EQ(m.name2cp("apos"), 39);
  EXPECT_EQ(m.name2cp("Dagger"), 8225);
  EXPECT_EQ(m.name2cp("nosuch"), std::nullopt);
  // Prefixes, extensions and other cases of a name are other names.
  for (const char* name : {"", "nbs", "nbspx", "NBSP", "thetasymx", "zz", "A"})
    EXPECT_EQ(m.name2cp(name), std::nullopt) << name;
  // The table is the caller's to change.
  m.name2codepoint["nbsp"] = 32;
  // The lookup has to see the changed entry, although the same name was already resolved to 160
  // above.
  EXPECT_EQ(m.name2cp("nbsp"), 32);
}

// The result is one less than the attribute, and 0 when it is absent or not a number. The smallest
// 64-bit value stays put, as subtracting one would overflow.
TEST(Converter, NumberingStart) {
  auto start = [](const char* v) {
    AttrMap m;
    if (v) m.set("start", v);
    return Morvane::list_numbering_start(m);
  };
  EXPECT_EQ(start(nullptr), 0);
  EXPECT_EQ(start("3"), 2);
  EXPECT_EQ(start("-2"), -3);
  EXPECT_EQ(start("+7"), 6);
  EXPECT_EQ(start("x"), 0);
  EXPECT_EQ(start("-9223372036854775808"), INT64_MIN);
}

TEST(Converter, StateCarriesOverBetweenCalls) {
  Morvane m;
  EXPECT_EQ(m.main("", "<p><a href='u'>a</a></p>"), "[a][1]\n\n[1]: u\n\n");
  // The second conversion goes on numbering and keeps the earlier output.
  std::string second = m.main("", "<p><a href='v'>b</a></p>");
  EXPECT_EQ(m.acount, 2);
  EXPECT_NE(second.find("][2]"), std::string::npos);
  EXPECT_NE(second.find("[1]: u"), std::string::npos);
}

// A precomposed and a decomposed accent give a target the same number
// wherever it falls among the bytes: in a short target, in a full
// eight-byte step and in the last bytes after one.
TEST(Converter, EquivalentTargetsShareANumberAtAnyLength) {
  for (std::size_t n = 0; n <= 17; ++n) {
    const std::string p(n, 'a');
    Morvane m;
    m.feed("<a href=\"" + p + "&#233;\">x</a> <a href=\"" + p + "e&#769;\">y</a> <a href=\"" + p +
           "e\">z</a> <a href=\"&#233;" + p + "b\">v</a> <a href=\"e&#769;" + p + "b\">w</a>");
    const std::string out = m.close();
    EXPECT_TRUE(out.starts_with("[x][1] [y][1] [z][2] [v][3] [w][3]\n")) << n << "\n" << out;
  }
}

// What a conversion leaves in a: a new link's attributes in their order,
// its own "count" overwritten in place, then its number of writes; a
// repeated target adds nothing, an image records its source as "href".
TEST(Converter, RecordedLinksKeepTheirAttributes) {
  using Entries = std::vector<AttrMap::Entry>;
  Morvane m;
  m.feed(
      "<p>x <a class=\"c\" count=\"9\" href=\"u\" title=\"t\">y</a> "
      "<a href=\"u\" title=\"t\">z</a> <img src=\"i\" alt=\"a\"></p>");
  ASSERT_EQ(m.a.size(), 2u);
  EXPECT_EQ(
      m.a[0].items(),
      (Entries{{"class", "c"}, {"count", "1"}, {"href", "u"}, {"title", "t"}, {"outcount", "3"}}));
  EXPECT_EQ(
      m.a[1].items(),
      (Entries{{"src", "i"}, {"alt", "a"}, {"href", "i"}, {"count", "2"}, {"outcount", "8"}}));
  EXPECT_EQ(m.acount, 2);
}

// convert() records its links apart from a, which no caller can read
// there; a converter a caller holds keeps them in a. Both number and list
// every link alike: the same target and title share a number, where a
// value "title" counts as a title key (an image's source among them, an
// own "count" or "outcount" only until the entry's numbers replace it).
TEST(Converter, RecordedLinksNumberAlikeInEitherConverter) {
  const std::string titles =
      "<p><a href=\"u\">a</a> <a href=\"u\" count=\"title\">b</a> <a href=\"u\">c</a> "
      "<a href=\"u\" count=\"title\">d</a> <a href=\"u\" class=\"title\">e</a> "
      "<a href=\"u\" title=\"t\">f</a> <a href=\"u\" title=\"t\">g</a> <img src=\"title\"> "
      "<img src=\"u\" title=\"t\"> <img href=\"title\" src=\"u\"> <a href=\"title\">h</a></p>";
  const std::string long_target = "http://example.com/" + std::string(40, 'p') + " q";
  const std::string htmls[] = {
      titles,
      "<p><a href=\"&#233;\">x</a> <a href=\"e&#769;\">y</a> <a href=\"\">z</a></p>",
      "<p><a href=\"" + long_target + "\" title=\"" + std::string(30, 'T') +
          "\">x</a></p><p><a href=\"" + long_target +
          "\">y</a> <a href=\"http://a.org/\">http://a.org/</a> <a href=\"#top\">t</a></p>"
          "<p><a href=\"a\">r</a></p>",
      "<p><a href=\"a\">x<svg><a href=\"b\">y</a></svg>z</a> <a href=\"a\"></a></p>",
  };
  struct Setting {
    const char* name;
    bool inline_links, each_paragraph, skip_internal;
    const char* base;
  };
  const Setting settings[] = {
      {"references", false, false, false, ""},
      {"each paragraph", false, true, false, ""},
      {"inline", true, false, false, ""},
      {"skip internal, base", false, false, true, "http://b.org/d/"},
  };
  for (const Setting& s : settings) {
    morvane::Options o;
    o.inline_links = s.inline_links;
    o.links_each_paragraph = s.each_paragraph;
    o.skip_internal_links = s.skip_internal;
    o.baseurl = s.base;
    for (const std::string& html : htmls) {
      Morvane m(s.base);
      m.inline_links = s.inline_links;
      m.links_each_paragraph = s.each_paragraph;
      m.skip_internal_links = s.skip_internal;
      EXPECT_EQ(morvane::convert(html, o), m.main(s.base, html)) << s.name << ": " << html;
    }
  }
  EXPECT_EQ(morvane::convert(titles),
            "[a][1] [b][2] [c][1] [d][3] [e][4] [f][5] [g][5] ![][6] ![][5] ![][1] [h][6]\n\n"
            "[1]: u\n[2]: u\n[3]: u\n[4]: u\n[5]: u \"t\"\n[6]: title\n\n");
}

// A target with a space or a control byte anywhere, in a short target, in
// a full eight-byte step or in the last bytes after one, is cleaned in
// the reference list whichever converter recorded it.
TEST(Converter, TargetsWithSpacesAreCleanedAtAnyPosition) {
  for (std::size_t n = 1; n <= 17; ++n) {
    for (std::size_t at = 0; at < n; ++at) {
      for (char c : {' ', '\t', '\x01'}) {
        std::string href(n, 'h');
        href[at] = c;
        const std::string html = "<a href=\"" + href + "\">x</a>";
        Morvane m;
        EXPECT_EQ(morvane::convert(html), m.main("", html)) << n << " " << at << " " << int(c);
      }
    }
  }
  EXPECT_EQ(morvane::convert("<a href=\"hh hh\">x</a>"), "[x][1]\n\n[1]: hh%20hh\n\n");
}

// A walk keeps its open links to itself: a link a caller opened stays on
// astack through a feed, and its end, after the feed, records it.
TEST(Converter, ACallersOpenLinkOutlastsAFeed) {
  Morvane m;
  m.google_doc = false;
  AttrMap link;
  link.set("href", "c");
  m.handle_tag("a", &link, true);
  m.feed("<a href=\"u\" class=\"k\">y</a>");
  ASSERT_EQ(m.astack.size(), 1u);
  EXPECT_EQ(m.astack[0], link);
  ASSERT_EQ(m.a.size(), 1u);
  EXPECT_EQ(m.a[0].items(), (std::vector<AttrMap::Entry>{
                                {"href", "u"}, {"class", "k"}, {"count", "1"}, {"outcount", "2"}}));
  m.handle_tag("a", nullptr, false);
  EXPECT_TRUE(m.astack.empty());
  ASSERT_EQ(m.a.size(), 2u);
  EXPECT_EQ(*m.a[1].get("href"), "c");
  EXPECT_EQ(*m.a[1].get("count"), "2");
}

TEST(Converter, TextBranchCorners) {
  Morvane m;
  m.google_doc = false;
  AttrMap t;
  t.set("text", "\n ");
  m.handle_tag("#text", &t, true);
  EXPECT_TRUE(m.outtextlist.empty());
  t.set("text", "\n  ");
  m.handle_tag("#text", &t, true);
  EXPECT_TRUE(m.space);
  m.outtextlist.push_back("[^x]");
  t.set("text", "42");
  m.handle_tag("#text", &t, true);
  // Digits directly after a footnote mark are swallowed; the leading blank in the next case is
  // enough to let them through.
  EXPECT_EQ(m.outtextlist.back(), "[^x]");
  t.set("text", " 42");
  m.handle_tag("#text", &t, true);
  EXPECT_EQ(m.outtextlist.back(), "42");
  m.handle_tag("#text", nullptr, true);  // no text: nothing
}

// The walk's own dispatch, with its shortcuts for common tags, against the
// dispatcher every caller reaches through handle_tag(), on the same nodes.
TEST(Converter, WalkAgreesWithHandleTag) {
  const std::vector<std::string> pages = {
      "<h1>T</h1><p>a <em>b</em> <i>c</i> <u>d</u> <code>e</code> <tt>f</tt><br>g</p>"
      "<div>h</div><h2>x</h2>y<h3></h3>",
      "<ul><li>a<ol start=3><li>b</li><li>c</ol></li></ul><ul><li>d</ul>e<dl><dt>f<dd>g</dl>"
      "<ol><li>h</ol><p>i</p><ul></ul><ul><li>j</ul>",
      "<p><a href='http://x.org/'>http://x.org/</a> <a href='/y' title=t>y <b>z</b></a> "
      "<a name=n>w</a> <a href='#fn1'>1</a> <img src=i.png alt='A'> <img alt=none></p>",
      "<pre>a <code>b</code>\n  <em>c</em><br>d\n</pre><p><code>e</code></p>"
      "<blockquote><pre>f\ng</pre><ul><li><pre>h\ni</pre></ul></blockquote>",
      "<head><title>t</title><style>.c{font-weight:bold}</style><script>x<y</script></head>"
      "<body><p class=c>a<span>b</span><!-- c --><x-elem>d</x-elem><sup id=fnref:1>1</sup>"
      "<abbr title=T>AB</abbr> AB <del>e</del><strong style='font-weight:normal'>f</strong>"
      "<table><thead><tr><th>g<tbody><tr><td>h<td>i</table><hr>"
      "<svg><foreignObject><p>j</p></foreignObject></svg><template><p>k</p></template>",
  };
  const std::vector<std::function<void(Morvane&)>> options = {
      [](Morvane& m) { m.google_doc = false; },
      [](Morvane& m) {
        m.google_doc = false;
        m.ignore_emphasis = true;
        m.ignore_links = true;
        m.emphasis_mark = "*";
      },
      [](Morvane& m) {
        m.google_doc = false;
        m.ignore_images = true;
        m.inline_links = true;
      },
      [](Morvane& m) { m.google_doc = true; },
  };
  for (const std::string& page : pages) {
    for (std::size_t k = 0; k < options.size(); ++k) {
      Morvane walked;
      options[k](walked);
      const std::string expected = walked.handle(page);

      Morvane replayed;
      options[k](replayed);
      {
        const morvane::html::Document document(page);
        Replay replay(replayed);
        document.walk(replay);
      }
      replayed.feed("");
      EXPECT_EQ(replayed.optwrap(replayed.close()), expected) << "options " << k << ": " << page;
    }
  }
}

TEST(Converter, OptionsStructMatchesMainParameters) {
  morvane::Options o;
  o.asterisk_emphasis = true;
  o.dash_unordered_list = true;
  const char* html = "<ul><li><em>a</em> <b>b</b></li></ul>";
  Morvane m;
  EXPECT_EQ(morvane::convert(html, o), m.main("", html, false, false, false, false, true, true));
  EXPECT_EQ(morvane::convert(html, o), "- *a* __b__\n");
}

TEST(GoogleDocs, CssParsing) {
  auto sheet = Morvane::dumb_css_parser(
      "@import url(x);.a{color:red; font-weight : bold ;x;:y;z:}\n.b { } {c:d} "
      ".c{a:b:c}.a{font-style:italic}");
  // The at-statement before the first rule is part of its selector.
  ASSERT_EQ(sheet.count("@import url(x);.a"), 1u);
  EXPECT_EQ(sheet["@import url(x);.a"].at("color"), "red");
  ASSERT_EQ(sheet.count(".a"), 1u);
  // The first rule went under the longer selector, so .a holds only font-style. A rule with a
  // blank body, like .b, is not stored.
  EXPECT_EQ(sheet[".a"].size(), 1u);
  EXPECT_EQ(sheet.count(".b"), 0u);
  ASSERT_EQ(sheet.count(".c"), 1u);
  // Only the first colon separates name from value.
  EXPECT_EQ(sheet[".c"].at("a"), "b:c");
  auto props = Morvane::dumb_property_dict("color:red; font-weight : bold ;x;:y;z:");
  // Entries lacking a colon, a name or a value are dropped: x, :y and z: leave just two.
  EXPECT_EQ(props.size(), 2u);
  EXPECT_EQ(props.at("font-weight"), "bold");
  // A later rule replaces an earlier one of the same selector instead of merging with it, but an
  // empty one does not erase it.
  auto later = Morvane::dumb_css_parser(".a{x:1}.a{y:2}.a{}");
  ASSERT_EQ(later.count(".a"), 1u);
  EXPECT_EQ(later[".a"].count("y"), 1u);
  EXPECT_EQ(later[".a"].count("x"), 0u);
}

TEST(GoogleDocs, StyleQueries) {
  using morvane::StyleMap;
  EXPECT_EQ(Morvane::google_list_style({{"list-style-type", "disc"}}, "ol"), "ul");
  EXPECT_EQ(Morvane::google_list_style({{"list-style-type", "none"}}, "ol"), "ul");
  EXPECT_EQ(Morvane::google_list_style({{"list-style-type", "decimal"}}, "ul"), "ol");
  // The comparison is case-sensitive, so "Disc" is not recognised as a bullet and falls to ol.
  // Without the property, the tag itself decides.
  EXPECT_EQ(Morvane::google_list_style({{"list-style-type", "Disc"}}, "ul"), "ol");
  EXPECT_EQ(Morvane::google_list_style({}, "ul"), "ul");
  EXPECT_EQ(Morvane::google_list_style({}, "ol"), "ol");
  EXPECT_TRUE(Morvane::google_has_height({{"height", ""}}));
  // The order is fixed as decoration, style, weight. 700 is reported as bold, while 1001 below
  // passes through as text.
  EXPECT_EQ(
      Morvane::google_text_emphasis(
          {{"font-weight", "700"}, {"font-style", "italic"}, {"text-decoration", "underline"}}),
      (std::vector<std::string>{"underline", "italic", "bold"}));
  EXPECT_EQ(Morvane::google_text_emphasis({{"font-weight", "1001"}}),
            std::vector<std::string>{"1001"});
  EXPECT_EQ(Morvane::google_text_emphasis({{"font-weight", "normal"}}),
            std::vector<std::string>{"normal"});
  for (const char* f : {"Courier New", "\"Courier New\"", " 'Consolas' , monospace"})
    EXPECT_TRUE(Morvane::google_fixed_width_font({{"font-family", f}})) << f;
  // Only the first family in the list counts, and its quotes must match to be stripped.
  for (const char* f : {"Arial", "\"Roboto Mono\"", "monospace, Consolas", "'Consolas\""})
    EXPECT_FALSE(Morvane::google_fixed_width_font({{"font-family", f}})) << f;
}

TEST(GoogleDocs, NestCount) {
  Morvane m;
  m.google_list_indent = 36;
  struct Row {
    const char* margin;
    std::int64_t count;
  };
  // The margin is divided by the indent of 36, dropping the fraction: 72 gives 2 and 18 gives 0.
  // Results are held within 1000 either way, so 1800000000 does not give 50000000.
  for (const Row& r : std::initializer_list<Row>{{"36pt", 1},
                                                 {"72pt", 2},
                                                 {"18pt", 0},
                                                 {"-72pt", -2},
                                                 {"x", 0},
                                                 {"pt", 0},
                                                 {"1.5pt", 0},
                                                 {"1800000000pt", 1000},
                                                 {"-1800000000pt", -1000}})
    EXPECT_EQ(m.google_nest_count({{"margin-left", r.margin}}), r.count) << r.margin;
  EXPECT_EQ(m.google_nest_count({}), 0);
  // A zero indent must yield 0 instead of dividing by it.
  m.google_list_indent = 0;
  EXPECT_EQ(m.google_nest_count({{"margin-left", "72pt"}}), 0);
}

TEST(GoogleDocs, ElementStyleOrder) {
  morvane::StyleSheet sheet{{".a", {{"color", "red"}, {"x", "1"}}}, {".b", {{"color", "blue"}}}};
  AttrMap attrs;
  attrs.set("class", "a b");
  attrs.set("style", "x: 2");
  // Later sources win: the parent's green gives way to red from .a, then to blue from .b, and the
  // inline x: 2 overrides the class's 1. y comes through from the parent untouched.
  auto style = Morvane::element_style(attrs, sheet, {{"color", "green"}, {"y", "3"}});
  EXPECT_EQ(style.at("color"), "blue");
  EXPECT_EQ(style.at("x"), "2");
  EXPECT_EQ(style.at("y"), "3");
}

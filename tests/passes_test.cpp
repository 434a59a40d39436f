// Wrapping, the whole-text fixes and the program's clean-ups. The fixes are
// scans; randomized texts hold them to the patterns they replace.
#include <gtest/gtest.h>

#include <random>

#include "markdownify.h"
#include "morvane.h"
#include "text_ops.h"

using morvane::Morvane;

// Width zero turns wrapping off altogether: the four line feeds stay, and none is added at the end
// as other widths do.
TEST(Wrapping, ZeroWidthReturnsTheTextUnchanged) {
  Morvane m;
  m.body_width = 0;
  EXPECT_EQ(m.optwrap("a very long line\n\n\n\nx"), "a very long line\n\n\n\nx");
}

TEST(Wrapping, CutsParagraphLinesAndKeepsListsWhole) {
  Morvane m;
  m.body_width = 10;
  // Cuts fall after each ten characters without regard to words, so the third piece keeps its
  // leading space. "End" arrives with two trailing spaces and leaves with four, followed by one
  // line feed instead of a blank line.
  EXPECT_EQ(m.optwrap("Hello world, this is long\n\n* item one\n* item two\n\nEnd  \nnext line\n"),
            "Hello worl\nd, this is\n long\n\n* item one\n* item two\n\nEnd    \nnext line\n\n");
  EXPECT_EQ(m.optwrap("    indented code line that is long"),
            "    indented code line that is long\n");
  EXPECT_EQ(m.optwrap("1. a numbered item that is long"), "1. a numbered item that is long\n");
  // The carriage return and line feed count as one character, not as a line feed, so the text
  // stays a single paragraph.
  EXPECT_EQ(m.optwrap("a\r\nb"), "a\r\nb\n\n");
}

TEST(Wrapping, Skipwrap) {
  Morvane m;
  // A bare "--" is left uncut while "-- signature" is not, and a leading star is enough even with
  // no space after it.
  for (const char* line :
       {"---", "--", "*emphasis*", "+ x", "12. x", "    code", "\tcode", "- x", "  * x"})
    EXPECT_TRUE(m.skipwrap(line)) << line;
  for (const char* line : {"-- signature", "+x", "12.x", "plain", "ab", ""})
    EXPECT_FALSE(m.skipwrap(line)) << line;
}

// Random lines hold the scans of the default list matchers to the patterns.
TEST(Wrapping, SkipwrapScansAgreeWithThePatterns) {
  // The first object keeps its default matchers; the second has the same rules assigned as regular
  // expressions.
  Morvane scans, patterns;
  patterns.ordered_list_matcher = "(?:\\d+\\.\\s)";
  patterns.unordered_list_matcher = "(?:[-\\*\\+]\\s)";
  // U+0663 is a digit to \d, and U+00A0 and U+2028 are white space to \s, so a scan that knew only
  // ASCII would disagree here.
  const std::vector<std::string> pieces{"1",      "23", "\u0663", ".", "+",      " ",
                                        "\u00A0", "\t", "x",      "-", "\u2028", "\n"};
  std::mt19937 rng(9);
  for (int i = 0; i < 20000; ++i) {
    std::string line;
    for (int k = static_cast<int>(rng() % 6); k > 0; --k) line += pieces[rng() % pieces.size()];
    ASSERT_EQ(scans.skipwrap(line), patterns.skipwrap(line)) << line;
  }
}

TEST(Fixes, Headlines) {
  EXPECT_EQ(Morvane::fixheadlines("[\n\n## A\n\n](u1)\n\n[\n\n## B\n\n](u2)"),
            "## [A](u1)\n\n## [B](u2)");
  // The title is copied as plain text: its "$1" and backslash must not be read as group
  // references.
  EXPECT_EQ(Morvane::fixheadlines("[\n\n## $1 \\x\n\n](u)"), "## [$1 \\x](u)");
  EXPECT_EQ(Morvane::fixheadlines("## [T\n\n][1]"), "## [T][1]");
  // With neither "[" nor "(" after the closing bracket there is no link, and the text stays as it
  // was.
  EXPECT_EQ(Morvane::fixheadlines("## T\n\n]x"), "## T\n\n]x");
}

TEST(Fixes, Brackets) {
  struct Row {
    const char* in;
    const char* out;
  };
  // A mark moves inside only if it occurs again before the "]" and a "[" or "(" follows. Of three
  // stars in "***[x**][1]" just two recur, so one stays outside.
  const Row rows[] = {
      {"`[codeop` \u2014 Compile][3]", "[`codeop` \u2014 Compile][3]"},
      {"**[x**][1]", "[**x**][1]"},
      {"_[x_](u)", "[_x_](u)"},
      {"**[abc\n\\1][1]**", "**[abc\n\\1][1]**"},
      {"**[note]**", "**[note]**"},
      {"`[` and `]`", "`[` and `]`"},
      {"  **[x**][1]", "  [**x**][1]"},
      {"***[x**][1]", "*[**x**][1]"},
      {"a **[b**][1] c _[d_](e)", "a [**b**][1] c [_d_](e)"},
  };
  for (const Row& r : rows) EXPECT_EQ(Morvane::fixbrackets(r.in), r.out) << r.in;
}

TEST(CleanUp, ListLinesBlankLinesAndBreaks) {
  struct Row {
    const char* in;
    const char* out;
  };
  // A bullet is a mark and a space anywhere in a line, which is why the dash within the prose row
  // counts. Spaces between line feeds, or a carriage return before them, prevent the joining.
  const Row rows[] = {
      {"* a\n\n\n* b", "* a\n* b"},
      {"a\n\n\n\nb", "a\n\nb"},
      {"a\nb\n\nc", "a\nb\n\nc"},
      {"x__BR__\ny", "x  \ny"},
      {"prose - with dash\n\n- item", "prose - with dash\n- item"},
      {"* a\n  \n* b", "* a\n  \n* b"},
      {"* a\n\n+ b\n\n- c", "* a\n+ b\n- c"},
      {"* a\r\n\n* b", "* a\r\n\n* b"},
      // Bullets are read before breaks become spaces.
      {"-__BR__ x\n\n* b", "-   x\n\n* b"},
      {"* a__BR__\n\n* b", "* a  \n* b"},
      {"* a__BR__ b__BR__\n\n\n- c__BR__", "* a   b  \n- c  "},
      {"x____BR__", "x__  "},
  };
  for (const Row& r : rows) EXPECT_EQ(morvane::clean_up(r.in), r.out) << r.in;
}

namespace {

std::string random_text(std::mt19937& rng, const std::vector<std::string>& alphabet, int max) {
  std::string s;
  // Gives zero to max - 1 pieces; max must be positive, as it is a divisor.
  for (int k = static_cast<int>(rng() % max); k > 0; --k) s += alphabet[rng() % alphabet.size()];
  return s;
}

}  // namespace

TEST(Fixes, ScansAgreeWithThePatterns) {
  std::mt19937 rng(20261221);
  const std::vector<std::string> brackets{"*", "_",  "`", "[",  "]",  "(",
                                          " ", "\n", "a", "\t", "**", "bcdefghijklmnopq"};
  const std::vector<std::string> headings{"#",  "# ", " ",  "[",      "]",  "(",  ")",
                                          "\n", "a",  "\r", "\u2028", "](", "\n]"};
  // The pattern's dot stops at U+2028, U+0085, \x0B and \r too. U+0301 and U+0600 merge with a
  // neighbouring character and can keep "__BR__" from matching.
  const std::vector<std::string> lists{"*",      "-",      "+",  " ",      "\n",    "a",
                                       "\u2028", "\x0B",   "\r", "\u0085", "* ",    "- ",
                                       "+ ",     "__BR__", "_",  "\u0301", "\u0600"};
  const std::vector<std::string> words{"abcdefgh", "ijklmnopq", "\n\n", "rs tu"};
  const std::vector<std::string> arrows{"[^", "]: ", " \u21A9", "\u21A9", " ", "]",
                                        ":",  "\n",  "a",       "\u2028", "["};
  for (int i = 0; i < 20000; ++i) {
    std::string b = random_text(rng, brackets, 14);
    ASSERT_EQ(
        Morvane::fixbrackets(b),
        morvane::re::sub("(\\s*)(`|[\\*_]+)\\[([^\\]]*?\\2[^\\]]*\\])(?=[\\[(])", "$1[$2$3", b))
        << b;
    std::string h = random_text(rng, headings, 14);
    ASSERT_EQ(
        Morvane::fixheadlines(h),
        morvane::re::sub("(?:\\[\\n*)?(#+) \\[?(.*?)\\n+\\]([\\[\\(].*?[\\]\\)])", "$1 [$2]$3", h))
        << h;
    std::string f = random_text(rng, arrows, 12);
    ASSERT_EQ(Morvane::remove_footnote_arrows(f),
              morvane::re::sub("(\\[\\^(.*?)\\]\\: (.*?)) \u21A9", "$1", f))
        << f;
    // Long enough for the scans that skip eight bytes at a time.
    std::string l =
        random_text(rng, lists, 14) + random_text(rng, words, 4) + random_text(rng, lists, 14);
    ASSERT_EQ(morvane::join_list_lines(l),
              morvane::re::sub("([\\*\\-\\+] .*?)\\n+(?=[\\*\\-\\+] )", "$1\n", l))
        << l;
    // The order matters: list lines are joined first, then longer runs of line feeds shrink to
    // two, and breaks become spaces last.
    ASSERT_EQ(morvane::clean_up(l),
              morvane::replace(morvane::re::sub("\\n\\n+", "\n\n", morvane::join_list_lines(l)),
                               "__BR__", "  "))
        << l;
  }
}

// Markdown escaping of text runs.
#include <gtest/gtest.h>

#include <random>

#include "morvane.h"

using morvane::Morvane;

TEST(Escaping, LinkCharacters) {
  Morvane m;
  // Read without the C++ escapes, the input is a(b)[c]\d and the result a\(b\)\[c\]\\d: each
  // bracket, parenthesis and backslash gains one backslash in front, and the letters stay as they
  // are.
  EXPECT_EQ(m.escape_md("a(b)[c]\\d"), "a\\(b\\)\\[c\\]\\\\d");
  EXPECT_EQ(m.escape_md(""), "");
}

TEST(Escaping, Sections) {
  Morvane m;
  struct Row {
    // The text and the snob flag are the two arguments of escape_md_section; out is the whole
    // expected result, so a row also fails when something is escaped that should be left alone.
    const char* in;
    bool snob;
    const char* out;
  };
  // Several rows come in pairs that mark where a rule stops. "1. item" is escaped but "1.5 kg" is
  // not, because no white space follows the dot. "a\n + b" is escaped on its second line, while
  // "a\n- b" stays as it is, and "- a" at the start of the text is escaped.
  const Row rows[] = {
      {"1. item", false, "1\\. item"},
      {"  12. x", false, "  12\\. x"},
      {"1.5 kg", false, "1.5 kg"},
      {"x\n2. y", false, "x\n2\\. y"},
      {"+ a", false, "\\+ a"},
      {"+a", false, "+a"},
      {"a\n + b", false, "a\n \\+ b"},
      {"- a", false, "\\- a"},
      {"-- x", false, "\\-- x"},
      {"-a", false, "-a"},
      {"a\n- b", false, "a\n- b"},
      {"a\\*b", false, "a\\\\*b"},
      {"a\\*b", true, "a\\\\\\*b"},
      {"a\\b", false, "a\\b"},
      {"\\\\", false, "\\\\\\"},
      {"*x* _y_ #1 !", true, "\\*x\\* \\_y\\_ \\#1 \\!"},
      {"*x* _y_ #1 !", false, "*x* _y_ #1 !"},
      {"{a} (b) `c`", true, "\\{a\\} \\(b\\) \\`c\\`"},
      {"\\.\\-\\+", false, "\\\\.\\\\-\\\\+"},
      {"", false, ""},
      {"\u0663. arabic digit", false, "\u0663\\. arabic digit"},
  };
  for (const Row& r : rows) EXPECT_EQ(m.escape_md_section(r.in, r.snob), r.out) << r.in;
}

TEST(Escaping, ChangedPatternFieldsAreUsed) {
  Morvane m;
  // The replacement puts a backslash between groups 1 and 2, so a pattern set here needs both
  // groups. "axy" matches x and y and becomes "ax\y"; a scan fixed to the default pattern would
  // leave it unchanged.
  m.md_dash_matcher = "(x)(y)";
  EXPECT_EQ(m.escape_md_section("axy"), "ax\\y");
}

namespace {

// Random texts over the characters that escaping and white space react to,
// some long enough for the scans that skip sixteen bytes at a time.
std::string random_text(std::mt19937& rng, bool ascii = false) {
  // The last entry is sixteen letters long, so one pick is enough to fill a whole sixteen-byte
  // step.
  static const std::vector<std::string> alphabet{
      "\\",     "`",      "*",  "_",    "{",      "]",    "(",
      "#",      "!",      "+",  "-",    ".",      "1",    "23",
      "\u0663", " ",      "\t", "\n",   "\r",     "\r\n", "\u2028",
      "\u00A0", "\u3000", "a",  "\x0B", "\u0085", "\x1C", "bcdefghijklmnopq"};
  // Mostly ASCII that no escape applies to, where text runs take a short way.
  static const std::vector<std::string> plain{" ",
                                              "  ",
                                              "\t",
                                              "\n",
                                              "\r\n",
                                              "\x0C",
                                              "\x01",
                                              "\x7F",
                                              "-",
                                              ".",
                                              "+",
                                              "1",
                                              "23",
                                              "a",
                                              "x.",
                                              "bcdefghijklmnopq",
                                              "rs tu vw xy z ab",
                                              "\\",
                                              "*",
                                              "\u00A0"};
  // With ascii set, three calls in four draw from plain and the fourth from alphabet, so the short
  // way also meets texts it has to give up on.
  const std::vector<std::string>& from = ascii && rng() % 4 ? plain : alphabet;
  std::string s;
  // Between zero and nine pieces are joined, so the empty text turns up as well.
  for (int k = static_cast<int>(rng() % 10); k > 0; --k) s += from[rng() % from.size()];
  return s;
}

}  // namespace

// The escaping steps are scans; random texts hold them to the patterns.
TEST(Escaping, ScansAgreeWithThePatterns) {
  Morvane m;
  // The backslash step has to come first. The later steps insert backslashes of their own, and
  // running it after them could double those.
  auto reference = [&](const std::string& text, bool snob) {
    std::string t = morvane::re::sub(m.md_backslash_matcher, "\\\\\\1", text);
    if (snob) t = morvane::re::sub(m.md_chars_matcher_all, "\\\\\\1", t);
    t = morvane::re::sub(m.md_dot_matcher, "\\1\\\\\\2", t);
    t = morvane::re::sub(m.md_plus_matcher, "\\1\\\\\\2", t);
    return morvane::re::sub(m.md_dash_matcher, "\\1\\\\\\2", t);
  };
  // The fixed seed gives the same texts in every run, so a failure can be repeated.
  std::mt19937 rng(3);
  for (int i = 0; i < 30000; ++i) {
    std::string s = random_text(rng);
    bool snob = rng() % 2;
    ASSERT_EQ(m.escape_md_section(s, snob), reference(s, snob)) << s << " snob=" << snob;
  }
}

// A text run is escaped and collapsed in one pass, an open abbreviation
// keeping the escaped text; o() takes the same steps one by one.
TEST(Escaping, OnePassTextRunsAgreeWithTheSteps) {
  std::mt19937 rng(5);
  for (int i = 0; i < 40000; ++i) {
    const bool ascii = i % 2;
    std::string s = random_text(rng, ascii) + random_text(rng, ascii);
    Morvane fused, steps;
    fused.google_doc = steps.google_doc = false;
    // One draw is assigned to both objects; a separate draw for each would make them differ before
    // any text is handled.
    fused.escape_snob = steps.escape_snob = rng() % 2;
    fused.code = steps.code = rng() % 4 == 0;
    fused.quiet = steps.quiet = rng() % 8 == 0;
    if (rng() % 2) fused.abbr_data = steps.abbr_data = "";
    fused.handle_data(s);
    // In code the text goes to o() unescaped, so the steps side has to choose between s and the
    // escaped text itself.
    steps.o(steps.code ? s : steps.escape_md_section(s, steps.escape_snob), true);
    ASSERT_EQ(fused.outtextlist, steps.outtextlist) << s;
    // space and abbr_data are compared as well, since a difference in them need not show in
    // outtextlist.
    ASSERT_EQ(fused.space, steps.space) << s;
    ASSERT_EQ(fused.abbr_data, steps.abbr_data) << s;
  }
}

// Texts are read sixteen bytes at a time, the last block overlapping the
// one before, and a shorter text in overlapping loads: a byte that needs
// work is found in every lane, also a space pair split between two blocks.
TEST(Escaping, OnePassTextRunsAgreeAtEveryOffset) {
  for (std::size_t n : {1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 31, 32, 33, 47}) {
    for (std::size_t at = 0; at < n; ++at) {
      for (std::string_view odd : {"  ", "\t", "\n", "\\*", "\u00E9", " 1. ", "-", "+"}) {
        std::string s(n, 'a');
        s.replace(at, std::min(odd.size(), n - at), odd.substr(0, n - at));
        Morvane fused, steps;
        fused.google_doc = steps.google_doc = false;
        fused.handle_data(s);
        steps.o(steps.escape_md_section(s, false), true);
        ASSERT_EQ(fused.outtextlist, steps.outtextlist) << s;
        ASSERT_EQ(fused.space, steps.space) << s;
      }
    }
  }
}

TEST(Escaping, LongWhiteSpaceRunsStayLinear) {
  Morvane m;
  // Retrying a white space match from every newline would cost about 200,000 * 200,000 / 2, or 20
  // billion, steps. No time is measured here; such a slowdown shows as a test that hardly ends.
  std::string s = std::string(200000, '\n') + "1. x";
  // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of 200,000 characters.
  EXPECT_TRUE(m.escape_md_section(s) == std::string(200000, '\n') + "1\\. x");
}

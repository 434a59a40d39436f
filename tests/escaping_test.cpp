// Markdown escaping of text runs.
#include <gtest/gtest.h>

#include "morvane.h"

using morvane::Morvane;

TEST(Escaping, LinkCharacters) {
  Morvane m;
  EXPECT_EQ(m.escape_md("a(b)[c]\\d"), "a\\(b\\)\\[c\\]\\\\d");
  EXPECT_EQ(m.escape_md(""), "");
}

TEST(Escaping, Sections) {
  Morvane m;
  struct Row {
    const char* in;
    bool snob;
    const char* out;
  };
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
  m.md_dash_matcher = "(x)(y)";
  EXPECT_EQ(m.escape_md_section("axy"), "ax\\y");
}

// Deeply nested documents: the parser builds the whole chain without
// recursion and without quadratic work, and the shape is exactly the nested
// one the standard gives (checked by walking it, not by printing it).
#include "parser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using morvane::html::Node;
using morvane::html::NodeType;
using morvane::html::ParsedDocument;

struct Shape {
  std::size_t elements = 0;
  std::size_t depth = 0;  // of the deepest element, html being 1
  std::string_view deepest;
};

Shape measure(const Node* document) {
  Shape s;
  std::vector<std::pair<const Node*, std::size_t>> work;
  for (const Node* c = document->first_child(); c; c = c->next_sibling()) work.emplace_back(c, 1);
  while (!work.empty()) {
    auto [n, depth] = work.back();
    work.pop_back();
    if (n->type != NodeType::Element) continue;
    ++s.elements;
    if (depth > s.depth) {
      s.depth = depth;
      s.deepest = n->name();
    }
    for (const Node* c = n->first_child(); c; c = c->next_sibling())
      work.emplace_back(c, depth + 1);
  }
  return s;
}

struct DeepCase {
  const char* name;
  std::string (*unit)(std::size_t i);  // the markup repeated, for level i
  std::size_t elements_per_unit;
  const char* deepest;
};

std::string div_unit(std::size_t) { return "<div>"; }
std::string b_unit(std::size_t) { return "<b>"; }
std::string b_id_unit(std::size_t i) { return "<b id=" + std::to_string(i) + ">"; }
std::string cell_unit(std::size_t) { return "<table><tr><td>"; }  // table, tbody, tr, td
std::string list_unit(std::size_t) { return "<ul><li>"; }
std::string quote_unit(std::size_t) { return "<blockquote>"; }

const DeepCase kCases[] = {
    {"div", div_unit, 1, "div"},       {"b", b_unit, 1, "b"},
    {"b_with_ids", b_id_unit, 1, "b"}, {"table_cells", cell_unit, 4, "td"},
    {"ul_li", list_unit, 2, "li"},     {"blockquote", quote_unit, 1, "blockquote"},
};

class DeepNesting : public testing::TestWithParam<DeepCase> {};

TEST_P(DeepNesting, BuildsTheFullChain) {
  constexpr std::size_t kLevels = 100000;
  const DeepCase& c = GetParam();
  std::string input;
  for (std::size_t i = 0; i < kLevels; ++i) input += c.unit(i);
  input += "x";
  auto start = std::chrono::steady_clock::now();
  ParsedDocument doc(input);
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::cout << c.name << ": " << kLevels << " levels parsed in " << took.count() << " s\n";
  Shape s = measure(doc.root());
  // html and head and body, then every level.
  EXPECT_EQ(s.elements, 3 + kLevels * c.elements_per_unit);
  EXPECT_EQ(s.depth, 2 + kLevels * c.elements_per_unit);
  EXPECT_EQ(s.deepest, c.deepest);
}

INSTANTIATE_TEST_SUITE_P(Levels, DeepNesting, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DeepCase>& info) {
                           return std::string(info.param.name);
                         });

// Deep stacks followed by as many tokens whose rules look down the stack
// (scope checks, stray end tags, the insertion-mode reset): each answer must
// come without a walk, or these take minutes instead of milliseconds.
struct RepeatCase {
  const char* name;
  const char* prefix;
  const char* opener;    // repeated kLevels times
  const char* repeated;  // then this, kLevels times
  std::size_t elements_per_repeat;
  std::size_t fixed_elements;  // html, head, body and what the prefix adds
  std::size_t fixed_depth;
  std::size_t depth_per_level;
  const char* deepest;
};

const RepeatCase kRepeats[] = {
    {"body_end_tags", "", "<div>", "</body>", 0, 3, 2, 1, "div"},
    {"stray_custom_end_tags", "", "<x-a>", "</x-b>", 0, 3, 2, 1, "x-a"},
    {"definition_items", "", "<address>", "<dd></dd>", 1, 3, 3, 1, "dd"},
    {"tables_closed", "", "<div>", "<table></table>", 1, 3, 3, 1, "table"},
    {"svg_stray_end_tags", "<svg>", "<g>", "</x>", 0, 4, 3, 1, "g"},
    {"svg_end_tags_of_an_outer_svg", "<svg><g><foreignObject><div><svg>", "<rect>", "</g>", 0, 8, 7,
     1, "rect"},
    {"quirks_paragraph_in_cell", "<p><table><td>", "<div>", "<div>", 1, 8, 7, 2, "div"},
    {"formatting_end_tags_out_of_scope", "<b><div><object>", "<span>", "</b>", 0, 6, 5, 1, "span"},
};

class RepeatedLookups : public testing::TestWithParam<RepeatCase> {};

TEST_P(RepeatedLookups, StayLinear) {
  constexpr std::size_t kLevels = 100000;
  const RepeatCase& c = GetParam();
  std::string input = c.prefix;
  for (std::size_t i = 0; i < kLevels; ++i) input += c.opener;
  for (std::size_t i = 0; i < kLevels; ++i) input += c.repeated;
  auto start = std::chrono::steady_clock::now();
  ParsedDocument doc(input);
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::cout << c.name << ": parsed in " << took.count() << " s\n";
  Shape s = measure(doc.root());
  EXPECT_EQ(s.elements, c.fixed_elements + kLevels * (1 + c.elements_per_repeat));
  EXPECT_EQ(s.deepest, c.deepest);
  EXPECT_EQ(s.depth, c.fixed_depth + kLevels * c.depth_per_level);
}

INSTANTIATE_TEST_SUITE_P(Lookups, RepeatedLookups, testing::ValuesIn(kRepeats),
                         [](const testing::TestParamInfo<RepeatCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

// Each later <html> or <body> tag adds its new attributes to the element
// that is open: 100,000 tags of one attribute each end as one long list.
TEST(ManyTags, AddAttributesToHtmlAndBody) {
  constexpr std::size_t kTags = 100000;
  std::string input = "<body>";
  for (std::size_t i = 0; i < kTags; ++i) {
    input += "<html h" + std::to_string(i) + "><body b" + std::to_string(i) + " b0>";
  }
  ParsedDocument doc(input);
  const Node* html = doc.root()->first_child();
  ASSERT_NE(html, nullptr);
  const Node* body = html->last_child();
  ASSERT_NE(body, nullptr);
  ASSERT_EQ(html->attributes().size(), kTags);
  ASSERT_EQ(body->attributes().size(), kTags);
  EXPECT_EQ(html->attributes()[kTags - 1].name, "h" + std::to_string(kTags - 1));
  EXPECT_EQ(body->attributes()[kTags - 1].name, "b" + std::to_string(kTags - 1));
}

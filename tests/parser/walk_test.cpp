// The walk the converter sees (html_document.h) and the two ways of
// holding the input: every node entered and left in document order with
// its depth, template contents as the template's children, and a borrowed
// input giving the same tree as a copied one.
#include "html_document.h"
#include "parser.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using morvane::html::Attribute;
using morvane::html::Document;
using morvane::html::NodeType;
using morvane::html::ParsedDocument;

// "+name depth [attr=value ...]" on enter, "-name depth" on leave, one per line.
class Recorder final : public morvane::html::Visitor {
 public:
  void enter(std::string_view name, std::span<const Attribute> attrs, std::size_t depth) override {
    out += '+';
    out += name;
    out += ' ' + std::to_string(depth);
    for (const Attribute& a : attrs) {
      out += ' ';
      out += a.name;
      out += '=';
      out += a.value;
    }
    out += '\n';
  }
  void leave(std::string_view name, std::size_t depth) override {
    out += '-';
    out += name;
    out += ' ' + std::to_string(depth) + '\n';
  }
  std::string out;
};

std::string walk(std::string_view html) {
  Document doc(html);
  Recorder r;
  doc.walk(r);
  return r.out;
}

// The part of a walk inside body, without the "+body"/"-body" lines.
std::string body_walk(std::string_view html) {
  std::string all = walk(html);
  std::size_t from = all.find("+body 2\n");
  std::size_t to = all.rfind("-body 2\n");
  if (from == std::string::npos || to == std::string::npos) return "no body:\n" + all;
  from += 8;
  return all.substr(from, to - from);
}

struct WalkCase {
  const char* name;
  const char* html;
  const char* expected;  // body_walk
};

// Each starts in body: templates and style elements would go to head first.
const WalkCase kWalkCases[] = {
    {"text_and_elements", "<p class=a id=b>x<br>y</p>",
     "+p 3 class=a id=b\n+#text 4 text=x\n-#text 4\n+br 4\n-br 4\n+#text 4 text=y\n-#text 4\n"
     "-p 3\n"},
    // Contents only: the walk goes from the last content child back to the template.
    {"template_contents", "<body><template><i>a</i>b</template><u>c</u>",
     "+template 3\n+i 4\n+#text 5 text=a\n-#text 5\n-i 4\n+#text 4 text=b\n-#text 4\n"
     "-template 3\n+u 3\n+#text 4 text=c\n-#text 4\n-u 3\n"},
    {"nested_templates", "<body><template><template>x</template></template>",
     "+template 3\n+template 4\n+#text 5 text=x\n-#text 5\n-template 4\n-template 3\n"},
    {"empty_template", "<body><template></template>x",
     "+template 3\n-template 3\n+#text 3 text=x\n-#text 3\n"},
    {"style_data_and_comment", "<body><style>a{}</style><!--c-->",
     "+style 3\n+#data 4 data=a{}\n-#data 4\n-style 3\n+#comment 3 comment=c\n-#comment 3\n"},
    // Style and script text is data wherever the walk comes to it: after
    // going down into the element, and not for the texts met after going up.
    {"data_and_text_around_going_up", "<div><style>s</style>a<p>b</p>c</div>d<script>e</script>",
     "+div 3\n+style 4\n+#data 5 data=s\n-#data 5\n-style 4\n+#text 4 text=a\n-#text 4\n"
     "+p 4\n+#text 5 text=b\n-#text 5\n-p 4\n+#text 4 text=c\n-#text 4\n-div 3\n"
     "+#text 3 text=d\n-#text 3\n+script 3\n+#data 4 data=e\n-#data 4\n-script 3\n"},
    {"foreign_names_lowered", "<svg viewBox=1><foreignObject xlink:href=u></foreignObject></svg>",
     "+svg 3 viewbox=1\n+foreignobject 4 xlink:href=u\n-foreignobject 4\n-svg 3\n"},
};

class Walk : public testing::TestWithParam<WalkCase> {};

TEST_P(Walk, EntersAndLeavesInDocumentOrder) {
  EXPECT_EQ(body_walk(GetParam().html), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Walk, testing::ValuesIn(kWalkCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Walk, DocumentAndDoctypeFrameTheTree) {
  EXPECT_EQ(walk("<!DOCTYPE html>"),
            "+#document 0\n+#doctype 1 name=html\n-#doctype 1\n+html 1\n+head 2\n-head 2\n"
            "+body 2\n-body 2\n-html 1\n-#document 0\n");
}

TEST(Walk, DeepNestingLeavesEveryLevel) {
  std::string html;
  constexpr std::size_t kLevels = 50000;
  for (std::size_t i = 0; i < kLevels; ++i) html += "<div>";
  std::string out = walk(html);
  EXPECT_NE(out.find("+div " + std::to_string(kLevels + 2) + "\n"), std::string::npos);
  EXPECT_NE(out.find("-div 3\n-body 2\n-html 1\n-#document 0\n"), std::string::npos);
}

TEST(ParsedDocument, BorrowedInputGivesTheTreeOfACopiedOne) {
  const std::string html =
      "<!DOCTYPE html><title>t&amp;t</title><table><b>x</b><td a=&lt;>y<template>z</template>"
      "<svg><path d=1 xlink:href=u /></svg>";
  ParsedDocument copied(html);
  ParsedDocument borrowed(html, ParsedDocument::kBorrow);
  EXPECT_EQ(morvane::html::dump_tree(borrowed.root()), morvane::html::dump_tree(copied.root()));
  // Text that needed no decoding views the caller's buffer only when borrowed.
  auto text_of_y = [](const ParsedDocument& d) {
    const morvane::html::Node* n = d.root();
    while (n && !(n->type == NodeType::Text && n->text() == "y")) {
      if (n->first_child()) {
        n = n->first_child();
        continue;
      }
      while (n && !n->next_sibling()) n = n->parent();
      if (n) n = n->next_sibling();
    }
    return n ? n->text().data() : nullptr;
  };
  const char* in_input = html.data() + html.find(">y<") + 1;
  EXPECT_EQ(text_of_y(borrowed), in_input);
  EXPECT_NE(text_of_y(copied), in_input);
  EXPECT_NE(text_of_y(copied), nullptr);
}

}  // namespace

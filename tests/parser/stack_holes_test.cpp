// Elements taken out of the middle of the stack of open elements stay there
// as holes until the stack shrinks below them; later lookups by order (the
// adoption agency, foster parenting) must step over them. Each case leaves
// holes and then needs a lookup across them.
#include "parser.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using morvane::html::dump_tree;
using morvane::html::ParsedDocument;

struct Case {
  const char* name;
  const char* input;
  const char* tree;
};

class StackHoles : public testing::TestWithParam<Case> {};

TEST_P(StackHoles, BuildsTheStandardTree) {
  const Case& c = GetParam();
  EXPECT_EQ(dump_tree(ParsedDocument(c.input).root()), c.tree);
}

const Case kCases[] = {
    // head goes back on the stack for the template and leaves a hole under
    // it; the adoption agency inside looks its b up across that hole.
    {"head_under_template", "<head></head><template><b><p>x</b>y</template>",
     "| <html>\n"
     "|   <head>\n"
     "|     <template>\n"
     "|       content\n"
     "|         <b>\n"
     "|         <p>\n"
     "|           <b>\n"
     "|             \"x\"\n"
     "|           \"y\"\n"
     "|   <body>\n"},
    // </form> without a template takes the form out of the middle, right
    // where the search for b, below it, looks first.
    {"form_removed", "<b><form><div><div></form>x</b>y",
     "| <html>\n"
     "|   <head>\n"
     "|   <body>\n"
     "|     <b>\n"
     "|       <form>\n"
     "|     <div>\n"
     "|       <b>\n"
     "|       <div>\n"
     "|         <b>\n"
     "|           \"x\"\n"
     "|         \"y\"\n"},
    // The adoption agency's inner loop drops the formatting elements past
    // the third; </em> then finds its copy above the holes.
    {"inner_loop_holes", "<b><i><u><s><em><strong><div>x</b>y</em>z",
     "| <html>\n"
     "|   <head>\n"
     "|   <body>\n"
     "|     <b>\n"
     "|       <i>\n"
     "|         <u>\n"
     "|           <s>\n"
     "|             <em>\n"
     "|               <strong>\n"
     "|     <s>\n"
     "|       <em>\n"
     "|         <strong>\n"
     "|       <strong>\n"
     "|         <div>\n"
     "|           <em>\n"
     "|             <b>\n"
     "|               \"x\"\n"
     "|             \"y\"\n"
     "|           \"z\"\n"},
};

INSTANTIATE_TEST_SUITE_P(Parser, StackHoles, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace

// The tree builder's bookkeeping that the standard's plain lists do not
// have, each case leaning on one piece of it:
// - elements taken out of the middle of the stack of open elements stay
//   there as holes until the stack shrinks below them; later lookups by
//   order (the adoption agency, foster parenting) must step over them;
// - the list of active formatting elements reuses the room of dead entries
//   and counts markers instead of storing them: an element may keep a slot
//   whose entry went to another element, and a marker is only where the
//   count changes between neighbours;
// - "in body" takes its commonest tokens on a short path, in a loop that
//   looks only at the current node between them, and must leave every
//   other token to the general rules and pick up again after it.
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

class Bookkeeping : public testing::TestWithParam<Case> {};

TEST_P(Bookkeeping, BuildsTheStandardTree) {
  const Case& c = GetParam();
  EXPECT_EQ(dump_tree(ParsedDocument(c.input).root()), c.tree);
}

const Case kStackHoles[] = {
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

const Case kFormattingList[] = {
    // Noah's Ark drops the first b's entry while the b stays open, and the i
    // takes that entry over; the adoption agency's walk over the stack must
    // still see the first b as having none.
    {"stale_slot_reused", "<a><b><b><b><b><i><div>x</a>y",
     "| <html>\n"
     "|   <head>\n"
     "|   <body>\n"
     "|     <a>\n"
     "|       <b>\n"
     "|         <b>\n"
     "|           <b>\n"
     "|             <b>\n"
     "|               <i>\n"
     "|     <b>\n"
     "|       <b>\n"
     "|         <i>\n"
     "|           <div>\n"
     "|             <a>\n"
     "|               \"x\"\n"
     "|             \"y\"\n"},
    // The cell's marker keeps the i out of the cell, and the i comes back
    // once the cell has cleared its marker.
    {"reconstruct_stops_at_marker", "<p><i>a</p><table><tr><td>b</td></tr></table>c",
     "| <html>\n"
     "|   <head>\n"
     "|   <body>\n"
     "|     <p>\n"
     "|       <i>\n"
     "|         \"a\"\n"
     "|     <table>\n"
     "|       <tbody>\n"
     "|         <tr>\n"
     "|           <td>\n"
     "|             \"b\"\n"
     "|     <i>\n"
     "|       \"c\"\n"},
    // Each cell clears only its own entries: the inner cell's i, not the outer
    // cell's b.
    {"nested_cells_clear_their_own",
     "<table><tr><td><b>x<table><tr><td><i>y</td></tr></table>z</td></tr></table>w",
     "| <html>\n"
     "|   <head>\n"
     "|   <body>\n"
     "|     <table>\n"
     "|       <tbody>\n"
     "|         <tr>\n"
     "|           <td>\n"
     "|             <b>\n"
     "|               \"x\"\n"
     "|               <table>\n"
     "|                 <tbody>\n"
     "|                   <tr>\n"
     "|                     <td>\n"
     "|                       <i>\n"
     "|                         \"y\"\n"
     "|               \"z\"\n"
     "|     \"w\"\n"},
    // Three b copies come back after the p, the u takes the dropped entry's
    // room, and </b> finds the newest copy.
    {"noahs_ark_then_reuse", "<p><b><b><b><b>x</p><u>y</b>z",
     "| <html>\n"
     "|   <head>\n"
     "|   <body>\n"
     "|     <p>\n"
     "|       <b>\n"
     "|         <b>\n"
     "|           <b>\n"
     "|             <b>\n"
     "|               \"x\"\n"
     "|     <b>\n"
     "|       <b>\n"
     "|         <b>\n"
     "|           <u>\n"
     "|             \"y\"\n"
     "|         <u>\n"
     "|           \"z\"\n"},
    // The applet's end clears the entries after its marker, the inner b's
    // among them; </b> then finds the outer b's, from before the marker.
    {"marker_hides_older_entry", "<b><applet><i>x<b>y</applet>z</b>w",
     "| <html>\n"
     "|   <head>\n"
     "|   <body>\n"
     "|     <b>\n"
     "|       <applet>\n"
     "|         <i>\n"
     "|           \"x\"\n"
     "|           <b>\n"
     "|             \"y\"\n"
     "|       \"z\"\n"
     "|     \"w\"\n"},
    // The newest b entry is the inner b's, which the p's end closed: </b>
    // with the outer b current only drops that entry, and y stays in the b.
    {"end_tag_newest_entry_closed", "<b><p><b>x</p></b>y",
     "| <html>\n"
     "|   <head>\n"
     "|   <body>\n"
     "|     <b>\n"
     "|       <p>\n"
     "|         <b>\n"
     "|           \"x\"\n"
     "|       \"y\"\n"},
};

const Case kShortPath[] = {
    // The text of a foreign element and the end of its svg go to the
    // general rules; the text and end tag after them come back.
    {"foreign_current_node", "<span><svg><g>a</g></svg>b</span>c",
     "| <html>\n"
     "|   <head>\n"
     "|   <body>\n"
     "|     <span>\n"
     "|       <svg svg>\n"
     "|         <svg g>\n"
     "|           \"a\"\n"
     "|       \"b\"\n"
     "|     \"c\"\n"},
    // em breaks out of the svg, which leaves the p current for the text.
    {"breakout_from_svg", "<p><svg><em>x</em>y</svg>z",
     "| <html>\n"
     "|   <head>\n"
     "|   <body>\n"
     "|     <p>\n"
     "|       <svg svg>\n"
     "|       <em>\n"
     "|         \"x\"\n"
     "|       \"yz\"\n"},
    // With a template current, elements go to its contents.
    {"template_current", "<body><template><span>x</span><a>y</a></template>z",
     "| <html>\n"
     "|   <head>\n"
     "|   <body>\n"
     "|     <template>\n"
     "|       content\n"
     "|         <span>\n"
     "|           \"x\"\n"
     "|         <a>\n"
     "|           \"y\"\n"
     "|     \"z\"\n"},
    // An a while one is in the list closes it through the adoption agency.
    {"a_inside_a", "<a>x<b>y<a>z",
     "| <html>\n"
     "|   <head>\n"
     "|   <body>\n"
     "|     <a>\n"
     "|       \"x\"\n"
     "|       <b>\n"
     "|         \"y\"\n"
     "|     <b>\n"
     "|       <a>\n"
     "|         \"z\"\n"},
    // The newline right after <pre> goes, the one after a tag in it stays.
    {"newline_after_pre", "<pre>\n\nx</pre><pre><span>\ny</span></pre>",
     "| <html>\n"
     "|   <head>\n"
     "|   <body>\n"
     "|     <pre>\n"
     "|       \"\nx\"\n"
     "|     <pre>\n"
     "|       <span>\n"
     "|         \"\ny\"\n"},
    // A list item closes the open one, but not across the ul.
    {"list_items", "<li>a<li>b<ul><li>c</ul>d",
     "| <html>\n"
     "|   <head>\n"
     "|   <body>\n"
     "|     <li>\n"
     "|       \"a\"\n"
     "|     <li>\n"
     "|       \"b\"\n"
     "|       <ul>\n"
     "|         <li>\n"
     "|           \"c\"\n"
     "|       \"d\"\n"},
    // A div closes the p; the stray </p> then makes an empty one.
    {"block_closes_p", "<p>a<div>b</div>c</p>",
     "| <html>\n"
     "|   <head>\n"
     "|   <body>\n"
     "|     <p>\n"
     "|       \"a\"\n"
     "|     <div>\n"
     "|       \"b\"\n"
     "|     \"c\"\n"
     "|     <p>\n"},
    // In a table a span is foster-parented; in its cell the em is not.
    {"table_then_cell", "<table><span>x</span><tr><td><em>y</em></td></tr></table>",
     "| <html>\n"
     "|   <head>\n"
     "|   <body>\n"
     "|     <span>\n"
     "|       \"x\"\n"
     "|     <table>\n"
     "|       <tbody>\n"
     "|         <tr>\n"
     "|           <td>\n"
     "|             <em>\n"
     "|               \"y\"\n"},
};

std::string case_name(const testing::TestParamInfo<Case>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(StackHoles, Bookkeeping, testing::ValuesIn(kStackHoles), case_name);
INSTANTIATE_TEST_SUITE_P(FormattingList, Bookkeeping, testing::ValuesIn(kFormattingList),
                         case_name);
INSTANTIATE_TEST_SUITE_P(ShortPath, Bookkeeping, testing::ValuesIn(kShortPath), case_name);

}  // namespace

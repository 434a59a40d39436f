// The list of active formatting elements reuses the room of dead entries
// and counts markers instead of storing them: an element may keep a slot
// whose entry went to another element, and a marker is only where the
// count changes between neighbours. Each case leans on one of these.
#include "parser.h"

#include <gtest/gtest.h>

namespace {

using morvane::html::dump_tree;
using morvane::html::ParsedDocument;

struct Case {
  const char* name;
  const char* input;
  const char* tree;
};

class FormattingList : public testing::TestWithParam<Case> {};

TEST_P(FormattingList, BuildsTheStandardTree) {
  const Case& c = GetParam();
  EXPECT_EQ(dump_tree(ParsedDocument(c.input).root()), c.tree);
}

const Case kCases[] = {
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
};

INSTANTIATE_TEST_SUITE_P(Parser, FormattingList, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace

// Example files: each case is an HTML input, an options line and the exact
// expected result of a conversion.
//
//   ### a name
//   options: inline_links body_width=10
//   --- html
//   <p>input</p>
//   --- main
//   expected result of Morvane::main, up to the line "==="
//   ===
//
// Every line of an expected section ends with a line feed, so "a\n\n" is the
// line "a" and one empty line. The html section is its lines joined by line
// feeds, without a final one. An optional
// "--- output" section gives the program's exact standard output the same
// way; without it, cases with default options expect clean_up(main) and a
// line feed from the program. Lines starting with "#" before a case are
// comments; "### " opens a case only outside a section.
#pragma once

#include <string>
#include <vector>

#include "morvane.h"

struct Case {
  std::string file;
  std::string name;
  std::string html;
  std::string main;
  bool has_output = false;
  std::string output;
  morvane::Options options;
  bool default_options = true;
  std::vector<std::string> flags;  // the same options as flags of the morvane command
};

std::vector<Case> load_cases(const std::string& dir);

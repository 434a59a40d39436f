// Runs every document test of the html5lib tree-construction files through
// the parser and compares the dumped tree exactly. Fragment tests and tests
// for the scripting flag enabled are skipped: the parser parses documents,
// with scripting disabled.
#include "parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using morvane::html::ParsedDocument;

struct Case {
  std::size_t line = 0;  // of "#data"
  std::string data;
  std::string expected;
  bool skip = false;
};

// Tests that do not pass, by file and line of "#data", with the reason.
const std::map<std::pair<std::string, std::size_t>, std::string> kExpectedFailures = {};

// Splits at each '\n' and drops it. A final newline adds no empty last entry: "a\n\nb\n" gives
// "a", "" and "b". A '\r' stays on its line.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      if (start < text.size()) lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<Case> read_cases(const fs::path& file) {
  // Binary mode keeps the bytes of the test input as they are, whatever the platform does with
  // line ends. A file that cannot be opened gives no cases, which the test below reports as a
  // failure.
  std::ifstream in(file, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::vector<std::string> lines = split_lines(buffer.str());
  std::vector<Case> cases;
  std::size_t i = 0;
  while (i < lines.size()) {
    if (lines[i] != "#data") {
      ++i;
      continue;
    }
    Case c;
    c.line = i + 1;
    ++i;
    std::vector<std::string> data;
    while (i < lines.size() && lines[i] != "#errors") data.push_back(lines[i++]);
    // Newlines go only between lines: "a" and "" give "a\n", while a single line gives input
    // without a final newline.
    for (std::size_t k = 0; k < data.size(); ++k) {
      if (k) c.data += '\n';
      c.data += data[k];
    }
    // A skipped case is still read to its end, so that the search for the next "#data" starts
    // outside it.
    while (i < lines.size() && lines[i] != "#document") {
      if (lines[i] == "#document-fragment" || lines[i] == "#script-on") c.skip = true;
      ++i;
    }
    ++i;
    // The tree runs to the blank line before the next "#data" (or the end):
    // text nodes may hold blank lines of their own.
    std::vector<std::string> tree;
    // If "#document" was not found, i is already past the end, so the bound comes first. The test
    // of i + 1 keeps the look at the next line in range.
    while (i < lines.size() &&
           !(lines[i].empty() && (i + 1 == lines.size() || lines[i + 1] == "#data"))) {
      tree.push_back(lines[i++]);
    }
    for (const std::string& l : tree) c.expected += l + "\n";
    cases.push_back(std::move(c));
  }
  return cases;
}

std::vector<std::string> dat_files() {
  std::vector<std::string> names;
  fs::path dir = fs::path(MORVANE_HTML5LIB_DIR) / "tree-construction";
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path().extension() == ".dat")
      names.push_back(entry.path().filename().string());
  }
  // directory_iterator promises no order; sorting keeps the order of the tests stable.
  std::sort(names.begin(), names.end());
  return names;
}

class TreeConstruction : public testing::TestWithParam<std::string> {};

TEST_P(TreeConstruction, MatchesExpectedTree) {
  const std::string& name = GetParam();
  std::vector<Case> cases = read_cases(fs::path(MORVANE_HTML5LIB_DIR) / "tree-construction" / name);
  ASSERT_FALSE(cases.empty());
  int run = 0, failed = 0;
  for (const Case& c : cases) {
    if (c.skip) continue;
    ++run;
    ParsedDocument doc(c.data);
    std::string actual = morvane::html::dump_tree(doc.root());
    bool expected_failure = kExpectedFailures.count({name, c.line}) != 0;
    if (actual == c.expected) {
      // A listed case that starts to pass fails the test, so the list cannot keep outdated
      // entries.
      EXPECT_FALSE(expected_failure)
          << name << ":" << c.line << " passes now; drop it from kExpectedFailures";
      continue;
    }
    if (expected_failure) continue;
    ++failed;
    // Not fatal, so one run reports every mismatch in the file.
    ADD_FAILURE() << name << ":" << c.line << "\n#data\n"
                  << c.data << "\n#expected\n"
                  << c.expected << "#actual\n"
                  << actual;
  }
  std::cout << name << ": " << run - failed << " of " << run << " document tests pass\n";
}

INSTANTIATE_TEST_SUITE_P(Html5lib, TreeConstruction, testing::ValuesIn(dat_files()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           // Cuts the four characters of ".dat", which dat_files guarantees. Test
                           // names may hold only letters, digits and underscores, so "a-b.dat"
                           // becomes "a_b"; names that become equal would clash.
                           std::string n = info.param.substr(0, info.param.size() - 4);
                           for (char& ch : n) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return n;
                         });

}  // namespace

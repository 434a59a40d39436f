// Runs every example file case through the library and the programs.
#include <gtest/gtest.h>

#include "case_file.h"
#include "markdownify.h"
#include "process.h"

namespace {

// Loaded on the first call and kept, so the references and indices used by the tests stay valid.
// The test parameters are indices into this list.
const std::vector<Case>& all_cases() {
  static const std::vector<Case> cases = load_cases(MORVANE_CASES_DIR);
  return cases;
}

class Examples : public ::testing::TestWithParam<std::size_t> {};

TEST_P(Examples, Library) {
  const Case& c = all_cases()[GetParam()];
  EXPECT_EQ(morvane::convert(c.html, c.options), c.main) << c.file << ": " << c.name;
  // The shared case is const, so a copy is handed over.
  EXPECT_EQ(morvane::convert_owned(std::string(c.html), c.options), c.main)
      << c.file << ": " << c.name << " (text handed over)";
  // markdownify is called without options here, so only cases with the defaults can be compared.
  if (c.default_options) {
    std::string expected = c.has_output ? c.output : morvane::clean_up(c.main) + "\n";
    EXPECT_EQ(morvane::markdownify(c.html) + "\n", expected) << c.file << ": " << c.name;
  }
}

// The host program converts with the default options only, and its input,
// an environment value, cannot hold a NUL: it runs the cases that fit.
const std::vector<std::size_t>& program_cases() {
  // Holds positions in all_cases(), not in this shorter list, so that GetParam() means the same in
  // both suites.
  static const std::vector<std::size_t> indices = [] {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < all_cases().size(); ++i) {
      const Case& c = all_cases()[i];
      if (c.default_options && c.html.find('\0') == std::string::npos) out.push_back(i);
    }
    return out;
  }();
  return indices;
}

class ProgramExamples : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ProgramExamples, Program) {
  const Case& c = all_cases()[GetParam()];
  std::string expected = c.has_output ? c.output : morvane::clean_up(c.main) + "\n";
  // The HTML goes in as the environment value, with no arguments; the Command test passes nullopt
  // there and uses standard input.
  ProcessResult r = run_process(VANTRELMORVANE_PATH, {}, c.html);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, expected) << c.file << ": " << c.name;
}

// The command with the case's options as flags, on standard input.
TEST_P(Examples, Command) {
  const Case& c = all_cases()[GetParam()];
  // Unlike in the Library test, this also applies to cases with options: without an output section
  // they expect the cleaned-up main text and a line feed.
  std::string expected = c.has_output ? c.output : morvane::clean_up(c.main) + "\n";
  ProcessResult r = run_process(MORVANE_CLI_PATH, c.flags, std::nullopt, c.html);
  // Prints the command's error text if it fails, for instance over a flag it does not accept.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected) << c.file << ": " << c.name;
}

// The index keeps names unique when a file holds several cases: case 7 from "lists.txt" becomes
// "lists_7".
std::string case_name(const ::testing::TestParamInfo<std::size_t>& info) {
  const Case& c = all_cases()[info.param];
  std::string name = c.file.substr(0, c.file.find('.')) + "_" + std::to_string(info.param);
  // GoogleTest does not accept characters such as "-" or spaces in these names.
  for (char& ch : name)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

// Evaluated while tests are registered, before any of them runs, so the example files are already
// loaded by then.
INSTANTIATE_TEST_SUITE_P(Cases, Examples, ::testing::Range<std::size_t>(0, all_cases().size()),
                         case_name);
INSTANTIATE_TEST_SUITE_P(Cases, ProgramExamples, ::testing::ValuesIn(program_cases()), case_name);

}  // namespace

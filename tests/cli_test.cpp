// The morvane command: encodings, batch conversion and its errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "decode.h"
#include "markdownify.h"
#include "process.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a folder of its own and shorthands to write files into it, run the command and
// read back what it wrote.
class Command : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time apart. What an
    // earlier run left under the same name is removed first.
    dir_ = fs::temp_directory_path() /
           ("morvane-cli-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The name may hold folders, which must already exist. The stream is a temporary, closed at the
  // end of its statement, so the bytes are written before the command starts.
  std::string file(const std::string& name, const std::string& bytes) {
    fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Passes no environment value, unlike the runs of the host program, which get their HTML through
  // that third argument.
  static ProcessResult run(const std::vector<std::string>& args, const std::string& input = "") {
    return run_process(MORVANE_CLI_PATH, args, std::nullopt, input);
  }
  fs::path dir_;
};

}  // namespace

// Standard input by default, standard input named as "-", and a file must all give what the host
// program gives.
TEST_F(Command, SameOutputAsTheHostProgram) {
  const std::string html = "<h1>T</h1><p>a<br>b</p><ul><li>x</li><li>y</li></ul><a href='u'>l</a>";
  ProcessResult host = run_process(VANTRELMORVANE_PATH, {}, html);
  EXPECT_EQ(run({}, html).out, host.out);
  EXPECT_EQ(run({"-"}, html).out, host.out);
  EXPECT_EQ(run({file("a.html", html)}).out, host.out);
}

TEST_F(Command, OptionSpellings) {
  const std::string html = "<p>" + std::string(30, 'x') + "</p>";
  std::string expected = run({"--body-width", "10"}, html).out;
  // Thirty letters at width 10 break into three lines. The text is spelled out once, so the
  // comparisons below cannot all agree on a wrong result.
  EXPECT_EQ(expected, "xxxxxxxxxx\nxxxxxxxxxx\nxxxxxxxxxx\n\n\n");
  EXPECT_EQ(run({"--body-width=10"}, html).out, expected);
  std::string f = file("in.html", html);
  EXPECT_EQ(run({f, "--body-width", "10"}).out, expected);
  std::string dashed = file("-x.html", html);
  // After "--" the remaining arguments are taken as file names.
  EXPECT_EQ(run({"--body-width", "10", "--", dashed}).out, expected);
}

TEST_F(Command, SeveralFilesGoToStandardOutputInOrder) {
  std::string a = file("a.html", "<p>one</p>"), b = file("b.html", "<p>two</p>");
  ProcessResult r = run({a, b});
  EXPECT_EQ(r.status, 0);
  // The outputs follow each other with nothing added between them: "one\n\n" and then "two\n\n".
  EXPECT_EQ(r.out, "one\n\ntwo\n\n");
}

TEST_F(Command, OutputFile) {
  fs::path out = dir_ / "out.md";
  ProcessResult r = run({"-o", out.string()}, "<p>x</p>");
  EXPECT_EQ(r.status, 0);
  // With -o the result goes to the file and standard output stays empty.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read(out), "x\n\n");
}

TEST_F(Command, Encodings) {
  struct Row {
    std::string bytes;
    std::vector<std::string> args;
    std::string expected;
  };
  // The UTF-16 rows give their length, 2 bytes of mark and 8 of text, because a plain literal
  // would end at its first NUL. The rows fix an order of precedence: a byte-order mark beats
  // --encoding, which beats a meta tag, and UTF-8 is the fallback. So byte C1 is U+0430 under the
  // koi8-r tag, but invalid and shown as U+FFFD once --encoding says utf-8. A content attribute
  // without http-equiv does not count.
  const std::vector<Row> rows = {
      {"\xEF\xBB\xBF<p>caf\xC3\xA9</p>", {}, "caf\u00E9\n\n"},
      {std::string("\xFF\xFE<\0p\0>\0\xE9\0", 10), {}, "\u00E9\n\n"},
      {std::string("\xFE\xFF\0<\0p\0>\0\xE9", 10), {"--encoding", "windows-1252"}, "\u00E9\n\n"},
      {"<p>caf\xE9 \x93q\x94</p>", {"--encoding", "windows-1252"}, "caf\u00E9 \"q\"\n\n"},
      {"<meta charset=\"windows-1252\"><p>caf\xE9</p>", {}, "caf\u00E9\n\n"},
      {"<meta http-equiv=Content-Type content='text/html; charset=ISO-8859-1'><p>\xE9</p>",
       {},
       "\u00E9\n\n"},
      {"<meta content='text/html; charset=ISO-8859-1'><p>\xC3\xA9</p>", {}, "\u00E9\n\n"},
      {"<meta charset=\"koi8-r\"><p>\xC1</p>", {"--encoding", "utf-8"}, "\uFFFD\n\n"},
      {"<meta charset=\"koi8-r\"><p>\xC1</p>", {}, "\u0430\n\n"},
      {"<p>\xFF</p>", {}, "\uFFFD\n\n"},
  };
  for (const Row& r : rows) {
    ProcessResult p = run(r.args, r.bytes);
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.out, r.expected) << r.bytes;
  }
}

// Every input reaches the converter whole and decoded, whether it is a file
// of known size, a pipe named as a file or standard input: empty, larger
// than one read of a pipe, large, behind a byte-order mark, in another
// encoding.
TEST_F(Command, InputsOfEverySizeAndKind) {
  std::string large;
  for (int i = 0; i < 20000; ++i) large += "<p>line " + std::to_string(i) + "</p>";
  std::string huge;  // past the size from which the heap is set up for large inputs
  while (huge.size() < (std::size_t{5} << 20)) huge += large;
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"", ""},
      {large, large},
      {huge, huge},
      {"\xEF\xBB\xBF<p>caf\xC3\xA9</p>", "<p>caf\xC3\xA9</p>"},
      {"<meta charset=windows-1252><p>caf\xE9</p>",
       "<meta charset=windows-1252><p>caf\xC3\xA9</p>"},
  };
  for (const auto& [bytes, utf8] : rows) {
    const std::string expected = morvane::markdownify(utf8, {}) + "\n";
    EXPECT_EQ(run({file("in.html", bytes)}).out, expected) << utf8.substr(0, 40);
    EXPECT_EQ(run({}, bytes).out, expected) << utf8.substr(0, 40);
    EXPECT_EQ(run({"/dev/stdin"}, bytes).out, expected) << utf8.substr(0, 40);
  }
}

TEST_F(Command, BatchWithOneUnreadableFile) {
  std::string a = file("a.html", "<p>a</p>"), b = file("b.htm", "<h1>b</h1>");
  fs::path out = dir_ / "out";
  ProcessResult r =
      run({"--output-dir", out.string(), "-j", "2", a, (dir_ / "missing.html").string(), b});
  // One missing file makes the status 1 but does not stop the others, as the two files read below
  // show.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read(out / "a.md"), "a\n\n");
  EXPECT_EQ(read(out / "b.md"), "# b\n\n");
  EXPECT_FALSE(fs::exists(out / "missing.md"));
  EXPECT_NE(r.err.find("missing.html"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("No such file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("converted 2 of 3 files"), std::string::npos) << r.err;
  // Anything but .md here would be a leftover, such as a temporary file.
  for (const auto& e : fs::directory_iterator(out))
    EXPECT_EQ(e.path().extension(), ".md") << e.path();
}

// A long list of names is looked up by several threads: a folder and a
// missing file among the names are still told apart from the files.
TEST_F(Command, BatchOfManyNamesWithAFolderAndAMissingFile) {
  fs::create_directories(dir_ / "site");
  file("site/inner.html", "<p>inner</p>");
  std::vector<std::string> args = {"--output-dir", (dir_ / "out").string(), "-j", "4"};
  constexpr int kFiles = 300;
  for (int i = 0; i < kFiles; ++i) {
    if (i == 100) args.push_back((dir_ / "site").string());
    if (i == 200) args.push_back((dir_ / "missing.html").string());
    args.push_back(file("p" + std::to_string(i) + ".html", "<p>" + std::to_string(i) + "</p>"));
  }
  ProcessResult r = run(args);
  EXPECT_EQ(r.status, 1);
  for (int i = 0; i < kFiles; ++i)
    ASSERT_EQ(read(dir_ / "out" / ("p" + std::to_string(i) + ".md")), std::to_string(i) + "\n\n");
  EXPECT_EQ(read(dir_ / "out" / "inner.md"), "inner\n\n");
  EXPECT_NE(r.err.find("missing.html: No such file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("converted 301 of 302 files"), std::string::npos) << r.err;
}

// Several threads: each first converts a lane of the largest-first queue,
// up to three quarters of one thread's share of the bytes or one larger
// page, and the smallest pages left go to whichever thread is free. Every
// page is converted once, whatever the lanes come to, and an output that
// cannot be written fails alone.
TEST_F(Command, BatchLanesConvertEveryPageOnce) {
  struct Case {
    const char* jobs;
    int big, big_bytes, small;  // pages of each kind
  };
  const Case cases[] = {
      {"2", 3, 10000, 50},  // the three big pages make the first lane, small ones the rest
      {"4", 1, 40000, 20},  // one page beyond a lane's room: a lane of its own
      {"8", 2, 5000, 1},    // fewer pages than threads
  };
  for (const Case& c : cases) {
    fs::path out = dir_ / "out" / c.jobs;
    fs::create_directories(out / "big1.md");  // its output cannot be written
    std::vector<std::string> args = {"--output-dir", out.string(), "-j", c.jobs};
    std::vector<std::pair<std::string, std::string>> pages;
    for (int i = 0; i < c.big; ++i)
      pages.emplace_back("big" + std::to_string(i), "<h2>" + std::to_string(i) + "</h2><p>" +
                                                        std::string(c.big_bytes, 'a' + i) + "</p>");
    for (int i = 0; i < c.small; ++i)
      pages.emplace_back("small" + std::to_string(i),
                         "<p>" + std::to_string(i) + std::string(1000, 's') + "</p>");
    for (const auto& [name, html] : pages) args.push_back(file(name + ".html", html));
    ProcessResult r = run(args);
    const bool fails = c.big > 1;
    EXPECT_EQ(r.status, fails ? 1 : 0) << c.jobs;
    for (const auto& [name, html] : pages)
      if (name != "big1")
        ASSERT_EQ(read(out / (name + ".md")), morvane::markdownify(html, {}) + "\n") << c.jobs;
    const std::size_t n = pages.size();
    const std::string summary =
        "converted " + std::to_string(fails ? n - 1 : n) + " of " + std::to_string(n) + " files";
    EXPECT_NE(r.err.find(summary), std::string::npos) << c.jobs << r.err;
    EXPECT_EQ(r.err.find("big1.md") != std::string::npos, fails) << c.jobs << r.err;
  }
}

// A named file's output is its name up to its last dot, whatever folders
// and dots come before.
TEST_F(Command, BatchOutputNamesDropTheLastExtensionOnly) {
  const std::pair<const char*, const char*> names[] = {
      {"x.tar.html", "x.tar.md"}, {".hidden", ".hidden.md"}, {"name.", "name.md"},
      {"noext", "noext.md"},      {"..b", "..md"},           {"a b.htm", "a b.md"},
  };
  fs::create_directories(dir_ / "in.d");
  std::vector<std::string> args = {"--output-dir", (dir_ / "out").string()};
  for (const auto& [name, output] : names) {
    std::ofstream((dir_ / "in.d" / name).string()) << "<p>" << output << "</p>";
    args.push_back((dir_ / "in.d" / name).string());
  }
  ASSERT_EQ(run(args).status, 0);
  for (const auto& [name, output] : names)
    EXPECT_TRUE(fs::exists(dir_ / "out" / output)) << name << " -> " << output;
}

// Several threads take the largest files first; one thread keeps the order
// given, so a missing file reports before a larger one that fails later.
TEST_F(Command, OneThreadReportsErrorsInTheOrderGiven) {
  std::string big = file("big.html", "<p>" + std::string(5000, 'x') + "</p>");
  std::string small = file("small.html", "<p>s</p>");
  fs::path out = dir_ / "out";
  // A folder already has the name that the output file needs, so big.html is read but fails later,
  // at the writing.
  fs::create_directories(out / "big.md");  // its output cannot be written
  std::string missing = (dir_ / "missing.html").string();
  ProcessResult r = run({"--output-dir", out.string(), "-j", "1", missing, big, small});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read(out / "small.md"), "s\n\n");
  std::size_t first = r.err.find("missing.html"), second = r.err.find("big.md");
  // These come before the comparison because npos is the largest value: with big.md absent from
  // the messages, first < second would hold all the same.
  ASSERT_NE(first, std::string::npos) << r.err;
  ASSERT_NE(second, std::string::npos) << r.err;
  EXPECT_LT(first, second) << r.err;
  EXPECT_NE(r.err.find("converted 1 of 3 files"), std::string::npos) << r.err;
}

// A tree with nested folders, one name in two folders, a file that is not
// HTML, a folder whose name looks like a file, a link back to the root and
// a file that cannot be read; one more file named directly.
TEST_F(Command, FolderTreeKeepsItsShape) {
  fs::path site = dir_ / "site";
  fs::create_directories(site / "a");
  fs::create_directories(site / "b" / "deep");
  // Has to be entered as a folder, not converted as a file, and it keeps its full name in the
  // output tree.
  fs::create_directories(site / "c.html");
  file("site/index.html", "<h1>home</h1>");
  // The extension is matched without regard to case, so this becomes page.md.
  file("site/a/page.HTM", "<p>a page</p>");
  file("site/b/page.html", "<p>b page</p>");
  file("site/b/deep/x.xhtml", "<em>x</em>");
  file("site/b/notes.txt", "<p>not html</p>");
  file("site/c.html/inner.html", "<p>inner</p>");
  // Following this link would walk the tree without end; the missing out/b/loop below shows that
  // it is passed over.
  fs::create_directory_symlink(site, site / "b" / "loop");
  // A link to nothing has an HTML name, so it counts as a file that fails and not as one to skip.
  fs::create_symlink(dir_ / "nowhere.html", site / "b" / "gone.html");
  std::size_t unreadable = 1;
  if (::geteuid() != 0) {  // the superuser reads a file without permissions
    // file returns the path it wrote, which then loses its permissions, so that opening it fails
    // for an ordinary user.
    fs::permissions(file("site/b/locked.html", "<p>locked</p>"), fs::perms::none);
    ++unreadable;
  }
  std::string top = file("top.html", "<p>top</p>");
  fs::path out = dir_ / "out";

  ProcessResult r = run({"--output-dir", out.string(), "-j", "3", site.string(), top});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // Files found in a folder keep their path below that folder, without its own name; a file named
  // directly goes to the top of the output folder.
  EXPECT_EQ(read(out / "index.md"), "# home\n\n");
  EXPECT_EQ(read(out / "a" / "page.md"), "a page\n\n");
  EXPECT_EQ(read(out / "b" / "page.md"), "b page\n\n");
  EXPECT_EQ(read(out / "b" / "deep" / "x.md"), "_x_\n\n");
  EXPECT_EQ(read(out / "c.html" / "inner.md"), "inner\n\n");
  EXPECT_EQ(read(out / "top.md"), "top\n\n");
  // notes.txt is left out without an error, and it does not enter the total below.
  EXPECT_FALSE(fs::exists(out / "b" / "notes.md"));
  EXPECT_FALSE(fs::exists(out / "b" / "loop"));
  EXPECT_FALSE(fs::exists(out / "b" / "gone.md"));
  EXPECT_NE(r.err.find((site / "b" / "gone.html").string() + ": No such file"), std::string::npos)
      << r.err;
  // Six files convert: index, the two pages, x, inner and top. gone.html makes the total 7, and
  // locked.html 8 when the test is not run by the superuser.
  std::size_t total = 6 + unreadable;
  std::string summary = "converted 6 of " + std::to_string(total) + " files";
  EXPECT_NE(r.err.find(summary), std::string::npos) << r.err;

  // A second run over the same tree gives the same files.
  fs::path again = dir_ / "again";
  // One thread instead of three, so the set of files must not depend on how the work was shared
  // out.
  run({"--output-dir", again.string(), "-j", "1", site.string(), top});
  std::vector<std::string> first, second;
  for (const auto& e : fs::recursive_directory_iterator(out))
    first.push_back(fs::relative(e.path(), out).generic_string());
  for (const auto& e : fs::recursive_directory_iterator(again))
    second.push_back(fs::relative(e.path(), again).generic_string());
  // The directory iterators promise no order, so the lists are sorted before they are compared.
  std::sort(first.begin(), first.end());
  std::sort(second.begin(), second.end());
  EXPECT_EQ(first, second);
}

TEST_F(Command, UsageErrorsWriteNothing) {
  std::string a = file("a.html", "<p>a</p>"), b = file("b.html", "<p>b</p>");
  fs::path out = dir_ / "out.md";
  fs::create_directories(dir_ / "sub");
  // Has the same base name as a.html, so both would become a.md in one output folder. The rows
  // that name the two together expect that clash to be refused.
  std::string twin = file("sub/a.html", "<p>twin</p>");
  // The rows cover unknown flags, missing or malformed values, a value given to a switch, -o with
  // several inputs or together with --output-dir, two inputs with one output name, standard input
  // with --output-dir, and a folder without --output-dir.
  const std::vector<std::vector<std::string>> cases = {
      {"--nope", a},
      {"-x", a},
      {a, "--body-width"},
      {"--body-width", "x", a},
      {"--body-width=", a},
      {"--list-indent", "1.5", a},
      {"-j", "0", "--output-dir", (dir_ / "d").string(), a},
      {"--encoding", "no-such-encoding", a},
      {"--ignore-links=yes", a},
      {"-o", out.string(), a, b},
      {"-o", out.string(), "--output-dir", (dir_ / "d").string(), a},
      {"--output-dir", (dir_ / "d").string(), a, twin},
      {"--output-dir", (dir_ / "d").string(), "-"},
      {(dir_ / "sub").string()},
      {"-o", out.string(), (dir_ / "sub").string()},
      {"--output-dir", (dir_ / "d").string(), (dir_ / "sub").string(), a},
  };
  for (const auto& args : cases) {
    // Standard input holds valid HTML, so a command that ignored the error and read it would show
    // up in r.out.
    ProcessResult r = run(args, "<p>stdin</p>");
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_NE(r.err.find("Try 'morvane --help'"), std::string::npos) << args[0];
    // Two line feeds: the error itself and the pointer to --help.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    // The one row with a single argument is the bare folder, and its message has to name the flag
    // that makes folders work.
    if (args.size() == 1) EXPECT_NE(r.err.find("add --output-dir"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(dir_ / "d"));
  }
}

// Outputs that exist are replaced whole, by one thread or several, and no
// temporary name is left beside them; so too where the system refuses to
// link a file by its descriptor (before Linux 6.10, without
// CAP_DAC_READ_SEARCH), as a filter makes it here.
TEST_F(Command, RerunReplacesOutputs) {
  for (const bool refused : {false, true}) {
    auto morvane = [&](std::vector<std::string> args) {
      if (!refused) return run(args);
      args.insert(args.begin(), MORVANE_CLI_PATH);
      return run_process(WITHOUT_FLINK_PATH, args, std::nullopt);
    };
    const std::string kind = refused ? "refused-" : "linked-";
    std::string a = file(kind + "a.html", "<p>first</p>"), b = file(kind + "b.html", "<p>b</p>");
    fs::path out = dir_ / (kind + "out"), single = dir_ / (kind + "single.md");
    ASSERT_EQ(morvane({"--output-dir", out.string(), "-j", "2", a, b}).status, 0);
    ASSERT_EQ(morvane({"-o", single.string(), a}).status, 0);
    file(kind + "a.html", "<p>second, longer than the first</p>");
    for (const char* jobs : {"1", "2"}) {
      ProcessResult r = morvane({"--output-dir", out.string(), "-j", jobs, a, b});
      EXPECT_EQ(r.status, 0) << kind << r.err;
      EXPECT_EQ(read(out / (kind + "a.md")), "second, longer than the first\n\n") << kind;
      EXPECT_EQ(read(out / (kind + "b.md")), "b\n\n") << kind;
    }
    EXPECT_EQ(morvane({"-o", single.string(), a}).status, 0);
    EXPECT_EQ(read(single), "second, longer than the first\n\n") << kind;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{kind + "a.md", kind + "b.md"}));
  }
}

TEST_F(Command, UnwritableOutputLeavesNoFile) {
  fs::path target = dir_ / "no-such-dir" / "out.md";
  ProcessResult r = run({"-o", target.string()}, "<p>x</p>");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("out.md"), std::string::npos);
  // The command does not create missing parent folders for -o.
  EXPECT_FALSE(fs::exists(dir_ / "no-such-dir"));
  // The second way to fail: the target's folder exists, but a folder stands where the file should
  // go.
  fs::create_directories(dir_ / "taken.md");
  r = run({"-o", (dir_ / "taken.md").string()}, "<p>x</p>");
  EXPECT_EQ(r.status, 1);
  // No temporary file may stay beside the target after the failed write.
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

TEST_F(Command, HelpAndVersion) {
  ProcessResult help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: morvane"), std::string::npos);
  for (const char* flag :
       {"--base-url", "--ignore-emphasis", "--ignore-links", "--ignore-images", "--google-doc",
        "--dash-unordered-list", "--asterisk-emphasis", "--body-width", "--list-indent",
        "--hide-strikethrough", "--escape-all", "--inline-links", "--links-each-paragraph",
        "--skip-internal-links", "--output-dir", "--encoding", "--jobs"})
    EXPECT_NE(help.out.find(flag), std::string::npos) << flag;
  ProcessResult version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  // rfind with position 0 tests for a prefix: the output must begin with "morvane ".
  EXPECT_EQ(version.out.rfind("morvane ", 0), 0u);
}

TEST(Prescan, MetaCharsetDeclarations) {
  struct Row {
    const char* head;
    std::optional<std::string> charset;
  };
  // A content attribute counts when http-equiv is in the same tag, in either order. Tags inside a
  // comment or an attribute's value are not seen, and an unknown label lets the search go on to
  // the next meta. A UTF-16 label gives utf-8, since a tag readable as ASCII cannot be in UTF-16.
  const Row rows[] = {
      {"<meta charset=utf-8>", "utf-8"},
      {"<META CHARSET='Windows-1252'>", "windows-1252"},
      {"<meta http-equiv=\"content-type\" content=\"text/html;charset=koi8-r\">", "koi8-r"},
      {"<meta content=\"text/html; charset=koi8-r\" http-equiv=Content-Type>", "koi8-r"},
      {"<meta content=\"text/html; charset=koi8-r\">", std::nullopt},
      {"<!-- <meta charset=koi8-r> --><meta charset=utf-8>", "utf-8"},
      {"<meta charset=utf-16le>", "utf-8"},
      {"<meta charset=x-user-defined>", "windows-1252"},
      {"<meta charset=no-such-thing><meta charset=koi8-r>", "koi8-r"},
      {"<title x='<meta charset=koi8-r>'></title>", std::nullopt},
      {"<metacharset=koi8-r>", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(morvane::cli::prescan_charset(r.head), r.charset) << r.head;
  // The HTML standard's prescan covers the first 1024 bytes; 1100 spaces put this tag beyond them.
  std::string late = std::string(1100, ' ') + "<meta charset=koi8-r>";
  EXPECT_EQ(morvane::cli::prescan_charset(late), std::nullopt);
}

// The tree in the html5lib test format, decoded as a conversion decodes its
// input (here Latin-1 named by a meta charset).
TEST_F(Command, DumpTree) {
  // The b element is still open when </p> comes, so the parser closes it with the paragraph and
  // opens a second one around what follows. That is why y, the svg, the template and the comment
  // appear under a b that is a child of body.
  const std::string html =
      "<meta charset=latin1><p>caf\xe9<b>x</p>y<svg viewBox=1><foreignObject/></svg>"
      "<template>t</template><!--c-->";
  // Byte E9 in the input comes out as C3 A9, its UTF-8 form, which shows that the meta charset was
  // applied before parsing.
  EXPECT_EQ(run({"--dump-tree", file("t.html", html)}).out,
            "| <html>\n"
            "|   <head>\n"
            "|     <meta>\n"
            "|       charset=\"latin1\"\n"
            "|   <body>\n"
            "|     <p>\n"
            "|       \"caf\xc3\xa9\"\n"
            "|       <b>\n"
            "|         \"x\"\n"
            "|     <b>\n"
            "|       \"y\"\n"
            "|       <svg svg>\n"
            "|         viewBox=\"1\"\n"
            "|         <svg foreignObject>\n"
            "|       <template>\n"
            "|         content\n"
            "|           \"t\"\n"
            "|       <!-- c -->\n");
}

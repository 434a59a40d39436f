// Inputs built to break things: deep nesting, long runs of markup, invalid
// bytes, and real documents from other programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "markdownify.h"
#include "morvane.h"
#include "process.h"

namespace {

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out.append(s);
  return out;
}

// Under the HTML standard, at most three identical formatting elements stay on the parser's active
// list. Distinct ids make the tags differ, so that limit never applies and the list can grow with
// n.
std::string numbered_bold(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "<b id=" + std::to_string(i) + ">";
  return out;
}

// Nested cells: a header rule, a line per open cell, the text, then a line
// per cell left.
std::string nested_cells(std::size_t n) {
  // Needs n of at least 1, since n - 1 is unsigned and would wrap. For n = 1 both repeats are
  // empty, leaving the rule and "| x | ".
  return "\n| ----- |\n" + repeat("| \n\n", n - 1) + "| x | \n\n" + repeat(" | \n\n", n - 1);
}

}  // namespace

// What the programs print for 100,000 levels of each kind.
TEST(DeepNesting, HundredThousandLevelsConvertWhole) {
  constexpr std::size_t n = 100000;
  morvane::Options google;
  google.google_doc = true;
  struct Case {
    const char* name;
    std::string html;
    morvane::Options options;
    std::string expected;
  };
  // Outside Google Docs mode each nested b writes its own pair of marks, 200,000 stars on either
  // side of the x, closed or not. In Google Docs mode the nested bold spans share one pair.
  const Case cases[] = {
      {"div", repeat("<div>", n) + "x" + repeat("</div>", n), {}, "x\n\n"},
      {"span", repeat("<span>", n) + "x" + repeat("</span>", n), {}, "x\n\n"},
      {"b",
       repeat("<b>", n) + "x" + repeat("</b>", n),
       {},
       repeat("**", n) + "x" + repeat("**", n) + "\n\n"},
      {"b with distinct ids, never closed",
       numbered_bold(n) + "x",
       {},
       repeat("**", n) + "x" + repeat("**", n) + "\n\n"},
      {"bold spans in Google Docs mode", repeat("<span style='font-weight:700'>", n) + "x", google,
       "**x** \n\n"},
      {"table cells", repeat("<table><tr><td>", n) + "x", {}, nested_cells(n)},
      {"300,000 table cells", repeat("<table><tr><td>", 3 * n) + "x", {}, nested_cells(3 * n)},
  };
  for (const Case& c : cases) {
    // Compared whole, reported by the first difference: a line diff of
    // outputs this long would take longer than the conversion.
    std::string md = morvane::markdownify(c.html, c.options) + "\n";
    // This form of mismatch stops at the end of the shorter text, so a length difference alone is
    // also reported as a position.
    auto [got, want] = std::mismatch(md.begin(), md.end(), c.expected.begin(), c.expected.end());
    // If the output is a prefix of the expected text, the offset equals its size, for which substr
    // returns an empty string and does not throw.
    EXPECT_TRUE(md == c.expected) << c.name << ": " << md.size() << " bytes, " << c.expected.size()
                                  << " expected, first difference at " << (got - md.begin()) << ": "
                                  << md.substr(static_cast<std::size_t>(got - md.begin()), 40);
  }
}

TEST(DeepNesting, ManyQuotesListsAndHeadings) {
  std::string html = repeat("<blockquote>", 2000) + "q" + repeat("<ol><li>", 500) + "i" +
                     repeat("<h1><em>", 2000) + "h";
  std::string md = morvane::convert(html);
  // Neither letter is part of the marks for quotes, lists, headings or emphasis, so finding it
  // shows that the innermost text came through.
  EXPECT_NE(md.find("q"), std::string::npos);
  EXPECT_NE(md.find("h"), std::string::npos);
}

TEST(LongRuns, MarkupCharactersConvert) {
  // Each run repeats the beginning of a construct 40,000 times, and the "\n](x)" after it offers a
  // possible ending, so the scans meet many starts that nearly match.
  const char* runs[] = {"# ", "- ", "* ", "**[", "`[", "[^", "]: ", "\\", "1. ", "_", "&#x21A9; "};
  for (const char* run : runs) {
    std::string html = "<p>" + repeat(run, 40000) + "\n](x)</p>";
    std::string md = morvane::markdownify(html);
    EXPECT_FALSE(md.empty()) << run;
  }
  // Any of the 16,000 hashes could begin a heading link, but no closing bracket or parenthesis
  // follows the "](", so nothing may change.
  std::string headings = repeat("# ", 16000) + "\n](" + repeat("(", 16000);
  EXPECT_TRUE(morvane::Morvane::fixheadlines(headings) == headings);
  // The run of stars recurs inside the brackets only as a single star. One star therefore moves in
  // and 29,999 remain in front.
  std::string stars = repeat("*", 30000) + "[" + repeat("_", 30000) + "*](";
  EXPECT_TRUE(morvane::Morvane::fixbrackets(stars) ==
              repeat("*", 29999) + "[*" + repeat("_", 30000) + "*](");
  // The sole "]" stands at the very end, so the first backtick's match takes in the whole text and
  // only that backtick moves.
  std::string ticks = repeat("`[", 30000) + "x](";
  EXPECT_TRUE(morvane::Morvane::fixbrackets(ticks) == "[`" + repeat("`[", 29999) + "x](");
  // The notes share one line, and each match must end at its own arrow for all 30,000 arrows to
  // go.
  std::string notes = repeat("[^a]: b \u21A9", 30000);
  EXPECT_TRUE(morvane::Morvane::remove_footnote_arrows(notes) == repeat("[^a]: b", 30000));
  std::string bullets = repeat("- ", 30000) + "\n\n- x";
  EXPECT_TRUE(morvane::clean_up(bullets) == repeat("- ", 30000) + "\n- x");
}

// Inputs that once cost the converter quadratic time or a slow path per
// byte, with their whole output.
TEST(LongRuns, LargeInputsConvertWhole) {
  const std::string row = "| " + repeat("c | ", 50) + "\n";
  // The expected outputs are built from the same repeats as the inputs. The table has a single
  // one-column rule before its first row, however many cells the rows hold.
  const struct {
    const char* name;
    std::string html, markdown;
  } cases[] = {
      {"10 MB text node", "<p>" + repeat("abc def, ghi. ", 750000) + "</p>",
       repeat("abc def, ghi. ", 750000) + "\n"},
      {"1 MB of &amp;", repeat("&amp;", 200000), repeat("&", 200000) + "\n"},
      {"1,000 x 50 cells",
       "<table>" + repeat("<tr>" + repeat("<td>c</td>", 50) + "</tr>", 1000) + "</table>",
       "\n| ----- |\n" + repeat(row, 1000)},
      {"32,000 quotes then 64,000 bold words",
       repeat("<blockquote>", 32000) + repeat("<b>x</b>", 64000),
       repeat("> ", 32000) + repeat("**x**", 64000) + "\n"},
  };
  for (const auto& c : cases) {
    std::string md = morvane::markdownify(c.html);
    // On failure only the sizes and the first 80 bytes are printed, since the largest output is
    // over 10 MB.
    EXPECT_TRUE(md == c.markdown) << c.name << ": " << md.size() << " bytes, " << md.substr(0, 80);
  }
}

TEST(LongRuns, ManyLinksAndAbbreviations) {
  std::string html;
  for (int i = 0; i < 20000; ++i)
    html += "<a href='u" + std::to_string(i) + "'>l</a><abbr title='t'>a" + std::to_string(i) +
            "</abbr>";
  std::string md = morvane::convert(html);
  // References count from one while the loop counts from zero, so the link to u19999 is number
  // 20000. All addresses differ, which rules out shared references.
  EXPECT_NE(md.find("[20000]: u19999"), std::string::npos);
  EXPECT_NE(md.find("  *[a19999]: t"), std::string::npos);
}

TEST(LongRuns, EmptyBoldSpansInGoogleDocs) {
  morvane::Options google;
  google.google_doc = true;
  // Each bold span holds just a space. Blank text gets no marks, yet its spaces must all survive:
  // 50,000 of them before the line feed.
  std::string html = "<p>text" + repeat("<span style='font-weight:700'> </span>", 50000) + "</p>";
  EXPECT_TRUE(morvane::convert(html, google) == "text" + std::string(50000, ' ') + "\n");
}

TEST(BadInput, InvalidUtf8AndNulThroughTheLibrary) {
  // \xFF and \xFE can never occur in UTF-8 and are replaced one by one; \xC3 begins a two-byte
  // character that the "<" cuts short.
  EXPECT_EQ(morvane::convert("<p>a\xFF\xFEz\xC3</p>"), "a\uFFFD\uFFFDz\uFFFD\n");
  // The length is given because a constructor taking only the pointer would stop at the NUL: three
  // bytes of tag, "a", NUL, "b" and four bytes of end tag make 10.
  std::string with_nul("<p>a\0b</p>", 10);
  EXPECT_NO_THROW(morvane::convert(with_nul));
  EXPECT_NO_THROW(morvane::convert(std::string("<", 1)));
  EXPECT_NO_THROW(morvane::convert("<svg><a xlink:href='x'>t</a></svg><math><mi>x</mi></math>"));
  // A text handed over is changed in place until a U+FFFD would take more
  // room than the quotes before it gave back, then copied.
  for (const char* html : {"<p>’a“b”</p>", "<p>’ÿÿÿÿ ‘x’</p>", "<p>ÿ’</p>", "<p>a’</p>Ã", "“"}) {
    // A curly quote shrinks from three bytes to one and gives back two; a single bad byte replaced
    // by the three bytes of U+FFFD takes two.
    EXPECT_EQ(morvane::convert_owned(html), morvane::convert(html)) << html;
  }
}

TEST(BadInput, SvgLinkIsNotAnHtmlLink) {
  // Inside svg the HTML parsing rules put the a element in the SVG namespace; its text is kept,
  // without brackets or a reference.
  EXPECT_EQ(morvane::convert("<svg><a xlink:href='x'>t</a></svg>"), "t\n");
}

TEST(Program, UnsetVariablePrintsNothing) {
  // std::nullopt leaves the variable unset, which is not the same as empty: here not even a line
  // feed is printed.
  ProcessResult r = run_process(VANTRELMORVANE_PATH, {}, std::nullopt);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST(Program, EmptyVariableAndArgumentsChangeNothing) {
  // An empty value is still converted and prints two line feeds. The arguments are ignored,
  // "--help" included.
  ProcessResult r = run_process(VANTRELMORVANE_PATH, {"--help", "x"}, std::string());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\n\n");
}

TEST(Program, AnyBytesConvertQuietly) {
  std::string bytes;
  // Starts at 1 because an environment variable cannot hold a NUL byte.
  for (int i = 1; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  ProcessResult r =
      run_process(VANTRELMORVANE_PATH, {}, "<p>" + bytes + "</p>" + repeat("<b>", 30000));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(r.out.empty());
  // Eleven bytes 11,000 times over make 121,000, just below the 128 KB that a variable can hold.
  ProcessResult big = run_process(VANTRELMORVANE_PATH, {}, repeat("<div># - *[", 11000));
  EXPECT_EQ(big.status, 0);
}

// The program's small blocks come from a pool of 256 KB and then from
// malloc (vantrelmorvane/new_delete.cpp); an input near the largest a
// variable can hold (128 KB) outgrows the pool, blocks of both kinds are
// freed together, and the output is still the library's.
TEST(Program, InputsPastTheBlockPoolConvertAsInTheLibrary) {
  // The two inputs take 120,000 and 112,000 bytes, many small elements each, and still fit in a
  // variable.
  for (const std::string& html :
       {repeat("<a href=x>l</a>", 8000), repeat("<p>a</p><b>x</b>", 7000)}) {
    ProcessResult r = run_process(VANTRELMORVANE_PATH, {}, html);
    EXPECT_EQ(r.status, 0);
    // The program's output is the library's result and one line feed more.
    EXPECT_TRUE(r.out == morvane::markdownify(html) + "\n") << html.substr(0, 20);
  }
}

TEST(Corpus, EveryFileConvertsInBothModes) {
  std::filesystem::path root = MORVANE_CORPUS_DIR;
  if (!std::filesystem::exists(root)) GTEST_SKIP() << "no corpus at " << root;
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    auto ext = entry.path().extension();
    if (ext != ".html" && ext != ".htm" && ext != ".dat") continue;
    // Binary mode hands the converter the file's bytes unchanged, line ends included.
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    // The second conversion also hides struck-out text and wraps at 78, so those paths run over
    // the corpus as well.
    morvane::Options google;
    google.google_doc = true;
    google.hide_strikethrough = true;
    google.body_width = 78;
    EXPECT_FALSE(morvane::markdownify(buffer.str()).empty()) << entry.path();
    EXPECT_FALSE(morvane::convert(buffer.str(), google).empty()) << entry.path();
    ++files;
  }
  // Keeps a nearly empty corpus directory from passing with hardly anything converted.
  EXPECT_GT(files, 100);
}

TEST(Corpus, GoogleDocsExportFindsBoldAndCode) {
  std::filesystem::path file = std::filesystem::path(MORVANE_CORPUS_DIR) / "gdocs" /
                               "google-docs-to-markdown__inline-formatting.export.html";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no corpus";
  std::ifstream in(file, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  morvane::Options google;
  google.google_doc = true;
  std::string md = morvane::convert(buffer.str(), google);
  EXPECT_NE(md.find("**"), std::string::npos) << md;
  EXPECT_NE(md.find("_"), std::string::npos) << md;
}

// Browser clipboard data from Google Docs wraps the selection in a
// normal-weight "b": no stray marks around a paste, in either mode.
TEST(Corpus, GoogleDocsPastesHaveNoWrapperMarks) {
  std::filesystem::path dir = std::filesystem::path(MORVANE_CORPUS_DIR) / "clipboard";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no corpus";
  auto read = [&](const char* name) {
    std::ifstream in(dir / name, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
  };
  morvane::Options google;
  google.google_doc = true;
  std::string bold = read("gdocs-chrome-windows__mobiledoc-kit__paragraph-with-bold.html");
  EXPECT_EQ(morvane::markdownify(bold), "paragraph with bold\n");
  // Google Docs mode marks the bold word, which the default mode prints plain, and puts a space
  // after the closing mark.
  EXPECT_EQ(morvane::markdownify(bold, google), "paragraph with **bold** \n");
  std::string mixed = read("gdocs-chrome__mobiledoc-kit__bold-italic-paragraph.html");
  EXPECT_EQ(morvane::markdownify(mixed), "And a second bold italic paragraph.\n\n  \n\n");
  EXPECT_EQ(morvane::markdownify(mixed, google),
            "And a second **bold**  _italic_  paragraph.  \n  \n\n");
}

// Pattern operations, text helpers, URL helpers.
#include <gtest/gtest.h>

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <memory>
#include <random>

#include "StringHelpers.h"
#include "text_ops.h"

using namespace morvane;
using Strings = std::vector<std::string>;

TEST(Patterns, SearchCollectsEveryMatchWithItsGroups) {
  // Matches are laid end to end, each as its whole text and then its two groups, so group(3) is
  // the whole of the second match. A group that took no part is an empty string; an index past the
  // list gives no value.
  RegularExpressionMatch m = re::search("(a)(b)?", "a a");
  EXPECT_EQ(m.matchedStrings, (Strings{"a", "a", "", "a", "a", ""}));
  EXPECT_EQ(m.group(1), "a");
  EXPECT_EQ(m.group(2), "");
  EXPECT_EQ(m.group(3), "a");
  EXPECT_EQ(m.group(6), std::nullopt);
  EXPECT_TRUE(m.boolValue());
  // Searching for an empty pattern finds nothing, although re::match accepts one.
  EXPECT_FALSE(re::search("", "abc").boolValue());
}

TEST(Patterns, PatternsThatDoNotCompileFallBack) {
  // ICU writes named groups as "(?<t>", so "(?P<t>" does not compile. Each operation then has a
  // quiet result: no match, the text unchanged, or for split an empty list.
  EXPECT_FALSE(re::search("(?P<t>x)", "x").boolValue());
  EXPECT_EQ(re::search("(?P<t>x)", "x").group(0), std::nullopt);
  EXPECT_EQ(re::sub("(?P<t>x)", "y", "x"), "x");
  EXPECT_EQ(re::split("(?P<t>x)", "axb"), Strings{});
  EXPECT_FALSE(matches("x", "(?P<t>x)"));
  EXPECT_FALSE(re::match("[", "[").boolValue());
}

TEST(Patterns, MatchAnchorsAtTheStart) {
  EXPECT_TRUE(re::match("\\d+\\.\\s", "1. x").boolValue());
  EXPECT_FALSE(re::match("\\d+\\.\\s", "x 1. x").boolValue());
  // The added "^" binds to the first alternative only.
  EXPECT_TRUE(re::match("a|b", "xb").boolValue());
  // With the "^" in front, an empty pattern is just that anchor, which matches at the start of any
  // text.
  EXPECT_TRUE(re::match("", "x").boolValue());
}

TEST(Patterns, SubRewritesBackslashDigits) {
  EXPECT_EQ(re::sub("(a)", "\\1\\1", "ab"), "aab");
  // The replacement is an escaped backslash followed by \1. The pair gives one backslash, then the
  // group gives "a", and the unmatched "b" follows.
  EXPECT_EQ(re::sub("(a)", "\\\\\\1", "ab"), "\\ab");
  EXPECT_EQ(re::sub("(a)(b)?", "[$2]", "a"), "[]");
  EXPECT_EQ(re::sub("x", "y", "axbx"), "ayby");
}

TEST(Patterns, SplitKeepsEmptyPiecesAndWholeSeparators) {
  EXPECT_EQ(re::split("\n", "a\n\nb"), (Strings{"a", "", "b"}));
  EXPECT_EQ(re::split(",", "a,"), (Strings{"a", ""}));
  // An empty pattern does not split between characters; the text comes back as one piece.
  EXPECT_EQ(re::split("", "abc"), (Strings{"abc"}));
  EXPECT_EQ(re::split(",", "abc"), (Strings{"abc"}));
  // A pattern with a group keeps the separator between the pieces, and the second group, which
  // matched nothing, adds no entry. The escaped parenthesis of the last pattern opens no group, so
  // there the separator is dropped.
  EXPECT_EQ(re::split("(,)(x)?", "a,b,c"), (Strings{"a", ",", "b", ",", "c"}));
  EXPECT_EQ(re::split("\\(,", "a(,b"), (Strings{"a", "b"}));
}

TEST(Patterns, DollarMatchesBeforeAFinalLineTerminator) {
  // The "$" matches just before a line terminator that ends the text. The terminator is not part
  // of the match and stays, and U+2028 counts as one.
  EXPECT_EQ(re::sub("x$", "y", "x\n"), "y\n");
  EXPECT_EQ(re::sub("x$", "y", "x\u2028"), "y\u2028");
}

TEST(Text, SplitOnWhiteSpaceAndOnOneCharacter) {
  EXPECT_EQ(split(" a \t b\n"), (Strings{"a", "b"}));
  EXPECT_EQ(split(""), Strings{});
  // \x11 and \x12 count as white space here, while \x0B does not.
  EXPECT_EQ(split("\x11\x12 "), Strings{});
  EXPECT_EQ(split("a\x0Bz"), (Strings{"a\x0Bz"}));
  // Unlike re::split, this split drops empty pieces, at the ends and between separators alike.
  EXPECT_EQ(split("|a||b|", "|"), (Strings{"a", "b"}));
  EXPECT_EQ(split("a;;b;", ";"), (Strings{"a", "b"}));
  // A carriage return and a line feed are one character.
  EXPECT_EQ(split("a\r\nb\nc", "\n"), (Strings{"a\r\nb", "c"}));
  // A combining mark makes a new character of the separator.
  EXPECT_EQ(split("a;\u0301b;c", ";"), (Strings{"a;\u0301b", "c"}));
}

TEST(Text, StripsUseTheSixCharacterSet) {
  EXPECT_EQ(strip(" \u00A0x "), "\u00A0x");
  // The set is space, tab, line feed, carriage return, \x11 and \x12. A no-break space, \x0B and
  // \x0C stay.
  EXPECT_EQ(strip("\t\n\r\x11\x12 x\x11"), "x");
  EXPECT_EQ(strip("\x0Bx\x0C"), "\x0Bx\x0C");
  EXPECT_EQ(lstrip("  a  "), "a  ");
  EXPECT_EQ(rstrip("  a  "), "  a");
  // U+2028 is not in the set, but as a final line terminator it lets the end anchor match before
  // it. The space goes and the terminator stays.
  EXPECT_EQ(rstrip("a \u2028"), "a\u2028");
  EXPECT_EQ(strip("  a \u2028"), "a\u2028");
  // The line feed goes, but the stripping is a single pass: the \x0B now at the end does not
  // expose the space before it.
  EXPECT_EQ(rstrip("a \x0B\n"), "a \x0B");
  EXPECT_EQ(strip("aab", "[a]"), "b");
  // The second argument is a pattern for the characters to strip; an empty one selects the default
  // set.
  EXPECT_EQ(strip("  x  ", ""), "x");
}

TEST(Text, RstripAgreesWithItsPattern) {
  std::mt19937 rng(7);
  const std::vector<std::string> alphabet{" ",    "\t", "\n",     "\r",     "\x0B",   "\x0C",
                                          "\x11", "a",  "\u2028", "\u0085", "\u2029", "\u00A0"};
  for (int i = 0; i < 3000; ++i) {
    std::string s;
    for (int k = rng() % 8; k > 0; --k) s += alphabet[rng() % alphabet.size()];
    // The pattern is the reference, including its habit of removing white space in front of a
    // final line terminator that it keeps.
    EXPECT_EQ(rstrip(s), re::sub(std::string(WHITESPACE_REGEXP) + "+$", "", s)) << s;
    EXPECT_EQ(lstrip(s), re::sub("^" + std::string(WHITESPACE_REGEXP) + "+", "", s)) << s;
    std::string storage;
    EXPECT_EQ(strip_view(s, storage), strip(s)) << s;
  }
}

// Texts of every length around the 16-byte steps, over a small alphabet so
// that pairs occur, against a plain search from every start.
TEST(Text, FindPairAgreesWithAPlainSearch) {
  std::mt19937 rng(21);
  const std::string alphabet = "`*_[]\n(x";
  // The sets include one byte paired with itself, where pairs overlap, and sets that share bytes,
  // where the order of the two must still count.
  const std::pair<std::string_view, std::string_view> sets[] = {
      {"\n", "]"}, {"]", "(["}, {"`*_", "["}, {"x", "x"}, {"\n_", "_\n("}};
  for (int round = 0; round < 400; ++round) {
    std::string s;
    for (int k = rng() % 110; k > 0; --k) s += alphabet[rng() % alphabet.size()];
    for (const auto& [first, second] : sets) {
      // Starts at the end and one past it are tried too; no pair fits there, so the answer is
      // npos.
      for (std::size_t from = 0; from <= s.size() + 1; ++from) {
        std::size_t want = std::string_view::npos;
        // Both bytes must lie within the text, so the last start tried is the one before the last
        // byte.
        for (std::size_t i = from; i + 1 < s.size(); ++i) {
          if (first.find(s[i]) != std::string_view::npos &&
              second.find(s[i + 1]) != std::string_view::npos) {
            want = i;
            break;
          }
        }
        ASSERT_EQ(find_pair(s, from, first, second), want) << s << " from " << from;
      }
    }
  }
}

// Texts where the needle's first byte is everywhere, so that the search
// goes over to byte pairs, and texts where it is rare, against find.
TEST(Text, FindBytesAgreesWithFind) {
  std::mt19937 rng(22);
  const std::string needles[] = {"&n_;", "[^", "ab", "aab"};
  for (int round = 0; round < 300; ++round) {
    // Each needle has a byte that "&[a" lacks, so in odd rounds no match can occur within the
    // random part and the search has to pass all its false starts.
    const std::string alphabet = round % 2 ? "&[a" : "&[an_;^bxyz";
    std::string s;
    for (int k = rng() % 600; k > 0; --k) s += alphabet[rng() % alphabet.size()];
    // In a third of the rounds a needle ends the text, so a match on the very last bytes is
    // tested.
    if (round % 3 == 0) s += needles[rng() % std::size(needles)];
    for (const std::string& needle : needles) {
      for (std::size_t from : {std::size_t{0}, s.size() / 2, s.size(), s.size() + 1}) {
        ASSERT_EQ(find_bytes(s, needle, from), std::string_view(s).find(needle, from))
            << s << " " << needle << " from " << from;
      }
    }
  }
}

TEST(Text, LengthsCountUserPerceivedCharacters) {
  EXPECT_EQ(length(""), 0u);
  EXPECT_EQ(length("abc"), 3u);
  EXPECT_EQ(length("a\r\nb"), 3u);
  EXPECT_EQ(length("e\u0301x"), 2u);
  EXPECT_EQ(length("\U0001F1E9\U0001F1EA\U0001F1EB"), 2u);  // a flag and a lone indicator
  // A joiner between two emoji makes them one character, although they are three code points.
  EXPECT_EQ(length("\U0001F469\u200D\U0001F4BB"), 1u);
  // The last character is an "e" of one byte and an accent of two. Asking for more characters than
  // there are gives the size of the whole text.
  EXPECT_EQ(tail_bytes("abe\u0301", 1), 3u);
  EXPECT_EQ(tail_bytes("ab", 5), 2u);
  EXPECT_EQ(char_at("ae\u0301c", 1), "e\u0301");
  EXPECT_EQ(char_at("abc", -1), "c");
  // Both substring functions count characters, and both cut at the same place: position 2 lies
  // after the accented "e" and the "a", so one returns what follows it and the other what precedes
  // it.
  EXPECT_EQ(substring_starting_at("e\u0301abc", 2), "bc");
  EXPECT_EQ(substring_ending_at("e\u0301abc", 2), "e\u0301a");
  EXPECT_EQ(substring_starting_at("ab", 5), "");
}

// Texts whose characters are their code points skip the break iterator;
// random texts mixing them with the characters that join hold the
// boundaries to the iterator's.
TEST(Text, BoundariesAgreeWithTheBreakIterator) {
  // The accent, the joiner, the regional indicator, the two Hangul letters, U+0600 and U+0903 can
  // join with neighbours; the others mostly stand alone, so both the shortcut and the full rules
  // are reached.
  const Strings alphabet{"a",      "\r",     "\n",     "\u00B6", "\u00E9",     "\u4E2D",
                         "\u0085", "\u200B", "\u0301", "\u200D", "\U0001F469", "\U0001F1E9",
                         "\u1100", "\u1161", "\u0600", "\u0903", "\uFFFD",     "\x01"};
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  ASSERT_TRUE(U_SUCCESS(status));
  std::mt19937 rng(13);
  for (int i = 0; i < 20000; ++i) {
    std::string s;
    for (int k = static_cast<int>(rng() % 8); k > 0; --k) s += alphabet[rng() % alphabet.size()];
    // Opening the text as UTF-8 makes the iterator report byte offsets, the unit that
    // grapheme_boundaries returns.
    UText* ut = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
    it->setText(ut, status);
    std::vector<std::size_t> want;
    // Zero and the end of the text are both boundaries, so an empty text yields the single entry
    // 0.
    for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next()) want.push_back(b);
    utext_close(ut);
    ASSERT_EQ(grapheme_boundaries(s), want) << s;
    // The last character runs from the boundary before the last to the end; with one boundary
    // there is no character and the size is 0.
    ASSERT_EQ(tail_bytes(s, 1), want.size() > 1 ? s.size() - want[want.size() - 2] : 0) << s;
  }
}

TEST(Text, ComparisonsUseCanonicalEquivalence) {
  EXPECT_TRUE(text_equal("\u00E9", "e\u0301"));
  EXPECT_FALSE(text_equal("e", "e\u0301"));
  // U+212A, the Kelvin sign, is canonically equivalent to the plain letter K.
  EXPECT_TRUE(text_equal("\u212A", "K"));
  EXPECT_TRUE(startswith("\u00E9t\u00E9", "e\u0301t"));
  // A prefix must end where a character ends. The "e" is only part of the accented character, as
  // "\r" is only part of a line break.
  EXPECT_FALSE(startswith("e\u0301", "e"));
  EXPECT_FALSE(startswith("\r\n", "\r"));
  EXPECT_TRUE(startswith("abc", ""));
  EXPECT_FALSE(startswith("a", "ab"));
  EXPECT_TRUE(startswith("\u212Ax", "K"));
  EXPECT_TRUE(endswith("caf\u00E9", "e\u0301"));
  EXPECT_FALSE(endswith("e\u0301", "e"));
  EXPECT_FALSE(endswith("\r\n", "\n"));
  EXPECT_TRUE(endswith("a  ", "  "));
}

// text_equal answers some pairs from their first bytes; random texts of
// letters, marks and their compositions hold it to the canonical forms.
TEST(Text, EqualityAgreesWithTheCanonicalForms) {
  // U+1E0B with U+0323 holds marks that must be reordered, U+0344 decomposes into two marks, and
  // \xFF is not valid UTF-8. Each can mislead a comparison of first bytes.
  static const Strings alphabet{
      "e", "K",      "a", "\u0301", "\u0323", "\u00E9", "\u212A",       "\u1EB9",
      ";", "\u037E", " ", "",       "\u00B6", "\u0344", "\u1E0B\u0323", "\xFF"};
  std::mt19937 rng(17);
  auto text = [&] {
    std::string s;
    // At most three pieces to a text, so that equal pairs turn up often enough to be tested.
    for (int k = static_cast<int>(rng() % 4); k > 0; --k) s += alphabet[rng() % alphabet.size()];
    return s;
  };
  for (int i = 0; i < 20000; ++i) {
    std::string a = text(), b = text();
    ASSERT_EQ(text_equal(a, b), canonical_form(a) == canonical_form(b)) << a << " | " << b;
  }
}

// replace_in_place() gives what replace() gives, in place when it can.
TEST(Text, ReplaceMatchesWholeCharacters) {
  struct Row {
    std::string_view s, old_text, new_text, want;
  };
  // Matches are whole characters under canonical equivalence: U+037E counts as ";", but an
  // underscore carrying an accent is no longer the end of "__BR__". The search runs left to right
  // without overlaps, so "aaa" gives "ba", and an empty needle changes nothing. Replacements
  // shorter than, as long as and longer than the needle are all tried.
  const Row rows[] = {
      {"a\nb\r\nc", "\n", "|", "a|b\r\nc"},
      {"\u00E9 e\u0301 e", "\u00E9", "E", "E E e"},
      {"x;\u037E;", ";", ",", "x,,,"},
      {"OK", "\u212A", "k", "Ok"},
      {"\"q\"", "\u201C", "'", "\"q\""},
      {"__BR__\u0301 __BR__", "__BR__", "  ", "__BR__\u0301   "},
      {"x__BR____BR__y__BR__", "__BR__", "  ", "x    y  "},
      {"aaa", "aa", "b", "ba"},
      {"abc", "", "x", "abc"},
      {"abc", "b", "", "ac"},
      {"abc", "b", "xyz", "axyzc"},
      {"\u201Cq\u201D\u201C\u0301", "\u201C", "\"", "\"q\u201D\u201C\u0301"},
      // A prepended mark (U+0600) or a joiner after it takes the quote into its character.
      {"\u0600\u201Cx \u201C\u200D \u201C\u200B", "\u201C", "'",
       "\u0600\u201Cx \u201C\u200D '\u200B"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(replace(r.s, r.old_text, r.new_text), r.want) << r.s;
    std::string t(r.s);
    replace_in_place(t, r.old_text, r.new_text);
    EXPECT_EQ(t, r.want) << r.s;
  }
}

// One pass for all four quotes gives what four replace() calls give; other
// needles take the calls.
TEST(Text, ReplaceEachAgreesWithReplaceInTurn) {
  const Strings alphabet{"\u201C", "\u201D", "\u2018", "\u2019",     "a",
                         " ",      "\r\n",   "\u0600", "\u0301",     "\u200D",
                         "\u0903", "\u00E9", "e",      "\U0001F600", "\u1100"};
  std::mt19937 rng(11);
  for (int i = 0; i < 20000; ++i) {
    std::string s;
    for (int k = static_cast<int>(rng() % 8); k > 0; --k) s += alphabet[rng() % alphabet.size()];
    // The innermost call runs first, so the quotes are replaced in the order in which the single
    // pass lists them.
    std::string quotes = replace(
        replace(replace(replace(s, "\u201C", "\""), "\u201D", "\""), "\u2018", "'"), "\u2019", "'");
    ASSERT_EQ(
        replace_each(s, {{"\u201C", "\""}, {"\u201D", "\""}, {"\u2018", "'"}, {"\u2019", "'"}}),
        quotes)
        << s;
    ASSERT_EQ(replace_each(s, {{"\u00E9", "E"}, {"\u2019", ""}}),
              replace(replace(s, "\u00E9", "E"), "\u2019", ""))
        << s;
  }
}

// The one pass that main() makes over its input, copying or in place,
// against the two steps it stands for, on texts with invalid bytes, quotes
// and the characters that take a quote into theirs.
TEST(Text, ValidUtf8PlainQuotesAgreesWithTheSteps) {
  // The broken pieces can combine into valid characters: \xE2\x80 followed by \x80 is U+2000.
  // U+201A shares its first two bytes with the quotes and must be left alone.
  Strings alphabet{"\u201C", "\u201D", "\u2018", "\u2019", "\xE2\x80", "\xE2",
                   "\x80",   "\xFF",   "a",      "\r\n",   "\u0600",   "\u0301",
                   "\u200D", "\u0903", "\u00E9", "\u201A", "\xF0\x9F", "abcdefghijklmnop"};
  // Past the scan's 128-byte steps.
  alphabet.push_back(std::string(61, 'q'));
  std::mt19937 rng(12);
  for (int i = 0; i < 20000; ++i) {
    std::string s;
    for (int k = static_cast<int>(rng() % 14); k > 0; --k) s += alphabet[rng() % alphabet.size()];
    std::string steps = replace_each(
        to_valid_utf8(s), {{"\u201C", "\""}, {"\u201D", "\""}, {"\u2018", "'"}, {"\u2019", "'"}});
    std::optional<std::string> fused = valid_utf8_plain_quotes(s);
    ASSERT_EQ(fused.value_or(s), steps) << s;
    // No value means that nothing had to change, so the caller can go on using its own text. A
    // value must then differ from the input.
    ASSERT_EQ(fused.has_value(), steps != s) << s;
    std::string in_place = s;
    // The version in place reports through its result whether it changed the text, in exactly the
    // cases where the copying one returns a value.
    ASSERT_EQ(valid_utf8_plain_quotes_in_place(in_place), fused.has_value()) << s;
    ASSERT_EQ(in_place, steps) << s;
  }
}

// valid_utf8_plain_quotes() finds the quotes by their bytes alone: no other
// character is canonically equivalent to one beginning with a quote.
TEST(Text, NoDecompositionBeginsWithAQuote) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  ASSERT_TRUE(U_SUCCESS(status));
  // Starts past ASCII, whose characters have no decompositions.
  for (UChar32 c = 0x80; c <= 0x10FFFF; ++c) {
    icu::UnicodeString d;
    if (!nfd->getDecomposition(c, d)) continue;
    // Reads a whole code point, so a first character stored as a surrogate pair is not compared by
    // its first half.
    UChar32 first = d.char32At(0);
    EXPECT_FALSE(first == 0x2018 || first == 0x2019 || first == 0x201C || first == 0x201D) << c;
  }
}

// The shortcuts for ASCII needles and for ASCII texts rely on this list of
// ASCII characters that some other code point decomposes to on its own; no
// other code point decomposes to ASCII.
TEST(Text, AsciiCharactersWithCanonicalEquivalents) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  ASSERT_TRUE(U_SUCCESS(status));
  std::string found;
  for (UChar32 c = 0x80; c <= 0x10FFFF; ++c) {
    icu::UnicodeString d;
    if (!nfd->getDecomposition(c, d)) continue;
    bool ascii = true;
    // One unit outside ASCII rules the decomposition out; "e" with an accent, for example, does
    // not count.
    for (int32_t k = 0; k < d.length(); ++k) ascii = ascii && d[k] < 0x80;
    if (ascii) d.toUTF8String(found);
  }
  std::sort(found.begin(), found.end());
  // These come from U+037E, U+212A and U+1FEF. The whole string is compared, so a second
  // equivalent of the same character would show up as a doubled letter. If a newer ICU changes
  // this list, the shortcuts must change with it.
  EXPECT_EQ(found, ";K`");
}

// text_equal() settles an ASCII character against any other code point
// from a short list of ranges; each code point whose decomposition begins
// with ASCII must still equal that decomposition.
TEST(Text, CodePointsDecomposingToAsciiLedTextEqualIt) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  ASSERT_TRUE(U_SUCCESS(status));
  int found = 0;
  for (UChar32 c = 0x80; c <= 0x10FFFF; ++c) {
    icu::UnicodeString d;
    // Only the first unit is checked, so letters with accents are included, unlike in the test
    // above.
    if (!nfd->getDecomposition(c, d) || d[0] >= 0x80) continue;
    std::string decomposed;
    d.toUTF8String(decomposed);
    EXPECT_TRUE(text_equal(decomposed, chr(static_cast<std::uint32_t>(c)))) << c;
    ++found;
  }
  // Shows that the loop really compared something; with no decompositions found it would otherwise
  // pass.
  EXPECT_GT(found, 400);
}

TEST(Text, GraphemeClusterBreakIsIcus) {
  for (UChar32 c = 0; c <= 0x10FFFF; ++c)
    ASSERT_EQ(grapheme_cluster_break(static_cast<char32_t>(c)),
              u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK))
        << c;
}

TEST(Text, PatternSpaceIsIcuBackslashS) {
  std::string all, ours;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates are no characters of their own and have no valid UTF-8 form.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    all += chr(c);
    if (is_pattern_space(c)) ours += chr(c);
  }
  // The pattern has no groups and takes one character at a time, so its matches joined together
  // list the white space in code point order.
  EXPECT_EQ(join("", re::search("\\s", all).matchedStrings), ours);
  // A mixed run becomes one plain space, and runs at the ends are collapsed rather than stripped.
  EXPECT_EQ(collapse_white_space("  a \t\u00A0\u3000b\n"), " a b ");
  EXPECT_EQ(collapse_white_space("a\u200Bb"), "a\u200Bb");
}

// Random texts, with runs long enough for the word-at-a-time skip, hold the
// collapse to the pattern.
TEST(Text, CollapseAgreesWithThePattern) {
  // \x01 and \x7F lie at the edges of printable ASCII and are not white space; U+0085 and U+00E9
  // share a UTF-8 lead byte with the no-break space.
  const Strings alphabet{"abcdefghij", "x",      " ",      "\t",     "\n\n",   "\x01",
                         "\x7F",       "\u00A0", "\u3000", "\u0085", "\u00E9", "~!"};
  std::mt19937 rng(7);
  for (int i = 0; i < 5000; ++i) {
    std::string s;
    for (int k = static_cast<int>(rng() % 12); k > 0; --k) s += alphabet[rng() % alphabet.size()];
    ASSERT_EQ(collapse_white_space(s), re::sub("\\s+", " ", s)) << s;
  }
}

TEST(Text, WrapCutsAtExactlyTheWidth) {
  EXPECT_EQ(wrap("abcdefg", 3), (Strings{"abc", "def", "g"}));
  // An empty text gives no lines at all, not one empty line.
  EXPECT_EQ(wrap("", 3), Strings{});
  EXPECT_EQ(wrap("ab", 5), (Strings{"ab"}));
  // Width is counted in characters: each accented "e" takes three bytes but fills one column.
  EXPECT_EQ(wrap("e\u0301e\u0301e\u0301", 2), (Strings{"e\u0301e\u0301", "e\u0301"}));
  EXPECT_EQ(wrap("a b c", 2), (Strings{"a ", "b ", "c"}));
}

TEST(Text, SmallHelpers) {
  EXPECT_EQ(repeat("ab", 0), "");
  EXPECT_EQ(repeat("ab", -3), "");
  EXPECT_EQ(repeat("ab", 2), "abab");
  EXPECT_TRUE(xrange(0).empty());
  EXPECT_TRUE(xrange(-2).empty());
  EXPECT_EQ(xrange(3), (std::vector<std::int64_t>{0, 1, 2}));
  EXPECT_EQ(join(", ", {"a", "b"}), "a, b");
  EXPECT_EQ(join(", ", {}), "");
  EXPECT_EQ(chr(0x21A9), "\u21A9");
  std::vector<int> list{1, 2};
  EXPECT_EQ(pop(list), 2);
  list.clear();
  // Popping an empty list gives no value instead of failing.
  EXPECT_EQ(pop(list), std::nullopt);
}

TEST(Text, DecimalIntegers) {
  struct Row {
    const char* text;
    std::optional<std::int64_t> value;
  };
  // clang-format off
  const std::vector<Row> rows{
      {"12", 12}, {"+3", 3}, {"-0", 0}, {"-9223372036854775808", INT64_MIN},
      {"9223372036854775807", INT64_MAX}, {"9223372036854775808", std::nullopt},
      {"", std::nullopt}, {"+", std::nullopt}, {" 1", std::nullopt}, {"1.", std::nullopt},
      {"\u0661", std::nullopt}};
  // clang-format on
  for (const Row& r : rows) {
    // The whole text must be the number: spaces, a trailing dot, a lone sign and digits outside
    // ASCII give no value. The smallest 64-bit integer is accepted although its magnitude exceeds
    // the largest, and one past the largest is refused instead of wrapping.
    EXPECT_EQ(parse_decimal(r.text), r.value) << r.text;
  }
}

TEST(Text, ValidUtf8) {
  EXPECT_EQ(to_valid_utf8("a\xFFz"), "a\uFFFDz");
  // A character cut short is replaced as a whole: its two bytes give one U+FFFD.
  EXPECT_EQ(to_valid_utf8("\xE2\x82"), "\uFFFD");
  // These bytes would encode a surrogate. \xA0 may not follow \xED, so no two of them belong
  // together and each is replaced separately.
  EXPECT_EQ(to_valid_utf8("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(to_valid_utf8("\xC3\xA9\xF0\x9F\x98\x80"), "\u00E9\U0001F600");
  // Besides cut-off characters there are overlong forms, a value above U+10FFFF, and bad bytes
  // that come after eight ASCII bytes, where a check by words must not stop looking.
  for (const char* bad : {"\xC3", "abcdefgh\xC3", "\xE0\x80\x80", "\xF4\x90\x80\x80", "\xC0\xAF",
                          "\xF0\x9F\x98", "12345678\x80"})
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  // U+FFFD itself is valid input, and so is U+10FFFF, the last code point.
  for (const char* good :
       {"", "plain ascii text!", "\xEF\xBF\xBD", "\xF4\x8F\xBF\xBF", "a\xC3\xA9z"})
    EXPECT_TRUE(is_valid_utf8(good)) << good;
}

TEST(Urls, FormEncoding) {
  // A space becomes "+", and a character outside ASCII is encoded byte by byte. The tilde is
  // encoded as well, while the four marks of the next check stay.
  EXPECT_EQ(stringByAddingPercentEncodingForFormUrlencoded("a b&c/\u00E9~"), "a+b%26c%2F%C3%A9%7E");
  EXPECT_EQ(stringByAddingPercentEncodingForFormUrlencoded("-._*"), "-._*");
  EXPECT_EQ(stringByAddingPercentEncodingForFormUrlencoded("\xFF"), std::nullopt);
}

// RFC 3986 section 5.4.
TEST(Urls, ResolutionExamples) {
  // A relative path replaces the last segment, "d;p", together with the query. Dots are resolved
  // in the path only, so "g?y/../x" keeps them, and climbing above the root stops at the root.
  const char* base = "http://a/b/c/d;p?q";
  // clang-format off
  const std::vector<std::pair<const char*, const char*>> rows{
      {"g:h", "g:h"}, {"g", "http://a/b/c/g"}, {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"}, {"/g", "http://a/g"}, {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"}, {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"}, {"g?y#s", "http://a/b/c/g?y#s"}, {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"}, {"g;x?y#s", "http://a/b/c/g;x?y#s"}, {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"}, {"./", "http://a/b/c/"}, {"..", "http://a/b/"},
      {"../", "http://a/b/"}, {"../g", "http://a/b/g"}, {"../..", "http://a/"},
      {"../../", "http://a/"}, {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"}, {"../../../../g", "http://a/g"}, {"/./g", "http://a/g"},
      {"/../g", "http://a/g"}, {"g.", "http://a/b/c/g."}, {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."}, {"..g", "http://a/b/c/..g"}, {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"}, {"g/./h", "http://a/b/c/g/h"}, {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"}, {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"}, {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"}, {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"}};
  // clang-format on
  for (const auto& [ref, want] : rows) EXPECT_EQ(resolve_reference(base, ref), want) << ref;
}

TEST(Urls, CleanHrefDropsOuterControlsAndInnerBreaks) {
  // Spaces and controls go from both ends, but inside only tabs, line feeds and carriage returns
  // do: an inner space or \x1F stays. \x7F is not removed even at the end. The literal is split
  // after \x1F because the "b" would otherwise be read as another hex digit.
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"", ""},
      {"a b", "a b"},
      {" \x01\ta b\x7F \n", "a b\x7F"},
      {"a\tb\nc\r\nd\x0B", "abcd"},
      {"\n\t\r", ""},
      {"x\u00E9\n\u00E9", "x\u00E9\u00E9"},
      // Long enough for the eight-byte scan, the byte to remove in each place.
      {"https://example.org/a\x1F"
       "b/c",
       "https://example.org/a\x1F"
       "b/c"},
      {"https://example.org/ab\tc/d", "https://example.org/abc/d"},
      {"https://example.org/\xC3\xA9\xFF\x80/x ", "https://example.org/\xC3\xA9\xFF\x80/x"},
      {"https://example.org/\xA0\xA0/x", "https://example.org/\xA0\xA0/x"},
  };
  for (const auto& [href, want] : rows) EXPECT_EQ(clean_href(href), want) << href;
}

// Every length the scans take in their steps and overlapping last blocks,
// the byte anywhere, against the bytes one by one.
TEST(Urls, SpaceOrControlAnywhere) {
  for (std::size_t n = 1; n <= 40; ++n) {
    for (std::size_t at = 0; at < n; ++at) {
      // The values lie on both sides of the limit 0x20. Those from 0x80 up are negative as signed
      // bytes and must not be taken for controls.
      for (unsigned char c : {0x00, 0x09, 0x1F, 0x20, 0x21, 0x7F, 0x80, 0xA0, 0xFF}) {
        std::string s(n, 'a');
        s[at] = static_cast<char>(c);
        // The plus sign prints the byte as a number, since many of these values have no visible
        // character.
        EXPECT_EQ(morvane::has_space_or_control(s), c <= 0x20) << n << " " << at << " " << +c;
      }
    }
  }
  EXPECT_FALSE(morvane::has_space_or_control(""));
}

TEST(Urls, AbsoluteUrls) {
  EXPECT_TRUE(is_absolute_url("http://x"));
  EXPECT_TRUE(is_absolute_url("mailto:a@b"));
  EXPECT_FALSE(is_absolute_url("/path"));
  // A scheme must begin with a letter, and it cannot contain a space, so the colon in "a b:c" does
  // not make that absolute.
  EXPECT_FALSE(is_absolute_url("1http://x"));
  EXPECT_FALSE(is_absolute_url(""));
  EXPECT_FALSE(is_absolute_url("a b:c"));
}

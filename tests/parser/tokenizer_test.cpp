// The tokenizer against the html5lib tokenizer files, and our own cases for
// huge numeric references, CR and NUL, and text handed out as views.
#include "tokenizer.h"
#include "char_ref.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace morvane::html {
namespace {

// --- a small JSON reader -----------------------------------------------------

struct Json {
  // The kind tells which of the fields below mean anything; the others keep their defaults. A
  // default Json is null, which is why the reader has nothing to set for that literal.
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  bool boolean = false;
  // Holds the decoded text of a String, or the characters of a Number just as they were written,
  // since numbers are never converted.
  std::string string;
  std::vector<Json> items;
  // Object members, in order: keys[i] names values[i].
  std::vector<std::string> keys;
  std::vector<Json> values;

  // Returns the first member with that name, or nullptr when there is none, which is also the
  // answer for anything but an object. The pointer leads into this Json, so it is good only while
  // the Json lives and its values are not changed.
  const Json* get(std::string_view key) const {
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (keys[i] == key) return &values[i];
    return nullptr;
  }
};

void append_utf8(std::string& out, std::uint32_t cp) {
  // Lone surrogates are kept as their three-byte form so that the inputs
  // that contain them still reach the tokenizer as bytes.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // For example U+00A9 gives 0xC0 | 2 = 0xC2 and then 0x80 | 0x29 = 0xA9.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // A lone surrogate lands here: 0xD800 becomes the bytes ED A0 80.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::uint32_t hex4(std::string_view s, std::size_t i) {
  // The caller makes sure that digits stand at i; std::stoul throws when it finds none.
  return static_cast<std::uint32_t>(std::stoul(std::string(s.substr(i, 4)), nullptr, 16));
}

bool is_hex4(std::string_view s, std::size_t i) {
  // The length is checked first, since the iterators below must not pass the end of the view.
  if (i + 4 > s.size()) return false;
  return std::all_of(s.begin() + i, s.begin() + i + 4,
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Decodes the \uHHHH escapes at text[i] (i just after "\u"), joining
// surrogate pairs; returns the index after what it read.
std::size_t decode_u_escape(std::string_view text, std::size_t i, std::string& out) {
  std::uint32_t cp = hex4(text, i);
  i += 4;
  // The second escape is consumed only if it completes a pair. Otherwise i stays right behind the
  // first four digits, and the caller reads the second escape on its own.
  if (cp >= 0xD800 && cp <= 0xDBFF && text.substr(i, 2) == "\\u" && is_hex4(text, i + 2)) {
    std::uint32_t low = hex4(text, i + 2);
    if (low >= 0xDC00 && low <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      i += 6;
    }
  }
  append_utf8(out, cp);
  return i;
}

class JsonReader {
 public:
  // Only a view is kept, so the text has to outlive the reader.
  explicit JsonReader(std::string_view text) : s_(text) {}

  // Reads one value of any kind, calling itself for members and items, and leaves i_ just behind
  // it. Reads through s_.at() throw std::out_of_range when the text ends too early, so a truncated
  // file fails the test instead of reading past the end.
  Json value() {
    space();
    Json v;
    char c = s_.at(i_);
    if (c == '{') {
      v.kind = Json::Kind::Object;
      ++i_;
      space();
      // The empty object is handled before the loop, because the loop expects at least one key.
      // The comma operator steps over the brace and then yields v.
      if (s_.at(i_) == '}') return ++i_, v;
      for (;;) {
        space();
        // This calls the member function string(), which requires the opening quote at i_; hence
        // the call to space() before it.
        std::string key = string();
        space();
        expect(':');
        v.keys.push_back(std::move(key));
        v.values.push_back(value());
        space();
        // The byte taken here is either the closing brace or the separator before the next member,
        // so i_ moves past it in both cases.
        if (s_.at(i_++) == '}') break;
      }
    } else if (c == '[') {
      v.kind = Json::Kind::Array;
      ++i_;
      space();
      if (s_.at(i_) == ']') return ++i_, v;
      for (;;) {
        v.items.push_back(value());
        space();
        if (s_.at(i_++) == ']') break;
      }
    } else if (c == '"') {
      v.kind = Json::Kind::String;
      // The field of v takes the result of the member function of the same name.
      v.string = string();
    } else if (s_.substr(i_, 4) == "true") {
      v.kind = Json::Kind::Bool;
      v.boolean = true;
      i_ += 4;
    } else if (s_.substr(i_, 5) == "false") {
      v.kind = Json::Kind::Bool;
      // boolean is already false by default, so only the kind has to be set.
      i_ += 5;
    } else if (s_.substr(i_, 4) == "null") {
      i_ += 4;
    } else {
      v.kind = Json::Kind::Number;
      while (i_ < s_.size() &&
             (std::isdigit(static_cast<unsigned char>(s_[i_])) || std::strchr("+-.eE", s_[i_])))
        v.string += s_[i_++];
    }
    return v;
  }

 private:
  void space() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  void expect(char c) {
    if (s_.at(i_++) != c) throw std::runtime_error(std::string("JSON: expected ") + c);
  }
  // Starts at the opening quote and ends just behind the closing one. Bytes that are not part of
  // an escape are copied as they are, so UTF-8 in the file passes through unchanged.
  std::string string() {
    expect('"');
    std::string out;
    for (;;) {
      char c = s_.at(i_++);
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      char e = s_.at(i_++);
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u':
          // i_ stands behind the u here. It moves on by four, or by ten when a surrogate pair was
          // joined.
          i_ = decode_u_escape(s_, i_, out);
          break;
        default:
          // Covers the escapes that stand for themselves: the quote, the backslash and the slash.
          out += e;
          break;
      }
    }
  }

  std::string_view s_;
  // Index of the next unread byte; every helper leaves it just behind what it consumed.
  std::size_t i_ = 0;
};

// The second round of unescaping that "doubleEscaped" tests ask for.
std::string unescape_u(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (s.substr(i, 2) == "\\u" && is_hex4(s, i + 2)) {
      i = decode_u_escape(s, i + 2, out);
    } else {
      out += s[i++];
    }
  }
  return out;
}

// --- tokens as comparable lines ----------------------------------------------

std::string in_quotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Writes a token as one line. expected_tokens builds the same lines from the JSON, so the wording
// and spacing here and there have to change together.
std::string describe(const Token& t) {
  switch (t.type) {
    case TokenType::Doctype:
      // A missing name or identifier is written as null without quotes, which keeps it apart from
      // one that is present but empty.
      return "DOCTYPE " + (t.has_name ? in_quotes(t.data) : "null") + " " +
             (t.has_public_id ? in_quotes(t.public_id) : "null") + " " +
             (t.has_system_id ? in_quotes(t.system_id) : "null") +
             (t.force_quirks ? " quirks" : " ok");
    case TokenType::StartTag: {
      // Sorting by name takes the order of the attributes out of the comparison; tags_in_order is
      // the helper that checks it.
      std::map<std::string, std::string> attrs;
      for (const TokenAttribute& a : t.attrs) attrs.emplace(a.name, a.value);
      std::string line = "StartTag " + in_quotes(t.data);
      for (const auto& [k, v] : attrs) line += " " + k + "=" + in_quotes(v);
      return line + (t.self_closing ? " /" : "");
    }
    case TokenType::EndTag:
      return "EndTag " + in_quotes(t.data);
    case TokenType::Comment:
      return "Comment " + in_quotes(t.data);
    case TokenType::Character:
      return "Character " + in_quotes(t.data);
    case TokenType::EndOfFile:
      return "EOF";
  }
  return {};
}

struct RunSetup {
  Tokenizer::State state = Tokenizer::State::Data;
  // In RCDATA, RAWTEXT and script data an end tag counts only if its name is that of the last
  // start tag. A test that begins in such a state has to supply that name; empty means that none
  // is set.
  std::string last_start_tag;
  bool cdata_allowed = false;
};

// Every token up to the end of the input, adjacent character runs joined.
std::vector<std::string> tokenize(std::string_view input, const RunSetup& setup) {
  Arena arena;
  Tokenizer tokenizer(input, arena);
  tokenizer.set_state(setup.state);
  if (!setup.last_start_tag.empty()) tokenizer.set_last_start_tag(setup.last_start_tag);
  std::vector<std::string> lines;
  std::string text;
  bool in_text = false;
  tokenizer.set_cdata_allowed(
      [](const void* allowed) { return *static_cast<const bool*>(allowed); }, &setup.cdata_allowed);
  for (std::size_t guard = 0; guard <= input.size() + 1; ++guard) {
    const Token& t = tokenizer.next();
    if (t.type == TokenType::Character) {
      text += t.data;
      in_text = true;
      continue;
    }
    if (in_text) lines.push_back(describe(Token{.type = TokenType::Character, .data = text}));
    text.clear();
    in_text = false;
    if (t.type == TokenType::EndOfFile) return lines;
    lines.push_back(describe(t));
  }
  lines.push_back("no end of input");
  return lines;
}

std::vector<std::string> expected_tokens(const Json& output, bool double_escaped) {
  // Null has to come out without quotes, as describe() writes a missing DOCTYPE part.
  auto str = [&](const Json& v) {
    return v.kind == Json::Kind::Null ? std::string("null")
                                      : in_quotes(double_escaped ? unescape_u(v.string) : v.string);
  };
  std::vector<std::string> lines;
  std::string text;
  bool in_text = false;
  for (const Json& t : output.items) {
    // Each entry is an array with the token type first. Using at() makes a malformed entry throw.
    const std::string& type = t.items.at(0).string;
    if (type == "Character") {
      // Text is unescaped piece by piece and joined as in tokenize(), so it does not matter how a
      // file or the tokenizer splits a run.
      text += double_escaped ? unescape_u(t.items.at(1).string) : t.items.at(1).string;
      in_text = true;
      continue;
    }
    if (in_text) lines.push_back("Character " + in_quotes(text));
    text.clear();
    in_text = false;
    if (type == "DOCTYPE") {
      // The last item says whether the DOCTYPE is correct, the opposite sense of force_quirks, so
      // true gives " ok".
      lines.push_back("DOCTYPE " + str(t.items.at(1)) + " " + str(t.items.at(2)) + " " +
                      str(t.items.at(3)) + (t.items.at(4).boolean ? " ok" : " quirks"));
    } else if (type == "StartTag") {
      std::map<std::string, std::string> attrs;
      const Json& given = t.items.at(2);
      for (std::size_t i = 0; i < given.keys.size(); ++i)
        attrs.emplace(double_escaped ? unescape_u(given.keys[i]) : given.keys[i],
                      double_escaped ? unescape_u(given.values[i].string) : given.values[i].string);
      std::string line = "StartTag " + str(t.items.at(1));
      for (const auto& [k, v] : attrs) line += " " + k + "=" + in_quotes(v);
      // The fourth item may be absent, which means that the tag is not self-closing.
      lines.push_back(line + (t.items.size() > 3 && t.items[3].boolean ? " /" : ""));
    } else if (type == "EndTag") {
      lines.push_back("EndTag " + str(t.items.at(1)));
    } else if (type == "Comment") {
      lines.push_back("Comment " + str(t.items.at(1)));
    }
  }
  // The lists hold no entry for the end of the input, so a final run of text is written here.
  if (in_text) lines.push_back("Character " + in_quotes(text));
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  // One token to a line lets a failed comparison show which tokens differ.
  for (const std::string& l : lines) out += "  " + l + "\n";
  return out;
}

Tokenizer::State state_named(const std::string& name) {
  static const std::map<std::string, Tokenizer::State> states = {
      {"Data state", Tokenizer::State::Data},
      {"PLAINTEXT state", Tokenizer::State::PlainText},
      {"RCDATA state", Tokenizer::State::RcData},
      {"RAWTEXT state", Tokenizer::State::RawText},
      {"Script data state", Tokenizer::State::ScriptData},
      {"CDATA section state", Tokenizer::State::CDataSection},
  };
  // A name that is not in the table throws, so a test with an unknown state fails rather than
  // being passed over.
  return states.at(name);
}

// --- the html5lib files --------------------------------------------------------

// Files whose tests we do not run, with the reason. xmlViolation.test expects
// the output after coercion to an XML infoset, which is not this tokenizer's
// job.
const std::vector<std::string> kSkippedFiles = {"xmlViolation.test"};

std::vector<std::string> test_files() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(MORVANE_HTML5LIB_DIR "/tokenizer"))
    if (entry.path().extension() == ".test" &&
        std::find(kSkippedFiles.begin(), kSkippedFiles.end(), entry.path().filename()) ==
            kSkippedFiles.end())
      files.push_back(entry.path().filename().string());
  // A directory is listed in no particular order; sorting keeps the order of the tests the same
  // everywhere.
  std::sort(files.begin(), files.end());
  return files;
}

class Html5libTokenizer : public ::testing::TestWithParam<std::string> {};

TEST_P(Html5libTokenizer, EveryTestGivesItsTokens) {
  // Binary mode keeps the bytes of the file free of newline translation.
  std::ifstream in(std::string(MORVANE_HTML5LIB_DIR "/tokenizer/") + GetParam(), std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  // A file that could not be read leaves the text empty, and value() then throws at its first
  // character.
  Json root = JsonReader(text).value();
  const Json* tests = root.get("tests");
  // The loop dereferences the pointer, so the test has to stop here if it is null.
  ASSERT_NE(tests, nullptr);
  std::size_t runs = 0;
  for (const Json& test : tests->items) {
    bool double_escaped = test.get("doubleEscaped") && test.get("doubleEscaped")->boolean;
    std::string input = test.get("input")->string;
    // Input and expected output both need the second round, or they would no longer describe the
    // same text.
    if (double_escaped) input = unescape_u(input);
    std::vector<std::string> expected = expected_tokens(*test.get("output"), double_escaped);
    // Without initialStates a test runs once in the data state; with it, once for each state
    // named.
    std::vector<std::string> states = {"Data state"};
    if (const Json* s = test.get("initialStates")) {
      states.clear();
      for (const Json& name : s->items) states.push_back(name.string);
    }
    for (const std::string& state : states) {
      RunSetup setup;
      setup.state = state_named(state);
      if (const Json* last = test.get("lastStartTag")) setup.last_start_tag = last->string;
      std::vector<std::string> actual = tokenize(input, setup);
      ++runs;
      EXPECT_EQ(joined(actual), joined(expected))
          << test.get("description")->string << " (" << state << ")\ninput: " << in_quotes(input);
    }
  }
  // A file with an empty list of tests would otherwise pass without checking anything.
  EXPECT_GT(runs, 0u);
}

INSTANTIATE_TEST_SUITE_P(Files, Html5libTokenizer, ::testing::ValuesIn(test_files()),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so the name
                           // is cut at the first dot: "test1.test" becomes "test1".
                           std::string name = info.param.substr(0, info.param.find('.'));
                           return name;
                         });

// --- our own cases -------------------------------------------------------------

struct Case {
  const char* name;
  std::string input;
  // The expected lines in the format of describe(), with attributes sorted by name.
  std::vector<std::string> tokens;
  bool cdata_allowed = false;
};

TEST(Tokenizer, OwnCases) {
  const std::string fffd = "\xEF\xBF\xBD";
  // Inputs with a NUL are given with their length, because a plain literal would end at it:
  // Character, a space, two quotes and the NUL make 13. In the windows-1252 row, 0x80 becomes
  // U+20AC and 150 becomes U+2013, while 0x81 has no mapping and stays U+0081.
  const std::vector<Case> cases = {
      // Numeric references far beyond U+10FFFF: U+FFFD, and what follows stays.
      {"huge decimal", "&#11111111111;", {"Character \"" + fffd + "\""}},
      {"2^31", "&#2147483648;", {"Character \"" + fffd + "\""}},
      {"huge between text", "x&#6442450944;y", {"Character \"x" + fffd + "y\""}},
      {"huge hex", "&#xFFFFFFFF;z", {"Character \"" + fffd + "z\""}},
      {"many zeros then a digit", "&#x0000000000000041;", {"Character \"A\""}},
      {"windows-1252 and undefined",
       "&#x80;&#x81;&#150;",
       {"Character \"\xE2\x82\xAC\xC2\x81\xE2\x80\x93\""}},
      {"longest name wins",
       "&notin; &notit; &amp &ampx",
       {"Character \"\xE2\x88\x89 \xC2\xACit; & &x\""}},
      {"legacy name before = in a value",
       "<a href='?x=1&copy=2&copy;'>",
       {"StartTag \"a\" href=\"?x=1&copy=2\xC2\xA9\""}},
      // CR and CR LF become LF everywhere.
      {"CR in text", "a\r\nb\rc\r", {"Character \"a\nb\nc\n\""}},
      {"CR in attribute and comment",
       "<p title='a\r\nb'><!--x\ry-->",
       {"StartTag \"p\" title=\"a\nb\"", "Comment \"x\ny\""}},
      {"CR as tag white space", "<p\rid=a\r\n>", {"StartTag \"p\" id=\"a\""}},
      // NUL: its own token in data, U+FFFD elsewhere.
      {"NUL in data",
       std::string("a\0b", 3),
       {"Character \"a\"", std::string("Character \"\0\"", 13), "Character \"b\""}},
      {"NUL in names and values",
       std::string("<a\0 b\0='\0'>", 11),
       {"StartTag \"a" + fffd + "\" b" + fffd + "=\"" + fffd + "\""}},
      {"NUL in RCDATA-like text", std::string("<!--\0-->", 8), {"Comment \"" + fffd + "\""}},
      // CDATA sections only where the tree builder allows them.
      {"CDATA allowed", "<![CDATA[x]]y]]>z", {"Character \"x]]yz\""}, true},
      {"CDATA not allowed", "<![CDATA[x]]>", {"Comment \"[CDATA[x]]\""}},
      {"duplicate attribute keeps the first",
       "<a X=1 x=2 y=3 Y=4>",
       {"StartTag \"a\" x=\"1\" y=\"3\""}},
      {"end tag drops attributes", "</a x=1 />", {"EndTag \"a\""}},
      {"lone lt and amp at the end", "a<", {"Character \"a<\""}},
      {"truncated numeric reference", "&#", {"Character \"&#\""}},
  };
  for (const Case& c : cases) {
    RunSetup setup;
    setup.cdata_allowed = c.cdata_allowed;
    std::vector<std::string> expected = c.tokens;
    // Adjacent runs are joined before comparing, as in the html5lib files.
    std::vector<std::string> merged;
    for (const std::string& line : expected) {
      if (!merged.empty() && line.starts_with("Character ") &&
          merged.back().starts_with("Character ")) {
        // Drops the closing quote of the earlier line. The 11 characters skipped next are the word
        // Character, a space and the opening quote. The three lines of "NUL in data" thus become
        // one that holds a, NUL and b.
        merged.back().pop_back();
        merged.back() += line.substr(11);
      } else {
        merged.push_back(line);
      }
    }
    EXPECT_EQ(joined(tokenize(c.input, setup)), joined(merged)) << c.name;
  }
}

// Tags, with their attributes in source order, and text.
std::string tags_in_order(std::string_view input) {
  Arena arena;
  Tokenizer tokenizer(input, arena);
  std::string out;
  // The same bound on the number of calls as in tokenize().
  for (std::size_t guard = 0; guard <= input.size() + 1; ++guard) {
    const Token& t = tokenizer.next();
    if (t.type == TokenType::EndOfFile) return out;
    if (t.type == TokenType::StartTag || t.type == TokenType::EndTag) {
      out += t.type == TokenType::StartTag ? "<" : "</";
      out += t.data;
      for (const TokenAttribute& a : t.attrs)
        out += " " + std::string(a.name) + "=\"" + std::string(a.value) + "\"";
      out += t.self_closing ? " />" : ">";
    } else {
      // Text, comments and doctypes are written by describe() and ended with a semicolon, so that
      // the next tag stands apart from them.
      out += describe(t) + ";";
    }
  }
  return out + "no end of input";
}

// Tags taken at once must come out as the tag name state makes them. An
// upper case letter in the name sends a tag through those states, so each
// case is also read with its name's first letter in upper case.
TEST(Tokenizer, TagsTakenAtOnceMatchTheStates) {
  const std::string fffd = "\xEF\xBF\xBD";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<a b c=d e='f' g=\"h\">", "<a b=\"\" c=\"d\" e=\"f\" g=\"h\">"},
      {"<a b = \"c\" d= e f =g k=>", "<a b=\"c\" d=\"e\" f=\"g\" k=\"\">"},
      {"<a b=\"x\"c=d>", "<a b=\"x\" c=\"d\">"},
      {"<br/><a b/>", "<br /><a b=\"\" />"},
      {"<a / b><a b=c/><a b='c'/d>", "<a b=\"\"><a b=\"c/\"><a b=\"c\" d=\"\">"},
      {"<a =b>", "<a =b=\"\">"},
      {"<a z=1 y=2 z=3 x>", "<a z=\"1\" y=\"2\" x=\"\">"},
      {"<a z='1' y=\"2\" z=\"3\" x zz z>", "<a z=\"1\" y=\"2\" x=\"\" zz=\"\">"},
      {"<a b1='1' b2 b3 b4 b5 b6 b7 b8 b9='9' b1='x' b9>",
       "<a b1=\"1\" b2=\"\" b3=\"\" b4=\"\" b5=\"\" b6=\"\" b7=\"\" b8=\"\" b9=\"9\">"},
      {"<a B=1 b=2>", "<a b=\"1\">"},
      {"</a b=1 /></a/>", "</a></a>"},
      {"<a\tb\nc\fd\re\r\n>", "<a b=\"\" c=\"\" d=\"\" e=\"\">"},
      {"<a b='x\ny' c=\"<>\">", "<a b=\"x\ny\" c=\"<>\">"},
      {"<a\"b c\"d=e'f>", "<a\"b c\"d=\"e'f\">"},
      // Each on its own: the tag is read again from its start at any of them.
      {"<a b=\"&amp;\"><a c=x&lt;y><a d='\r\n'>", "<a b=\"&\"><a c=\"x<y\"><a d=\"\n\">"},
      {std::string("<a b=c\0d><a e='\0'>", 18), "<a b=\"c" + fffd + "d\"><a e=\"" + fffd + "\">"},
      // The states take over inside the tag: what came before stays, and the
      // first of each name still wins.
      {"<a b=1 c=\"&amp;\" b=2 d>", "<a b=\"1\" c=\"&\" d=\"\">"},
      {"<a b=1 / c=2 B=3 b=4>", "<a b=\"1\" c=\"2\">"},
      {"<a a1 a2 a3 a4 a5 a6 a7 a8 a9 A1=1 a9=2 b=\"\r\" b=3>",
       "<a a1=\"\" a2=\"\" a3=\"\" a4=\"\" a5=\"\" a6=\"\" a7=\"\" a8=\"\" a9=\"\" b=\"\n\">"},
      {std::string("<ab\0c d=1>", 10), "<ab" + fffd + "c d=\"1\">"},
      {"x<p1 x-y:z=1>y</p1>", "Character \"x\";<p1 x-y:z=\"1\">Character \"y\";</p1>"},
      // class and href are known by a word: any other spelling or quote,
      // and a value the states must read, come out as without that.
      {"<a class=\"x\" href=\"y\" classy=\"z\" hrefs=\"w\" class=\"v\" href='u'>",
       "<a class=\"x\" href=\"y\" classy=\"z\" hrefs=\"w\">"},
      {"<a class='x' href=y CLASS=\"z\" Href=\"w\" class>", "<a class=\"x\" href=\"y\">"},
      {"<a class=\"\" href=\"\"><a class=\"a&amp;b\">",
       "<a class=\"\" href=\"\"><a class=\"a&b\">"},
      // Bytes the block scans take for CR or NUL at first, in values and text.
      {"<a href=\"a\tb\fc\x01"
       "d\x04"
       "e\x05"
       "f\x08"
       "g\">",
       "<a href=\"a\tb\fc\x01"
       "d\x04"
       "e\x05"
       "f\x08"
       "g\">"},
      {"<b>a\tb\fc\x01"
       "d\x08"
       "e</b>",
       "<b>Character \"a\tb\fc\x01"
       "d\x08"
       "e\";</b>"},
      // White space before "/>" and between attributes.
      {"<a class=\"x\" /><br /><hr\n/><a  class=\"x\"  \thref=\"y\" \n>",
       "<a class=\"x\" /><br /><hr /><a class=\"x\" href=\"y\">"},
      // A "<" that opens no tag after text read ahead: one run with the text.
      {"<b>a<3 b</b><i>x</>y</i>", "<b>Character \"a<3 b\";</b><i>Character \"xy\";</i>"},
      // The end of the input inside a tag drops it.
      {"<a b", ""},
      {"<a b=", ""},
      {"<a b=\"x", ""},
      {"<a b/", ""},
      {"<a b='x'", ""},
  };
  // Near the end of the input only the states read a tag; with text after
  // it, or many tags in a row, the tokenizer reads ahead over those it can
  // and must stop at the others just the same.
  const std::string tail(24, 't');
  auto check = [&](const std::string& input, const std::string& expected) {
    EXPECT_EQ(tags_in_order(input), expected) << input;
    if (expected.empty()) return;
    EXPECT_EQ(tags_in_order(input + tail), expected + "Character \"" + tail + "\";") << input;
    std::string many, many_expected;
    for (int i = 0; i < 50; ++i) {
      many += input;
      many_expected += expected;
    }
    EXPECT_EQ(tags_in_order(many), many_expected) << input;
  };
  for (const auto& [input, expected] : cases) {
    check(input, expected);
    std::string upper = input;
    for (std::size_t i = 0; i + 1 < upper.size(); ++i) {
      if (upper[i] != '<') continue;
      std::size_t n = upper[i + 1] == '/' ? i + 2 : i + 1;
      if (n < upper.size()) upper[n] = static_cast<char>(std::toupper(upper[n]));
    }
    check(upper, expected);
  }
}

// Names and unquoted values of every length up to past two 16-byte blocks,
// with text after them, so that blocks and not single bytes find where they
// end: the bytes below 'Z' that go on (digits, '-', ':', a control byte)
// must be passed over wherever they stand, and an upper case letter at the
// end sends the tag through the states.
TEST(Tokenizer, LongNamesEndAtTheirStopInEveryPosition) {
  const std::string letters =
      "x1-y:z\x01"
      "abcdefghij0123456789klmnopqrstuvwxyz";
  const std::string text(20, 't');
  const std::string after = "Character \"" + text + "\";";
  for (std::size_t n = 1; n <= letters.size(); ++n) {
    const std::string name = letters.substr(0, n);
    std::string upper = name;
    auto last_letter = std::find_if(upper.rbegin(), upper.rend(), [](char c) {
      return std::isalpha(static_cast<unsigned char>(c));
    });
    *last_letter = static_cast<char>(std::toupper(static_cast<unsigned char>(*last_letter)));
    for (const std::string& written : {name, upper}) {
      EXPECT_EQ(tags_in_order("<" + written + ">" + text), "<" + name + ">" + after) << n;
      EXPECT_EQ(tags_in_order("</" + written + "\t>" + text), "</" + name + ">" + after) << n;
      EXPECT_EQ(tags_in_order("<a " + written + "=" + written + " " + written + "q/>" + text),
                "<a " + name + "=\"" + written + "\" " + name + "q=\"\" />" + after)
          << n;
      EXPECT_EQ(tags_in_order("<a " + written + "=" + written + "&amp;>" + text),
                "<a " + name + "=\"" + written + "&\">" + after)
          << n;
    }
  }
}

bool inside(std::string_view part, std::string_view whole) {
  // Tells by address, not by content, whether part lies within whole. An empty part counts as
  // outside, because its address would prove nothing.
  return !part.empty() && part.data() >= whole.data() &&
         part.data() + part.size() <= whole.data() + whole.size();
}

TEST(Tokenizer, TextNeedingNoDecodingIsAViewOfTheInput) {
  const std::string input =
      "plain text, long enough to cross blocks<p class=x TITLE=\"t\">a&amp;b<DIV>c\r\nd";
  Arena arena;
  Tokenizer tokenizer(input, arena);
  // Each token is checked in full before the next call to next(), as the reference is not relied
  // on beyond it.
  const Token& text = tokenizer.next();
  ASSERT_EQ(text.type, TokenType::Character);
  EXPECT_EQ(text.data, "plain text, long enough to cross blocks");
  EXPECT_TRUE(inside(text.data, input));

  const Token& p = tokenizer.next();
  ASSERT_EQ(p.type, TokenType::StartTag);
  EXPECT_TRUE(inside(p.data, input));
  ASSERT_EQ(p.attrs.size(), 2u);
  EXPECT_TRUE(inside(p.attrs[0].name, input));
  EXPECT_TRUE(inside(p.attrs[0].value, input));
  EXPECT_EQ(p.attrs[1].name, "title");
  // The name had to be put into lower case, so its bytes cannot be those of the input; the value
  // needed no change and can still point there.
  EXPECT_FALSE(inside(p.attrs[1].name, input));
  EXPECT_TRUE(inside(p.attrs[1].value, input));

  const Token& decoded = tokenizer.next();
  EXPECT_EQ(decoded.data, "a&b");  // one run, one copy
  EXPECT_FALSE(inside(decoded.data, input));

  const Token& div = tokenizer.next();
  EXPECT_EQ(div.data, "div");
  EXPECT_FALSE(inside(div.data, input));

  const Token& crlf = tokenizer.next();
  EXPECT_EQ(crlf.data, "c\nd");
  // CR LF became a single LF, so the text is no longer a stretch of the input.
  EXPECT_FALSE(inside(crlf.data, input));
  EXPECT_EQ(tokenizer.next().type, TokenType::EndOfFile);
  // Asking again after the end must give the end again.
  EXPECT_EQ(tokenizer.next().type, TokenType::EndOfFile);
}

// What the tree builder does between calls: switch the content model after a
// start tag; and the CDATA question it answers from its state at the time.
TEST(Tokenizer, FollowsTheTreeBuildersSwitches) {
  const std::string input = "<title>a</b>&amp;</title>x<![CDATA[<y>]]>";
  Arena arena;
  Tokenizer tokenizer(input, arena);
  std::vector<std::string> lines;
  // Foreign content begins after "x": the question may only be asked once
  // the text before "<![" has been handed out.
  tokenizer.set_cdata_allowed(
      [](const void* seen) {
        const auto& l = *static_cast<const std::vector<std::string>*>(seen);
        return !l.empty() && l.back() == "Character \"x\"";
      },
      &lines);
  for (;;) {
    const Token& t = tokenizer.next();
    if (t.type == TokenType::EndOfFile) break;
    lines.push_back(describe(t));
    if (t.type == TokenType::StartTag && t.data == "title")
      tokenizer.set_state(Tokenizer::State::RcData);
  }
  EXPECT_EQ(joined(lines), joined({"StartTag \"title\"", "Character \"a</b>&\"", "EndTag \"title\"",
                                   "Character \"x\"", "Character \"<y>\""}));
}

// A state set after a tag the tokenizer has read past: what follows the tag
// is read again in that state, and an end tag is appropriate for that tag,
// not for a start tag read ahead after it.
TEST(Tokenizer, StateSetAfterATagReadsOnFromIt) {
  struct Switch {
    std::string input;
    std::string_view after;
    Tokenizer::State state;
    std::vector<std::string> tokens;
  };
  const std::string tail(40, 't');
  const std::string text = "Character \"" + tail + "\"";
  const std::vector<Switch> cases = {
      {"<div><i>a</i></div><p>" + tail,
       "div",
       Tokenizer::State::RawText,
       {"StartTag \"div\"", "Character \"<i>a</i>\"", "EndTag \"div\"", "StartTag \"p\"", text}},
      {"<a><b><i>x</i></b></a>" + tail,
       "b",
       Tokenizer::State::RcData,
       {"StartTag \"a\"", "StartTag \"b\"", "Character \"<i>x</i>\"", "EndTag \"b\"",
        "EndTag \"a\"", text}},
      {"x<p>y<br>&amp;</p>" + tail,
       "p",
       Tokenizer::State::PlainText,
       {"Character \"x\"", "StartTag \"p\"", "Character \"y<br>&amp;</p>" + tail + "\""}},
      {"<em>a<!--<em>-->b</em>" + tail,
       "em",
       Tokenizer::State::ScriptData,
       {"StartTag \"em\"", "Character \"a<!--<em>-->b\"", "EndTag \"em\"", text}},
  };
  for (const Switch& c : cases) {
    Arena arena;
    Tokenizer tokenizer(c.input, arena);
    std::vector<std::string> lines;
    std::string run;
    for (std::size_t guard = 0; guard <= c.input.size(); ++guard) {
      const Token& t = tokenizer.next();
      if (t.type == TokenType::Character) {
        run += t.data;
        continue;
      }
      if (!run.empty()) lines.push_back("Character " + in_quotes(run));
      run.clear();
      if (t.type == TokenType::EndOfFile) break;
      lines.push_back(describe(t));
      if (t.type == TokenType::StartTag && t.data == c.after) tokenizer.set_state(c.state);
    }
    EXPECT_EQ(joined(lines), joined(c.tokens)) << c.input;
  }
}

// The tag of a tag token is its name's, whichever way the name was read: in
// place (short, long, near the end of the input) or through the states.
TEST(Tokenizer, TagTokensCarryTheirNamesTag) {
  for (std::string_view input :
       {"<p><blockquote x=1></figcaption><fecomponenttransfer><my-el>", "<DIV><Span a=b></TD>",
        "x<abbr>", "<b>", "</em>", "<br/>", "<a b=\"&amp;\">", "<svg>"}) {
    Arena arena;
    Tokenizer tokenizer(input, arena);
    for (;;) {
      const Token& t = tokenizer.next();
      if (t.type == TokenType::EndOfFile) break;
      if (t.type == TokenType::StartTag || t.type == TokenType::EndTag)
        EXPECT_EQ(t.tag, tag_from_name(t.data)) << input << ": " << t.data;
    }
  }
}

TEST(Tokenizer, ManyAttributesKeepTheFirstOfEachName) {
  std::string input = "<a";
  // Each of the 500 names comes four times: n499 has the values 499, 999, 1499 and 1999, and the
  // first has to win.
  for (int i = 0; i < 2000; ++i) input += " n" + std::to_string(i % 500) + "=" + std::to_string(i);
  input += "><b x=1 x=2>";
  Arena arena;
  Tokenizer tokenizer(input, arena);
  const Token& a = tokenizer.next();
  ASSERT_EQ(a.attrs.size(), 500u);
  EXPECT_EQ(a.attrs[499].name, "n499");
  EXPECT_EQ(a.attrs[499].value, "499");
  // A small tag right after the large one shows that no names are carried over from it.
  const Token& b = tokenizer.next();
  ASSERT_EQ(b.attrs.size(), 1u);
  EXPECT_EQ(b.attrs[0].value, "1");
}

}  // namespace
}  // namespace morvane::html

// The common references take a short way; their neighbours in the table
// (legacy names without ';', longer names sharing the first letters) must
// still come out as the full search gives them.
TEST(NamedRefs, CommonNamesAndTheirNeighbours) {
  struct Case {
    std::string_view text;
    // The number of bytes matched, counted from behind the "&" and including the semicolon if
    // there is one; 0 means no match.
    std::size_t length;
    std::string_view value;
  };
  // "ltx" matches the two bytes of lt, which is valid without a semicolon, but "ltimes;" has to
  // match all seven. In the same way "notx" gives 3 and "notin;" gives 6.
  const Case cases[] = {
      {"amp;x", 4, "&"},        {"amp", 3, "&"},
      {"ampx", 3, "&"},         {"am", 0, ""},
      {"lt;", 3, "<"},          {"ltx", 2, "<"},
      {"ltimes;", 7, "\u22C9"}, {"gt;b", 3, ">"},
      {"gtrsim;", 7, "\u2273"}, {"quot;", 5, "\""},
      {"quotx", 4, "\""},       {"nbsp;", 5, "\u00A0"},
      {"nbsp", 4, "\u00A0"},    {"notin;", 6, "\u2209"},
      {"notx", 3, "\u00AC"},    {"AMP;", 4, "&"},
      {"aacute;", 7, "\u00E1"}, {"zzz;", 0, ""},
  };
  for (const Case& c : cases) {
    std::string_view value;
    EXPECT_EQ(morvane::html::match_named_ref(c.text.data(), c.text.data() + c.text.size(), value),
              c.length)
        << c.text;
    // The value is compared only after a match; nothing is expected of it otherwise.
    if (c.length) EXPECT_EQ(value, c.value) << c.text;
  }
}

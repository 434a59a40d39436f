// The tag lookups against a plain search of the name table, over every name
// and the strings next to them: one byte short, one byte more, one byte
// changed, at the lengths where the lookups change their way (8, 16).
#include "tags.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace morvane::html {
namespace {

Tag by_search(std::string_view s) {
  for (std::size_t t = 1; t < static_cast<std::size_t>(Tag::Count); ++t)
    if (kTagNames[t] == s) return static_cast<Tag>(t);
  return Tag::Unknown;
}

std::set<std::string> names_and_neighbours() {
  std::set<std::string> out = {"x",
                               "zz",
                               "abcdefgh",
                               "abcdefghi",
                               "abcdefghijklmnop",
                               "abcdefghijklmnopq",
                               "custom-element",
                               "h7",
                               "svg1"};
  for (std::size_t t = 1; t < static_cast<std::size_t>(Tag::Count); ++t) {
    std::string name(kTagNames[t]);
    out.insert(name);
    out.insert(name.substr(0, name.size() - 1));
    out.insert(name.substr(1));
    for (char c : {'a', 'x', '-', '1'}) {
      out.insert(name + c);
      std::string changed = name;
      changed.back() = c;
      out.insert(changed);
      changed = name;
      changed.front() = c;
      out.insert(changed);
    }
  }
  out.erase("");
  return out;
}

TEST(Tags, LookupsAgreeWithTheTable) {
  for (const std::string& s : names_and_neighbours()) {
    Tag expected = by_search(s);
    EXPECT_EQ(tag_from_name(s), expected) << s;
    if (expected != Tag::Unknown) EXPECT_EQ(tag_name(expected), s);
    if (s.size() > 8) continue;
    // The word lookup reads past the name: what follows must not matter.
    for (std::string_view after : {"\0\0\0\0\0\0\0\0", "        ", ">>>>>>>>", "aaaaaaaa"}) {
      std::string buffer = s + std::string(after.data(), 8);
      EXPECT_EQ(tag_from_word(buffer.data(), s.size()), expected) << s;
    }
  }
}

}  // namespace
}  // namespace morvane::html

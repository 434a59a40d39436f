#include "piece_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

using morvane::BasicPieceList;
using morvane::PieceList;

namespace {

// The list against a vector of strings given the same operations: every
// piece, the joined text and the iteration must agree after each step.
template <typename List>
void expect_same(const List& list, const std::vector<std::string>& model) {
  ASSERT_EQ(list.size(), model.size());
  ASSERT_EQ(list.empty(), model.empty());
  std::string joined;
  std::size_t i = 0;
  for (std::string_view piece : list) {
    ASSERT_LT(i, model.size());
    ASSERT_EQ(piece, model[i]) << "piece " << i;
    ASSERT_EQ(list[i], model[i]) << "piece " << i;
    joined += model[i++];
  }
  ASSERT_EQ(i, model.size());
  ASSERT_EQ(list.text(), joined);
  if (!model.empty()) ASSERT_EQ(list.back(), model.back());
  // A list built afresh may hold its runs in the other width.
  List fresh;
  for (const std::string& piece : model) fresh.push_back(piece);
  ASSERT_TRUE(list == fresh);
  fresh.push_back("");
  ASSERT_FALSE(list == fresh);
}

// With 8-bit words the runs turn wide after 255 bytes or pieces, so these
// sequences cross between the widths many times.
template <typename List>
class PieceListModel : public testing::Test {};
using Widths = testing::Types<BasicPieceList<std::uint8_t>, PieceList>;
TYPED_TEST_SUITE(PieceListModel, Widths);

}  // namespace

TYPED_TEST(PieceListModel, AgreesWithAListOfStrings) {
  std::mt19937 rng(7);
  // Pieces of every way a piece is copied in: up to 3, 4 to 7, 8 to 15,
  // 16 to 32 bytes and longer, their bytes distinct so that a misplaced
  // half shows.
  const std::string samples[] = {"",
                                 "",
                                 "",
                                 "a",
                                 "**",
                                 "\n",
                                 "abc",
                                 "[^1]: ",
                                 "abcdefgh",
                                 "text of a piece",
                                 "0123456789abcdef",
                                 "0123456789abcdefghijklmnopqrstuv",
                                 "0123456789abcdefghijklmnopqrstuvw",
                                 std::string(40, 'x')};
  auto sample = [&] { return samples[rng() % std::size(samples)]; };
  int beyond_narrow = 0;
  for (int round = 0; round < 150; ++round) {
    TypeParam list;
    std::vector<std::string> model;
    bool wide = false;
    for (int step = 0; step < 300; ++step) {
      const unsigned op = rng() % 18;
      if (op < 6) {
        std::string s = sample();
        list.push_back(s);
        model.push_back(s);
      } else if (op < 8) {
        std::string a = sample(), b = sample();
        list.push_back({a, b});
        model.push_back(a + b);
      } else if (op == 8) {
        list.pop_back();
        if (!model.empty()) model.pop_back();
      } else if (op < 11) {
        // Any index, one past the end included, which changes nothing.
        std::size_t i = rng() % (model.size() + 1);
        std::string s = sample();
        list.replace(i, s);
        if (i < model.size()) model[i] = s;
      } else if (op < 13) {
        std::size_t total = list.text().size();
        // Mostly a few bytes off the end, at times most of the text.
        std::size_t n =
            rng() % 4 ? total - std::min<std::size_t>(total, rng() % 50) : rng() % (total + 1);
        list.truncate(n);
        // The model: bytes taken from the end of the last pieces.
        std::size_t remove = total - n;
        for (std::size_t k = model.size(); k-- > 0 && remove > 0;) {
          std::size_t cut = std::min(remove, model[k].size());
          model[k].erase(model[k].size() - cut);
          remove -= cut;
        }
      } else if (op == 13) {
        // Copied over a list of its own pieces and room.
        TypeParam copy{"a", ""};
        copy.reserve(1, 300);
        copy = list;
        expect_same(copy, model);
        list = std::move(copy);
      } else if (op == 14) {
        TypeParam moved(std::move(list));
        TypeParam copy(moved);
        list = std::move(copy);
      } else if (op == 15) {
        // Room reserved, so that the buffer's own growth is not what
        // stops a push.
        list.reserve(rng() % 4, rng() % 300);
      } else if (op == 16) {
        // A burst of empty pieces: the count grows, the text does not.
        for (std::size_t k = rng() % 150; k > 0; --k) {
          if (k % 2)
            list.push_back("");
          else
            list.push_back({"", ""});
          model.emplace_back();
        }
      } else if (rng() % 8 == 0) {
        list.clear();
        model.clear();
        wide = false;
      }
      if (!wide && (list.size() > 255 || list.text().size() > 255)) {
        wide = true;
        ++beyond_narrow;
      }
      expect_same(list, model);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
  EXPECT_GT(beyond_narrow, 100);
}

TEST(PieceList, IndexesStayExactAfterTheTextShrinks) {
  // More pieces than bytes, then bytes taken away: the pieces pushed next
  // reach indexes past the 8-bit word.
  using List = BasicPieceList<std::uint8_t>;
  const std::pair<const char*, void (*)(List&, std::vector<std::string>&)> shrinks[] = {
      {"pop_back", [](List& l, std::vector<std::string>& m) { l.pop_back(), m.pop_back(); }},
      {"replace", [](List& l, std::vector<std::string>& m) { l.replace(200, ""), m[200] = ""; }},
      {"truncate", [](List& l, std::vector<std::string>& m) { l.truncate(0), m[200] = ""; }},
  };
  for (const auto& [name, shrink] : shrinks) {
    SCOPED_TRACE(name);
    List list;
    std::vector<std::string> model(200);
    for (int i = 0; i < 200; ++i) list.push_back("");
    list.push_back(std::string(50, 'x'));
    model.push_back(std::string(50, 'x'));
    list.reserve(0, 10);
    shrink(list, model);
    for (int i = 0; i < 100; ++i) {
      list.push_back("b");
      model.push_back("b");
    }
    expect_same(list, model);
  }
}

TEST(PieceList, IndexesAtAndPastTheWordsLimit) {
  // Empty pieces cost no run, so 2^32 of them are only a count.
  const std::size_t limit = std::size_t{1} << 32;
  PieceList list{"a"};
  while (list.size() < limit - 1) list.push_back("");
  list.push_back("b");  // the last index the narrow word holds
  EXPECT_EQ(list.back(), "b");
  EXPECT_EQ(list[limit - 1], "b");
  list.push_back({"c", "d"});  // one past it
  EXPECT_EQ(list.size(), limit + 1);
  EXPECT_EQ(list.back(), "cd");
  EXPECT_EQ(list[limit], "cd");
  EXPECT_EQ(list[limit - 1], "b");
  EXPECT_EQ(list[limit - 2], "");
  EXPECT_EQ(list[0], "a");
  EXPECT_EQ(list.text(), "abcd");
  list.replace(limit - 2, "e");
  list.pop_back();
  EXPECT_EQ(list.back(), "b");
  EXPECT_EQ(list.text(), "aeb");
  std::string walked;
  std::size_t count = 0;
  for (auto it = list.begin(); it != list.end() && count < 3; ++it, ++count) walked += *it;
  EXPECT_EQ(walked, "a");
}

TEST(PieceList, EqualityAndClear) {
  PieceList a{"x", "", "yz"};
  PieceList b;
  b.push_back("x");
  b.push_back("");
  b.push_back("yz");
  EXPECT_EQ(a, b);
  b.replace(1, "y");
  b.replace(2, "z");
  EXPECT_EQ(b.text(), a.text());
  EXPECT_FALSE(a == b);  // the same text in other pieces
  a.clear();
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(a.text(), "");
  EXPECT_EQ(a.begin(), a.end());
}

TEST(PieceList, TakesItsOwnPiecesAsInput) {
  // A piece read is a view into the buffer, which growing moves.
  PieceList list{"abc"};
  for (int i = 0; i < 12; ++i) list.push_back(list[0]);
  std::string want;
  for (int i = 0; i < 13; ++i) want += "abc";
  EXPECT_EQ(list.text(), want);
  list.replace(0, list.text());
  EXPECT_EQ(list[0].size(), 39u);
  EXPECT_EQ(list.text().size(), 75u);
}

#include "piece_list.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using morvane::PieceList;

namespace {

// The list against a vector of strings given the same operations: every
// piece, the joined text and the iteration must agree after each step.
void expect_same(const PieceList& list, const std::vector<std::string>& model) {
  ASSERT_EQ(list.size(), model.size());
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
}

}  // namespace

TEST(PieceList, AgreesWithAListOfStrings) {
  std::mt19937 rng(7);
  const char* samples[] = {"", "", "a", "**", "\n", "text of a piece", "[^1]: "};
  for (int round = 0; round < 300; ++round) {
    PieceList list;
    std::vector<std::string> model;
    for (int step = 0; step < 60; ++step) {
      const unsigned op = rng() % 10;
      if (op < 5) {
        std::string s = samples[rng() % std::size(samples)];
        list.push_back(s);
        model.push_back(s);
      } else if (op == 5 && !model.empty()) {
        list.pop_back();
        model.pop_back();
      } else if (op == 6 && !model.empty()) {
        std::size_t i = rng() % model.size();
        std::string s = samples[rng() % std::size(samples)];
        list.replace(i, s);
        model[i] = s;
      } else if (op >= 7) {
        std::size_t total = list.text().size();
        std::size_t n = total - std::min<std::size_t>(total, rng() % 5);
        list.truncate(n);
        // The model: bytes taken from the end of the last pieces.
        std::size_t remove = total - n;
        for (std::size_t k = model.size(); k-- > 0 && remove > 0;) {
          std::size_t cut = std::min(remove, model[k].size());
          model[k].erase(model[k].size() - cut);
          remove -= cut;
        }
      }
      expect_same(list, model);
    }
  }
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

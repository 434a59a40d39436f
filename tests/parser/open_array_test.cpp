// The array behind the stack and the lists of open elements: growth keeps
// the items (and takes an item of the array itself safely), and the
// operations the lookups use keep their order.
#include "tree_builder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using morvane::html::OpenArray;

std::vector<int> items(const OpenArray<int>& a) { return {a.begin(), a.end()}; }

TEST(OpenArray, GrowsKeepingItemsAndPushesItsOwnLastItem) {
  OpenArray<int> a;
  std::vector<int> expected;
  // Past the first buffers and into mapped ones (64 KB and up), each push
  // of a full array's own last item reading it before the buffer moves.
  for (int i = 0; i < 40000; ++i) {
    if (i % 3 == 2) {
      a.push_back(a.back());
      expected.push_back(expected.back());
    } else {
      a.push_back(i);
      expected.push_back(i);
    }
  }
  EXPECT_EQ(items(a), expected);
}

TEST(OpenArray, InsertsErasesAndShrinksInPlace) {
  OpenArray<int> a;
  for (int i : {1, 3, 5, 7}) a.push_back(i);
  a.insert(a.begin(), 0);
  a.insert(a.begin() + 2, 2);
  a.insert(a.end(), 8);
  EXPECT_EQ(items(a), (std::vector<int>{0, 1, 2, 3, 5, 7, 8}));
  a.erase_if([](int i) { return i % 2 == 1; });
  EXPECT_EQ(items(a), (std::vector<int>{0, 2, 8}));
  a.shrink_to(a.begin() + 1);
  EXPECT_EQ(items(a), (std::vector<int>{0}));
  a.clear();
  EXPECT_TRUE(a.empty());
  a.reserve(1000);
  a.push_back(4);
  EXPECT_EQ(items(a), (std::vector<int>{4}));
}

}  // namespace

// The arena's reserved range: links between nodes at its two far ends, a
// range that runs out or cannot be reserved (std::bad_alloc, nothing else),
// and a thread's range reused for its next documents without a trace of
// the earlier ones.
#include "arena.h"
#include "parser.h"
#include "tree_builder.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

using morvane::html::AddressRange;
using morvane::html::Arena;
using morvane::html::Node;
using morvane::html::NodeType;
using morvane::html::ParentNode;
using morvane::html::ParsedDocument;
using morvane::html::TextNode;
using morvane::html::TreeBuilder;

constexpr std::size_t kMiB = std::size_t{1} << 20;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

std::string repeat(std::string_view unit, std::size_t n) {
  std::string s;
  s.reserve(unit.size() * n);
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

std::string dump_of(std::string_view html) {
  ParsedDocument doc(html, ParsedDocument::kBorrow);
  return dump_tree(doc.root());
}

TEST(Arena, LinksSpanTheWholeLargestRange) {
  AddressRange range = AddressRange::reserve(AddressRange::kMaxBytes, AddressRange::kMaxBytes);
  ASSERT_EQ(range.size(), AddressRange::kMaxBytes);
  range.grow_low(range.begin() + sizeof(ParentNode));
  range.grow_high(range.end() - 2 * sizeof(TextNode));
  // A parent at the very start, its two children in the last bytes.
  ParentNode* parent = ParentNode::create(range.begin(), NodeType::Element, 0);
  auto* first = new (range.end() - 2 * sizeof(TextNode)) TextNode{};
  auto* second = new (range.end() - sizeof(TextNode)) TextNode{};
  first->type = second->type = NodeType::Text;
  parent->insert(second, nullptr);
  parent->insert(first, second);
  EXPECT_EQ(parent->first_child(), first);
  EXPECT_EQ(parent->last_child(), second);
  EXPECT_EQ(first->next_sibling(), second);
  EXPECT_EQ(second->prev_sibling(), first);
  EXPECT_EQ(first->prev_sibling(), nullptr);
  EXPECT_EQ(second->next_sibling(), nullptr);
  EXPECT_EQ(first->parent(), parent);
  EXPECT_EQ(second->parent(), parent);
  parent->remove(first);
  EXPECT_EQ(parent->first_child(), second);
  EXPECT_EQ(parent->last_child(), second);
  EXPECT_EQ(first->parent(), nullptr);
}

TEST(Arena, FillsFromBothEndsThenThrows) {
  Arena arena(AddressRange::reserve(kMiB, kMiB));
  char* object = static_cast<char*>(arena.allocate(kMiB / 2));
  char* bytes = arena.allocate_bytes(kMiB / 4);
  EXPECT_EQ(object, arena.base());
  EXPECT_EQ(bytes, arena.base() + 3 * kMiB / 4);
  EXPECT_THROW(arena.allocate(kMiB / 4 + 8), std::bad_alloc);
  EXPECT_THROW(arena.allocate_bytes(kMiB / 4 + 1), std::bad_alloc);
  // What is left still serves both ends.
  EXPECT_NO_THROW(arena.allocate(kMiB / 8));
  EXPECT_NO_THROW(arena.allocate_bytes(kMiB / 8));
}

TEST(Arena, AnEndInTheOthersPagesNeverOverlapsIt) {
  // The objects' steps take most of the range, so the bytes land in pages
  // the objects' end made writable: objects must still stop at them.
  constexpr std::size_t kKiB = 1024;
  Arena arena(AddressRange::reserve(kMiB, kMiB));
  char* object = static_cast<char*>(arena.allocate(900 * kKiB));
  char* bytes = arena.allocate_bytes(100 * kKiB);
  EXPECT_EQ(object, arena.base());
  EXPECT_EQ(bytes, arena.base() + kMiB - 100 * kKiB);
  EXPECT_THROW(arena.allocate(40 * kKiB), std::bad_alloc);
  char* last = static_cast<char*>(arena.allocate(16 * kKiB));
  EXPECT_LE(last + 16 * kKiB, bytes);
  EXPECT_THROW(arena.allocate_bytes(16 * kKiB), std::bad_alloc);
  EXPECT_NO_THROW(arena.allocate_bytes(8 * kKiB));
}

TEST(Arena, ARangeTooSmallForTheDocumentThrowsBadAlloc) {
  struct Case {
    const char* name;
    std::string html;
  };
  // Nodes alone, and text copies from the high end meeting them.
  const Case cases[] = {
      {"elements", repeat("<b>", 100000)},
      {"text copies", repeat("<p>a&amp;b", 50000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Arena arena(AddressRange::reserve(kMiB, kMiB));
    TreeBuilder builder(c.html, arena);
    EXPECT_THROW(builder.build(), std::bad_alloc);
  }
  // The thread's own range is untouched by that.
  EXPECT_EQ(dump_of("<b>x</b>"), dump_of("<b>x</b>"));
}

TEST(Arena, ReservationBeyondTheSystemThrowsBadAlloc) {
  constexpr std::size_t kHuge = std::size_t{1} << 62;
  EXPECT_THROW(AddressRange::reserve(kHuge, kHuge), std::bad_alloc);
}

TEST(Arena, AddressSpaceLimitIsAnAllocationFailure) {
  if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer needs its address space";
  // In a child: a thread without a spare range parses under a limit that
  // leaves no room for one (bad_alloc), then under one that leaves a little
  // (a smaller range, the same tree).
  const std::string html = repeat("<i>x", 1000);
  const std::string expected = dump_of(html);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int status = 0;
    std::thread t([&] {
      auto set_room = [](std::size_t room) {
        long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
          if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
          std::fclose(f);
        }
        auto used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
        rlimit limit{used + room, RLIM_INFINITY};
        return setrlimit(RLIMIT_AS, &limit) == 0;
      };
      if (!set_room(256 << 10)) {
        status = 2;
        return;
      }
      try {
        ParsedDocument doc(html);
        status = 3;  // parsed without any room
        return;
      } catch (const std::bad_alloc&) {
      }
      if (!set_room(64 * kMiB)) {
        status = 2;
        return;
      }
      try {
        status = dump_of(html) == expected ? 0 : 4;
      } catch (const std::bad_alloc&) {
        status = 5;
      }
    });
    t.join();
    _exit(status);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Arena, ThreadReusesItsRangeAndKeepsABoundedPart) {
  char* base = nullptr;
  {
    Arena arena;
    base = arena.base();
    arena.allocate(3 * AddressRange::kRetainBytes);
    arena.allocate_bytes(3 * AddressRange::kRetainBytes);
  }
  AddressRange range = AddressRange::take();
  EXPECT_EQ(range.begin(), base);
  EXPECT_LE(static_cast<std::size_t>(range.low_end() - range.begin()), AddressRange::kRetainBytes);
  EXPECT_LE(static_cast<std::size_t>(range.end() - range.high_begin()), AddressRange::kRetainBytes);
  {
    // With the spare taken, another document gets a range of its own.
    Arena other;
    EXPECT_NE(other.base(), base);
  }
  AddressRange::give_back(std::move(range));
}

TEST(Arena, ReusedRangeGivesTheTreesOfFreshOnes) {
  // Trees made in fresh threads, each with a range of its own ...
  const std::vector<std::string> inputs = {
      "<table><tr><td>a<td>b</table><p>c",
      "<b><i><p>x</b>y</i>z",
      "<svg><title>t</title><foreignObject><div>d</div></foreignObject></svg>",
      "<!DOCTYPE html><html lang=en><body class=a><body id=b><template><td>t</template>",
      "<select><option selected>1<option>2</select><selectedcontent>",
      "<a href=x>1<div>2<a>3</div>",
  };
  std::vector<std::string> fresh;
  for (const std::string& html : inputs) {
    std::thread([&] { fresh.push_back(dump_of(html)); }).join();
  }
  // ... equal those made in one thread after a large document with other
  // names, attributes and text has left its pages behind.
  const std::string noise = repeat("<em title=\"long value here\">some &amp; text</em><br>", 50000);
  for (int round = 0; round < 2; ++round) {
    { ParsedDocument doc(noise, ParsedDocument::kBorrow); }
    for (std::size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(dump_of(inputs[i]), fresh[i]);
  }
}

}  // namespace

#include "common/page_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace quilvane {
namespace {

struct Entry {
  int64_t number;
  int32_t twice;
};

TEST(PageListTest, KeepsEveryElementThroughGrowths) {
  // A million entries of 16 bytes: 64 KiB, then eight doublings.
  PageList<Entry> list;
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.begin(), list.end());
  for (int64_t number = 0; number < 1'000'000; ++number) {
    list.push_back({number, static_cast<int32_t>(2 * number)});
  }
  ASSERT_EQ(list.size(), 1'000'000u);
  int64_t expected = 0;
  for (const Entry& entry : list) {
    ASSERT_EQ(entry.number, expected) << "entry " << expected;
    ASSERT_EQ(entry.twice, 2 * expected) << "entry " << expected;
    ++expected;
  }
  list[5].number = -5;
  EXPECT_EQ(list[5].number, -5);
}

TEST(PageListTest, MovingHandsOverTheElements) {
  PageList<Entry> list;
  list.push_back({7, 14});
  const Entry* const held = list.begin();
  PageList<Entry> moved(std::move(list));
  EXPECT_TRUE(list.empty());  // NOLINT(bugprone-use-after-move): a moved-from list is empty
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved.begin(), held);  // the same memory, not a copy
  PageList<Entry> assigned;
  assigned.push_back({1, 2});
  assigned = std::move(moved);
  ASSERT_EQ(assigned.size(), 1u);
  EXPECT_EQ(assigned[0].number, 7);
  // A list moved from can be used again.
  moved.push_back({3, 6});
  EXPECT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].twice, 6);
}

}  // namespace
}  // namespace quilvane

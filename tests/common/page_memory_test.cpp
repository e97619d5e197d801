#include "common/page_memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quilvane {
namespace {

TEST(PageMemoryTest, RoundsUpToWholePages) {
  const size_t page = roundToPages(1);
  ASSERT_GT(page, 0u);
  EXPECT_EQ(roundToPages(page), page);
  EXPECT_EQ(roundToPages(page + 1), 2 * page);
  EXPECT_EQ(roundToPages(0), 0u);
}

TEST(PageMemoryTest, GrowingKeepsEveryByteAndGivesWritableRoom) {
  // From one page through four growths, each eight times: the bytes so far
  // survive each one, and the new room can be written up to its last byte.
  size_t size = roundToPages(1);
  char* pages = mapPages(size);
  size_t written = size;
  char mark = 'a';
  std::memset(pages, mark, written);
  for (int growth = 0; growth < 4; ++growth) {
    const size_t larger = roundToPages(size * 8);
    pages = growPages(pages, size, larger);
    for (size_t index = 0; index < written; index += 4093) {
      ASSERT_EQ(pages[index], mark) << "byte " << index << " after growth " << growth;
    }
    ASSERT_EQ(pages[written - 1], mark) << "last byte after growth " << growth;
    size = larger;
    ++mark;
    written = size;
    std::memset(pages, mark, written);
  }
  unmapPages(pages, size);
}

}  // namespace
}  // namespace quilvane

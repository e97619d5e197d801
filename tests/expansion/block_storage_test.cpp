#include "expansion/block_storage.h"

#include "expansion/note_token.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quilvane {
namespace {

TEST(BlockStorageTest, TakesAlignedMemoryAndReusesItAfterRelease) {
  BlockStorage storage;
  void* first = storage.take(24);
  void* second = storage.take(5);
  EXPECT_NE(first, second);
  for (void* taken : {first, second}) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(taken) % alignof(std::max_align_t), 0u);
  }
  storage.releaseAll();
  // The next block is served from the same memory.
  EXPECT_EQ(storage.take(24), first);
}

TEST(BlockStorageTest, GrowsWhileEarlierListsStayInPlace) {
  BlockStorage storage;
  auto* small = static_cast<unsigned char*>(storage.take(100));
  for (int index = 0; index < 100; ++index) small[index] = static_cast<unsigned char>(index);
  // Larger than the first chunk: a new one, the first left as it is.
  auto* large = static_cast<unsigned char*>(storage.take(100000));
  large[99999] = 7;
  for (int index = 0; index < 100; ++index) ASSERT_EQ(small[index], index);
  EXPECT_GE(storage.capacity(), 100000u);
  storage.releaseAll();
  EXPECT_EQ(storage.take(100000), large);
}

TEST(BlockStorageTest, GivesLargeMemoryBackWhenReleased) {
  BlockStorage storage;
  storage.take(3 << 20);
  storage.releaseAll();
  EXPECT_EQ(storage.capacity(), 0u);
}

// A list is a span over the storage, or over memory of its own when it has
// none; either way it holds what its maker writes, and can be cut short
// without moving.
TEST(BlockStorageTest, ListsSetAsideInItOrOnTheHeap) {
  BlockStorage storage;
  BlockList<int64_t> inStorage(10, &storage);
  BlockList<int64_t> onHeap(10, nullptr);
  EXPECT_EQ(inStorage.storage(), &storage);
  EXPECT_EQ(onHeap.storage(), nullptr);
  EXPECT_GE(storage.capacity(), 10 * sizeof(int64_t));
  for (BlockList<int64_t>* list : {&inStorage, &onHeap}) {
    ASSERT_EQ(list->size(), 10u);
    for (size_t index = 0; index < 10; ++index) (*list)[index] = static_cast<int64_t>(index * index);
    const int64_t* before = list->data();
    list->keepFirst(4);
    EXPECT_EQ(list->data(), before);
    EXPECT_EQ(list->capacity(), 10u);
    EXPECT_EQ(std::vector<int64_t>(list->begin(), list->end()), (std::vector<int64_t>{0, 1, 4, 9}));
    EXPECT_EQ(list->back(), 9);
  }
  // Moved, a list keeps its elements where they are.
  const int64_t* elements = onHeap.data();
  const BlockList<int64_t> moved = std::move(onHeap);
  EXPECT_EQ(moved.data(), elements);
  EXPECT_EQ(moved.size(), 4u);
  EXPECT_TRUE(onHeap.empty());
  // An empty list is fine anywhere.
  EXPECT_TRUE(BlockList<NoteToken>(0, &storage).empty());
  EXPECT_TRUE(BlockList<NoteToken>(0, nullptr).empty());
}

}  // namespace
}  // namespace quilvane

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

TEST(BlockStorageTest, ListsSetAsideInItOrOnTheHeap) {
  BlockStorage storage;
  std::vector<int, BlockAllocator<int>> inStorage{BlockAllocator<int>(&storage)};
  inStorage.reserve(10);
  EXPECT_GT(storage.capacity(), 0u);
  EXPECT_EQ(inStorage.get_allocator().storage(), &storage);
  std::vector<int, BlockAllocator<int>> onHeap;
  onHeap.assign({1, 2, 3});
  onHeap.push_back(4);  // grows like any vector
  EXPECT_EQ(onHeap, (std::vector<int, BlockAllocator<int>>{1, 2, 3, 4}));
  EXPECT_EQ(onHeap.get_allocator().storage(), nullptr);
}

// A list made with a count holds tokens with their first values, in the
// storage as on the heap; only makeUnfilledList leaves them to its maker.
TEST(BlockStorageTest, ListsMadeWithACountHoldFirstValues) {
  BlockStorage storage;
  // Leave old bytes behind in the memory the next list takes.
  std::vector<int64_t, BlockAllocator<int64_t>> scribbled(64, -5, BlockAllocator<int64_t>(&storage));
  scribbled.clear();
  scribbled.shrink_to_fit();
  storage.releaseAll();
  const TokenList inStorage(3, BlockAllocator<NoteToken>(&storage));
  const TokenList onHeap(3);
  for (const TokenList* list : {&inStorage, &onHeap}) {
    ASSERT_EQ(list->size(), 3u);
    for (const NoteToken& token : *list) {
      EXPECT_EQ(token.octaveLevel, 8);
      EXPECT_TRUE(token.text.empty());
    }
  }
  const TokenList unfilled = makeUnfilledList<NoteToken>(5, &storage);
  EXPECT_EQ(unfilled.size(), 5u);
  EXPECT_EQ(unfilled.get_allocator().storage(), &storage);
}

}  // namespace
}  // namespace quilvane

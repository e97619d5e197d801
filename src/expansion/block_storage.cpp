#include "expansion/block_storage.h"

#include <algorithm>

// Keeping one block's memory for the next spares a song of many small
// blocks two trips to the heap per block; memory past a megabyte, which only
// a very large block needs, goes back to the system at once.

namespace quilvane {

void BlockStorage::FreeBytes::operator()(std::byte* bytes) const {
  markUsable(bytes, size);
  ::operator delete(bytes);
}

void* BlockStorage::takeFromNewChunk(size_t bytes) {
  // Twice the last chunk, so that a large block needs few chunks; the lists
  // in the current one stay where they are until the block is done.
  const size_t capacity = std::max({bytes, 2 * capacity_, size_t{4096}});
  Chunk chunk(static_cast<std::byte*>(::operator new(capacity)), FreeBytes{capacity});
  markUnusable(chunk.get(), capacity);
  if (current_) earlier_.push_back(std::move(current_));
  current_ = std::move(chunk);
  capacity_ = capacity;
  used_ = bytes;
  markUsable(current_.get(), bytes);
  return current_.get();
}

void BlockStorage::releaseChunks() {
  earlier_.clear();
  used_ = 0;
  if (capacity_ > kKeptCapacity) {
    current_.reset();
    capacity_ = 0;
  } else if (current_) {
    markUnusable(current_.get(), capacity_);
  }
}

}  // namespace quilvane

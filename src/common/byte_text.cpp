/*
 * Owns a growable byte buffer that starts on the heap and moves to memory pages of its own once
 * its capacity reaches 1 MiB. reserve() makes that switch, which lasts until the object is
 * released or moved from. mapped_ records which kind of memory data_ points to, so that growing
 * and freeing use the matching calls.
 */
#include "common/byte_text.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "common/page_memory.h"

namespace quilvane {

namespace {

// Below this a plain heap block is cheaper; above it, pages of its own.
constexpr size_t kMappedFrom = size_t{1} << 20;

}  // namespace

ByteText::ByteText(ByteText&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

ByteText& ByteText::operator=(ByteText&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

ByteText::~ByteText() { release(); }

void ByteText::release() {
  if (data_ == nullptr) return;
  if (mapped_) {
    unmapPages(data_, capacity_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  size_ = capacity_ = 0;
  mapped_ = false;
}

void ByteText::reserve(size_t wanted) {
  // Even room for nothing is real memory, so that grow() always gives a
  // pointer a caller can tell from a failure.
  if (wanted <= capacity_ && data_ != nullptr) return;
  // Capacity doubles from 64, so a first request for 100 bytes gets 128.
  size_t capacity = capacity_ < 64 ? 64 : capacity_;
  while (capacity < wanted) capacity *= 2;
  if (mapped_) {
    capacity = roundToPages(capacity);
    data_ = growPages(data_, capacity_, capacity);
  } else if (capacity >= kMappedFrom) {
    capacity = roundToPages(capacity);
    char* mapped = mapPages(capacity);
    // On a first reservation data_ is null, which memcpy must not be given.
    if (size_ > 0) std::memcpy(mapped, data_, size_);
    std::free(data_);
    data_ = mapped;
    mapped_ = true;
  } else {
    void* grown = std::realloc(data_, capacity);
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<char*>(grown);
  }
  // Set last: when an allocation above throws, the old buffer and the capacity that release()
  // unmaps by still match.
  capacity_ = capacity;
}

void ByteText::append(std::string_view text) {
  if (text.empty()) return;
  std::memcpy(grow(text.size()), text.data(), text.size());
}

void ByteText::truncate(size_t size) {
  // Only shortens; a larger size is ignored, and the capacity stays.
  if (size < size_) size_ = size;
}

}  // namespace quilvane

#include "expansion/byte_text.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "common/page_memory.h"

namespace quilvane {

namespace {

// The memory of a ByteText. Below kMappedFrom a plain heap block is cheaper;
// above it, the text gets pages of its own, which grow the system's way
// (page_memory.h) without copying the bytes or holding the old and the new
// memory at once: a result of any size costs its own size, not twice it.
// Pages not yet written cost nothing.
constexpr size_t kMappedFrom = size_t{1} << 20;

// Grows `data` (holding `size` bytes, `capacity` set aside, `mapped` when it
// is in pages of its own) to at least `wanted` bytes, keeping its bytes.
// Throws std::bad_alloc when the memory cannot be had.
void growMemory(char*& data, size_t& capacity, bool& mapped, size_t size, size_t wanted) {
  size_t grown = capacity < 64 ? 64 : capacity;
  while (grown < wanted) grown *= 2;
  if (mapped) {
    grown = roundToPages(grown);
    data = growPages(data, capacity, grown);
  } else if (grown >= kMappedFrom) {
    grown = roundToPages(grown);
    char* pages = mapPages(grown);
    if (size > 0) std::memcpy(pages, data, size);
    std::free(data);
    data = pages;
    mapped = true;
  } else {
    void* moved = std::realloc(data, grown);
    if (moved == nullptr) throw std::bad_alloc();
    data = static_cast<char*>(moved);
  }
  capacity = grown;
}

// Gives back memory that growMemory set aside.
void releaseMemory(char* data, size_t capacity, bool mapped) {
  if (mapped) {
    unmapPages(data, capacity);
  } else {
    std::free(data);
  }
}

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
  releaseMemory(data_, capacity_, mapped_);
  data_ = nullptr;
  size_ = capacity_ = 0;
  mapped_ = false;
}

void ByteText::reserve(size_t wanted) {
  // Even room for nothing is real memory, so that grow() always gives a
  // pointer a caller can tell from a failure.
  if (wanted <= capacity_ && data_ != nullptr) return;
  growMemory(data_, capacity_, mapped_, size_, wanted);
}

void ByteText::append(std::string_view text) {
  if (text.empty()) return;
  std::memcpy(grow(text.size()), text.data(), text.size());
}

void ByteText::truncate(size_t size) {
  if (size < size_) size_ = size;
}

void ByteText::dropFront(size_t count) {
  count = std::min(count, size_);
  if (count == 0) return;
  std::memmove(data_, data_ + count, size_ - count);
  size_ -= count;
}

}  // namespace quilvane

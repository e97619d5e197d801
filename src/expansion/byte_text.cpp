#include "expansion/byte_text.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace quilvane {

namespace {

// The memory of a ByteText and the only code here that depends on the
// system: how it is set aside, grown and given back.
//
// Below kMappedFrom a plain heap block is cheaper; above it, the text gets
// pages of its own that grow by remapping, so growing never copies the bytes
// and never holds the old and the new memory at once: a result of any size
// costs its own size, not twice it. Pages not yet written cost nothing.
constexpr size_t kMappedFrom = size_t{1} << 20;

size_t roundToPages(size_t size) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return (size + page - 1) / page * page;
}

// Grows `data` (holding `size` bytes, `capacity` set aside, `mapped` when it
// is in pages of its own) to at least `wanted` bytes, keeping its bytes.
// Throws std::bad_alloc when the memory cannot be had.
void growMemory(char*& data, size_t& capacity, bool& mapped, size_t size, size_t wanted) {
  size_t grown = capacity < 64 ? 64 : capacity;
  while (grown < wanted) grown *= 2;
  if (mapped) {
    grown = roundToPages(grown);
    void* moved = ::mremap(data, capacity, grown, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) throw std::bad_alloc();
    data = static_cast<char*>(moved);
  } else if (grown >= kMappedFrom) {
    grown = roundToPages(grown);
    void* pages = ::mmap(nullptr, grown, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    // A large text is written from end to end: huge pages spare a page fault
    // for every 4 KiB of it. Only a hint; where the system has none, nothing
    // changes.
    ::madvise(pages, grown, MADV_HUGEPAGE);
    if (size > 0) std::memcpy(pages, data, size);
    std::free(data);
    data = static_cast<char*>(pages);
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
    ::munmap(data, capacity);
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

}  // namespace quilvane

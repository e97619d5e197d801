#ifndef QUILVANE_EXPANSION_BLOCK_STORAGE_H
#define QUILVANE_EXPANSION_BLOCK_STORAGE_H

#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QUILVANE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILVANE_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(QUILVANE_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace quilvane {

// The memory of one echo block's lists. A block's lists are set aside here
// once each, at their final sizes, and are all released together by
// releaseAll() when the block is done; the memory then serves the next block.
// What it keeps between blocks is at most a megabyte.
class BlockStorage {
 public:
  BlockStorage() = default;
  BlockStorage(const BlockStorage&) = delete;
  BlockStorage& operator=(const BlockStorage&) = delete;

  // `bytes` bytes, aligned for any type, valid until releaseAll().
  void* take(size_t bytes) {
    const size_t rounded = (bytes + kAlignment - 1) / kAlignment * kAlignment;
    if (rounded > capacity_ - used_) return takeFromNewChunk(rounded);
    void* taken = current_.get() + used_;
    used_ += rounded;
    markUsable(taken, bytes);
    return taken;
  }

  // Releases everything taken so far. Nothing taken may be used afterwards.
  void releaseAll() {
    if (earlier_.empty() && capacity_ <= kKeptCapacity) {
      used_ = 0;
      if (current_) markUnusable(current_.get(), capacity_);
      return;
    }
    releaseChunks();
  }

  size_t capacity() const { return capacity_; }

 private:
  static constexpr size_t kAlignment = alignof(std::max_align_t);
  static constexpr size_t kKeptCapacity = size_t{1} << 20;

  struct FreeBytes {
    FreeBytes() noexcept : size(0) {}
    explicit FreeBytes(size_t bytes) noexcept : size(bytes) {}
    void operator()(std::byte* bytes) const;
    size_t size;
  };
  using Chunk = std::unique_ptr<std::byte[], FreeBytes>;

  void* takeFromNewChunk(size_t bytes);
  void releaseChunks();
  // Under the address sanitizer, memory not taken, or released, is reported
  // when touched, as the heap's would be.
  static void markUsable([[maybe_unused]] void* bytes, [[maybe_unused]] size_t size) {
#if defined(QUILVANE_ADDRESS_SANITIZER)
    ASAN_UNPOISON_MEMORY_REGION(bytes, size);
#endif
  }
  static void markUnusable([[maybe_unused]] void* bytes, [[maybe_unused]] size_t size) {
#if defined(QUILVANE_ADDRESS_SANITIZER)
    ASAN_POISON_MEMORY_REGION(bytes, size);
#endif
  }

  Chunk current_;
  size_t capacity_ = 0;
  size_t used_ = 0;
  std::vector<Chunk> earlier_;  // full chunks that still hold lists of this block
};

// A list of elements set aside once, at its final size, and written by its
// maker: a span over a BlockStorage, where it lives until the storage's
// releaseAll(), or, made without a storage, over memory of its own on the
// heap. Its elements are contiguous and its iterators are plain pointers.
// It starts unwritten: its maker writes every element before any is read,
// which spares a first value written into lists that are filled at once. So
// only elements that need nothing done to exist or to end can be listed.
template <typename T>
class BlockList {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "only elements that need nothing done to exist can be left unwritten");
  static_assert(alignof(T) <= alignof(std::max_align_t));

 public:
  BlockList() = default;
  // `count` unwritten elements in `storage`, or on the heap when it is null.
  BlockList(size_t count, BlockStorage* storage) : size_(count), capacity_(count), storage_(storage) {
    if (count > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    if (storage != nullptr) {
      elements_ = static_cast<T*>(storage->take(count * sizeof(T)));
    } else {
      ownElements_ = std::make_unique_for_overwrite<std::byte[]>(count * sizeof(T));
      elements_ = reinterpret_cast<T*>(ownElements_.get());
    }
  }
  BlockList(BlockList&& other) noexcept { *this = std::move(other); }
  BlockList& operator=(BlockList&& other) noexcept {
    elements_ = std::exchange(other.elements_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    storage_ = std::exchange(other.storage_, nullptr);
    ownElements_ = std::move(other.ownElements_);
    return *this;
  }
  BlockList(const BlockList&) = delete;
  BlockList& operator=(const BlockList&) = delete;

  T* data() { return elements_; }
  const T* data() const { return elements_; }
  size_t size() const { return size_; }
  // The number of elements set aside when the list was made.
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  T* begin() { return elements_; }
  T* end() { return elements_ + size_; }
  const T* begin() const { return elements_; }
  const T* end() const { return elements_ + size_; }
  T& operator[](size_t index) { return elements_[index]; }
  const T& operator[](size_t index) const { return elements_[index]; }
  const T& back() const { return elements_[size_ - 1]; }
  std::span<T> elements() { return {elements_, size_}; }
  std::span<const T> elements() const { return {elements_, size_}; }

  // Keeps the first `count` elements, `count` at most the size; the memory
  // past them stays set aside with the list.
  void keepFirst(size_t count) { size_ = count < size_ ? count : size_; }

  // Where the list is set aside; null when it is on the heap.
  BlockStorage* storage() const { return storage_; }

 private:
  T* elements_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  BlockStorage* storage_ = nullptr;
  std::unique_ptr<std::byte[]> ownElements_;  // the memory, when there is no storage
};

}  // namespace quilvane

#endif

#ifndef QUILVANE_EXPANSION_BLOCK_STORAGE_H
#define QUILVANE_EXPANSION_BLOCK_STORAGE_H

#include <cstddef>
#include <iterator>
#include <memory>
#include <new>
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

// Stands for an element of a list that its maker writes later.
struct UnfilledElement {};

// An allocator that sets lists aside in a BlockStorage, or on the heap when it
// has none.
template <typename T>
class BlockAllocator {
 public:
  using value_type = T;
  // A list handed to another keeps its memory where it is.
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;

  BlockAllocator() = default;
  explicit BlockAllocator(BlockStorage* storage) : storage_(storage) {}
  template <typename U>
  BlockAllocator(const BlockAllocator<U>& other) : storage_(other.storage()) {}

  T* allocate(size_t count) {
    if (storage_ == nullptr) return std::allocator<T>().allocate(count);
    if (count > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(storage_->take(count * sizeof(T)));
  }
  void deallocate(T* pointer, size_t count) {
    if (storage_ == nullptr) std::allocator<T>().deallocate(pointer, count);
  }

  // Elements are given their first value as in any list; only the stand-ins
  // of makeUnfilledList leave them unwritten.
  template <typename U>
  void construct(U* pointer) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(pointer)) U();
  }
  template <typename U>
  void construct(U*, const UnfilledElement&) noexcept {
    static_assert(std::is_trivially_copyable_v<U> && std::is_trivially_destructible_v<U>,
                  "only elements that need nothing done to exist can be left unwritten");
  }
  template <typename U, typename... Arguments>
  void construct(U* pointer, Arguments&&... arguments) {
    ::new (static_cast<void*>(pointer)) U(std::forward<Arguments>(arguments)...);
  }

  BlockStorage* storage() const { return storage_; }

  template <typename U>
  friend bool operator==(const BlockAllocator& left, const BlockAllocator<U>& right) {
    return left.storage() == right.storage();
  }

 private:
  BlockStorage* storage_ = nullptr;
};

// Counts `UnfilledElement`s, so that a list made from a range of them is set
// aside at once at its final size.
class UnfilledElements {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = UnfilledElement;
  using difference_type = std::ptrdiff_t;
  using pointer = const UnfilledElement*;
  using reference = const UnfilledElement&;

  explicit UnfilledElements(difference_type index) : index_(index) {}
  reference operator*() const { return kElement; }
  UnfilledElements& operator++() {
    ++index_;
    return *this;
  }
  difference_type operator-(const UnfilledElements& other) const { return index_ - other.index_; }
  bool operator==(const UnfilledElements& other) const { return index_ == other.index_; }

 private:
  static constexpr UnfilledElement kElement{};
  difference_type index_;
};

// A list of `count` elements set aside in `storage` (on the heap when it is
// null) whose values are not written yet: its maker writes every one before
// it is read. Saves writing a first value into lists that are filled at once.
// The list is made from `count` stand-ins that BlockAllocator constructs
// nothing from, so no loop over the elements is left.
template <typename T>
std::vector<T, BlockAllocator<T>> makeUnfilledList(size_t count, BlockStorage* storage) {
  return std::vector<T, BlockAllocator<T>>(
      UnfilledElements(0), UnfilledElements(static_cast<std::ptrdiff_t>(count)),
      BlockAllocator<T>(storage));
}

}  // namespace quilvane

#endif

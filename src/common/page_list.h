#ifndef QUILVANE_COMMON_PAGE_LIST_H
#define QUILVANE_COMMON_PAGE_LIST_H

#include <algorithm>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "common/page_memory.h"

namespace quilvane {

// A list of plain elements (trivially copyable and destructible) that grows
// at its end, in page memory: growing moves the pages whole, never copies
// the elements, and never holds the old and the new room at once, so a list
// of millions costs its size and no more. An empty list holds no memory.
template <typename Element>
class PageList {
  static_assert(std::is_trivially_copyable_v<Element> && std::is_trivially_destructible_v<Element>,
                "a page list moves its elements as bytes");

 public:
  PageList() = default;
  ~PageList() { release(); }
  PageList(PageList&& other) noexcept
      : elements_(std::exchange(other.elements_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)),
        roomBytes_(std::exchange(other.roomBytes_, 0)) {}
  PageList& operator=(PageList&& other) noexcept {
    if (this != &other) {
      release();
      elements_ = std::exchange(other.elements_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
      roomBytes_ = std::exchange(other.roomBytes_, 0);
    }
    return *this;
  }
  PageList(const PageList&) = delete;
  PageList& operator=(const PageList&) = delete;

  // Throws std::bad_alloc when the system has no memory to give.
  void push_back(const Element& element) {
    if (size_ == capacity_) grow();
    new (elements_ + size_) Element(element);
    ++size_;
  }

  Element* begin() { return elements_; }
  Element* end() { return elements_ + size_; }
  const Element* begin() const { return elements_; }
  const Element* end() const { return elements_ + size_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Element& operator[](size_t index) { return elements_[index]; }
  const Element& operator[](size_t index) const { return elements_[index]; }

 private:
  // Doubles the room, from 64 KiB.
  void grow() {
    const size_t newBytes = roundToPages(std::max<size_t>(64 * 1024, 2 * roomBytes_));
    char* const pages = elements_ == nullptr
                            ? mapPages(newBytes)
                            : growPages(reinterpret_cast<char*>(elements_), roomBytes_, newBytes);
    elements_ = reinterpret_cast<Element*>(pages);
    roomBytes_ = newBytes;
    capacity_ = newBytes / sizeof(Element);
  }
  void release() {
    if (elements_ != nullptr) unmapPages(reinterpret_cast<char*>(elements_), roomBytes_);
    elements_ = nullptr;
    size_ = capacity_ = roomBytes_ = 0;
  }

  Element* elements_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t roomBytes_ = 0;  // of the pages, a whole number of them
};

}  // namespace quilvane

#endif

#ifndef QUILVANE_EXPANSION_BYTE_TEXT_H
#define QUILVANE_EXPANSION_BYTE_TEXT_H

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace quilvane {

// A growing run of bytes whose memory follows its length: a text of any size
// costs about its own size, also while it grows. Runs out of memory the way
// the standard containers do (std::bad_alloc).
class ByteText {
 public:
  ByteText() = default;
  explicit ByteText(std::string_view text) { append(text); }
  ByteText(ByteText&& other) noexcept;
  ByteText& operator=(ByteText&& other) noexcept;
  ByteText(const ByteText&) = delete;
  ByteText& operator=(const ByteText&) = delete;
  ~ByteText();

  const char* data() const { return data_; }
  char* data() { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char operator[](size_t index) const { return data_[index]; }
  const char* begin() const { return data_; }
  const char* end() const { return data_ + size_; }

  std::string_view view() const { return std::string_view(data_ == nullptr ? "" : data_, size_); }
  operator std::string_view() const { return view(); }
  std::string toString() const { return std::string(view()); }

  void append(std::string_view text);
  // Adds `count` bytes of unspecified value at the end and gives them; never
  // null, even for no bytes. The kScratchAfterEnd bytes after the new end are
  // always there to be written, and mean nothing: a writer that fills the new
  // bytes may move short pieces in fixed-size strides.
  static constexpr size_t kScratchAfterEnd = 16;
  char* grow(size_t count) {
    if (data_ == nullptr || capacity_ - size_ < count + kScratchAfterEnd) {
      reserve(size_ + count + kScratchAfterEnd);
    }
    char* added = data_ + size_;
    size_ += count;
    return added;
  }
  // Sets aside room for at least `capacity` bytes without changing the text.
  // Room that is never written costs address space only.
  void reserve(size_t capacity);
  // Drops the bytes from `size` on.
  void truncate(size_t size);
  // Drops the first `count` bytes, moving the rest to the front: the room
  // they took is used again.
  void dropFront(size_t count);
  void clear() { size_ = 0; }

 private:
  void release();

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool mapped_ = false;
};

inline bool operator==(const ByteText& left, std::string_view right) { return left.view() == right; }
inline std::ostream& operator<<(std::ostream& out, const ByteText& text) { return out << text.view(); }

}  // namespace quilvane

#endif

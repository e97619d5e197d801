#include "driver/read_buffer.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>

namespace quilvane {

namespace {

constexpr uintptr_t kHugePage = uintptr_t{1} << 21;

// The whole huge pages inside the string's room: a hint only, which a
// system without huge pages ignores. Below a few huge pages the heap keeps
// the memory itself and the hint would not pay.
void askForHugePages(std::string& text) {
  if (text.capacity() < 4 * kHugePage) return;
  const auto start = reinterpret_cast<uintptr_t>(text.data());
  const uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t last = (start + text.capacity()) & ~(kHugePage - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

void reserveForRead(std::string& text, size_t capacity) {
  if (capacity <= text.capacity()) return;
  text.reserve(capacity);
  askForHugePages(text);
}

void sizeForRead(std::string& text, size_t size) {
  if (size > text.capacity()) reserveForRead(text, std::max(size, 2 * text.capacity()));
  text.resize(size);
}

size_t bytesLeftInFile(std::FILE* stream) {
  struct stat status {};
  if (::fstat(::fileno(stream), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  const off_t position = ::ftello(stream);
  if (position < 0 || position >= status.st_size) return 0;
  return static_cast<size_t>(status.st_size - position);
}

}  // namespace quilvane

#include "driver/read_buffer.h"

#include <sys/mman.h>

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

void sizeForRead(std::string& text, size_t size) {
  if (size > text.capacity()) {
    text.reserve(std::max(size, 2 * text.capacity()));
    askForHugePages(text);
  }
  text.resize(size);
}

}  // namespace quilvane

// The search for the next opening, 16 bytes at a time (SSE2): sixteen bytes
// are copied whole and searched for an "E" at once; an "E" between blocks
// nearly always opens the next one. The last fewer than 16 bytes go to the
// byte reader.

#include "expansion/opening_search_readers.h"

#if defined(QUILVANE_HAVE_SIXTEEN_BYTE_MASKS)

#include "expansion/block_syntax.h"

namespace quilvane::opening_search {

std::optional<int64_t> copyBySixteenBytes(std::string_view text, char* copy) {
  const size_t size = text.size();
  size_t at = 0;
  for (; size - at >= 16; at += 16) {
    const SixteenBytes bytes = loadSixteenBytes(text.data() + at);
    storeSixteenBytes(bytes, copy + at);
    for (uint32_t es = maskOf(bytes, 'E'); es != 0; es &= es - 1) {
      const size_t position = at + static_cast<size_t>(__builtin_ctz(es));
      if (opensBlockAt(text, position)) return static_cast<int64_t>(position);
    }
  }
  return copyByByte(text, at, copy);
}

}  // namespace quilvane::opening_search

#endif

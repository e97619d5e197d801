// The search for the next opening: the byte-at-a-time reader, and the choice
// of reader. The 16-byte reader lives in opening_search_sse2.cpp.

#include "expansion/opening_search.h"

#include "expansion/block_syntax.h"
#include "expansion/opening_search_readers.h"

namespace quilvane {

namespace opening_search {

std::optional<int64_t> copyByByte(std::string_view text, size_t from, char* copy) {
  for (size_t at = from; at < text.size(); ++at) {
    copy[at] = text[at];
    if (opensBlockAt(text, at)) return static_cast<int64_t>(at);
  }
  return std::nullopt;
}

}  // namespace opening_search

std::optional<int64_t> copyUntilOpening(std::string_view text, char* copy) {
#if defined(QUILVANE_HAVE_SIXTEEN_BYTE_MASKS)
  return opening_search::copyBySixteenBytes(text, copy);
#else
  return opening_search::copyByByte(text, 0, copy);
#endif
}

std::optional<int64_t> copyUntilOpeningWith(TextReader reader, std::string_view text, char* copy) {
  // Only a reader that was built can be asked for.
  if (reader == TextReader::byByte) return opening_search::copyByByte(text, 0, copy);
  return copyUntilOpening(text, copy);
}

}  // namespace quilvane

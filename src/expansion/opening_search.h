#ifndef QUILVANE_EXPANSION_OPENING_SEARCH_H
#define QUILVANE_EXPANSION_OPENING_SEARCH_H

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quilvane {

// The search for the next block opening in the file's unread text, which
// copies what it passes as it goes: the text between two blocks is both
// searched and passed on, and one pass does both.
//
// Copies `text` to `copy` up to the first block opening, which it gives, or
// all of it, giving none; bytes after the opening may be copied too. `copy`
// has room for text.size() bytes and ByteText::kScratchAfterEnd more.
std::optional<int64_t> copyUntilOpening(std::string_view text, char* copy);

// The ways of searching that the program has, as the tokenizer has its
// readers. Every one gives the same result; copyUntilOpening uses the
// fastest that the processor allows.
enum class OpeningSearchReader {
  byByte,        // one byte at a time: runs everywhere
  sixteenBytes,  // 16 bytes at a time (SSE2)
};

// The readers built for this processor, the one copyUntilOpening uses last.
const std::vector<OpeningSearchReader>& availableOpeningSearchReaders();

// The name of a reader, for test names: "by_byte", "sixteen_bytes".
const char* openingSearchReaderName(OpeningSearchReader reader);

// copyUntilOpening with the given reader, which must be one of
// availableOpeningSearchReaders().
std::optional<int64_t> copyUntilOpeningWith(OpeningSearchReader reader, std::string_view text,
                                            char* copy);

}  // namespace quilvane

#endif

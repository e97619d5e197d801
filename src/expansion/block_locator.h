#ifndef QUILVANE_EXPANSION_BLOCK_LOCATOR_H
#define QUILVANE_EXPANSION_BLOCK_LOCATOR_H

#include <cstdint>
#include <optional>
#include <string_view>

#include "expansion/prepared_definition.h"
#include "expansion/source_buffer.h"

namespace quilvane {

// A stretch of the file's own bytes: `length` bytes from file offset `start`.
struct FileRange {
  int64_t start = 0;
  int64_t length = 0;
};

// The position of the first block opening ("E", "K" and a digit "1" to "9")
// at or after `searchPosition` in `text` whose "E" is the file's own, or none.
// Openings whose "E" an expansion wrote are passed over: expansions never
// expand themselves. Every other position is a candidate: the search knows
// nothing of lines or comments. The search moves the buffer's passed part up
// to the opening it finds (up to the end of the text when it finds none);
// `searchPosition` may lie at most two bytes before the end of the file's own
// bytes in the passed part, where the last block began.
//
// With `passed`, also tells which of the file's own bytes, not yet read, the
// search read past (none when it found the opening before them).
std::optional<int64_t> findEchoBlock(SourceBuffer& text, int64_t searchPosition,
                                     FileRange* passed = nullptr);

// What one echo block is expanded with.
struct BlockHeader {
  int64_t blockStart = 0;        // the "E" of the opening
  int32_t definitionNumber = 0;  // leading integer of the number text
  int64_t headerEnd = 0;         // the space that ends the number text
  // The definition the number names: the empty one for a number outside 0
  // to 127 or a slot no definition filled. Never null.
  const PreparedDefinition* definition = nullptr;
};

// Reads the header of the block that opens at `openingPosition` of `text`:
// its number text runs from the digit to the first space after it (only a
// space ends it; line ends and tabs are part of it), and its definition
// number is the number text's leading integer. Gives none when no space
// follows the digit before the end of the text: such a block cannot be
// completed.
std::optional<BlockHeader> readBlockHeader(std::string_view text, int64_t openingPosition,
                                           PreparedDefinitions& definitions);

}  // namespace quilvane

#endif

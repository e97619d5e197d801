#ifndef QUILVANE_EXPANSION_BLOCK_LOCATOR_H
#define QUILVANE_EXPANSION_BLOCK_LOCATOR_H

#include <cstdint>
#include <optional>
#include <string_view>

#include "definitions/echo_definition.h"

namespace quilvane {

// The position of the first block opening ("E", "K" and a digit "1" to "9")
// at or after `searchPosition` in `text`, or none. "EK0" and "EKOF" open no
// block. Every position is a candidate: the search knows nothing of lines or
// comments.
std::optional<int64_t> findEchoBlock(std::string_view text, int64_t searchPosition);

// The same search from position 0, copying `text` to `copy` on the way: the
// bytes before the opening it gives, or all of `text` when it gives none, are
// copied; bytes after the opening may be copied too. `copy` has room for
// text.size() bytes. The text between two blocks is both searched and passed
// on, and one pass does both.
std::optional<int64_t> copyUntilEchoBlock(std::string_view text, char* copy);

// What one echo block is expanded with. The six texts view the definition in
// the table the header was read from, so a header lives no longer than that
// table; the table is never changed while blocks are expanded.
struct BlockHeader {
  int64_t blockStart = 0;        // the "E" of the opening
  int32_t definitionNumber = 0;  // leading integer of the number text
  int64_t headerEnd = 0;         // the space that ends the number text
  std::string_view length;
  std::string_view length2;
  std::string_view notevol;
  std::string_view echovol;
  std::string_view timbre;
  std::string_view timebre2;
  int32_t echomode = 1;      // 1 for an empty field 6, else its leading integer
  int32_t length2Value = 0;  // leading integer of `length2`
};

// Reads the header of the block that opens at `openingPosition`: its number
// text runs from the digit to the first space after it (only a space ends it;
// line ends and tabs are part of it), and its definition number is the number
// text's leading integer. A number above 127 uses the empty definition, as a
// slot that no definition filled does. Gives none when no space follows the
// digit before the end of the text: such a block cannot be completed.
std::optional<BlockHeader> readBlockHeader(std::string_view text, int64_t openingPosition,
                                           const DefinitionTable& table);

// The two halves of readBlockHeader, for a caller that reads many blocks of
// few definitions: the block's own part (opening, definition number, header
// end), or none as above, and the part that comes from the definition alone.
std::optional<BlockHeader> readBlockNumber(std::string_view text, int64_t openingPosition);
void addDefinitionFields(BlockHeader& header, const DefinitionTable& table);

}  // namespace quilvane

#endif

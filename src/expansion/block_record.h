#ifndef QUILVANE_EXPANSION_BLOCK_RECORD_H
#define QUILVANE_EXPANSION_BLOCK_RECORD_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "definitions/echo_definition.h"
#include "expansion/block_locator.h"
#include "expansion/block_tokenizer.h"
#include "expansion/prepared_definition.h"
#include "expansion/source_buffer.h"

namespace quilvane {

// What the block loop did to one echo block, in the order of the blocks.
// Positions inside the block count from its opening.
struct BlockRecord {
  // The file offset of its "E" (always a byte of the file's own).
  int64_t opening = 0;
  // The file's bytes the search read past on its way to this block, after
  // the block before it.
  FileRange passedBefore;
  // Where its rendering ends in the expanded text; -1 when a later block
  // replaced part of it.
  int64_t renderingEnd = -1;
  int32_t definitionNumber = 0;  // the leading integer of its number text
  int32_t headerEnd = 0;         // the space that ends its number text
  int32_t blockEnd = 0;          // the "E" of its closing
  // -1 when its bytes are the file's own from `opening` on (nearly always);
  // else the index of their copy in BlockLoopRecord::copies.
  int32_t copyIndex = -1;
  // The octave its line sets before it in the text as expanded so far (the
  // last "o" command on the line and the steps after it, an earlier block's
  // rendering included): read only for a block whose notes hold an "o"
  // followed by a digit, and none where the line sets no octave, holds a
  // loop or a brace that may repeat steps, or is longer than is read back.
  std::optional<int64_t> octaveOnLine;
  // What its rendering wrote that reads as syntax: the digit of the first
  // block opening whose "E" it wrote ('\0' for none), which is left as it
  // stands, and the first "@EK" of which it wrote a byte.
  char writtenOpeningDigit = '\0';
  enum class WrittenKeyword : char {
    none,
    beginsBefore,  // its "@" stands before the rendering, in the one or two bytes before it
    beginsInside,
  };
  WrittenKeyword writtenDefinitionKeyword = WrittenKeyword::none;
};

// The bytes of a block that did not stand whole in the file's own unread
// text (it opens in bytes an earlier expansion wrote, or around them),
// copied up to its end, and where each of them stood in the file.
struct CopiedBlock {
  struct Stretch {
    int64_t blockPosition;
    int64_t fileOffset;
    int64_t length;
  };
  std::string bytes;
  std::vector<Stretch> fileBytes;  // in order; bytes outside them were written by an expansion
};

// The block the loop stopped at because it cannot be completed.
struct UnfinishedBlock {
  int64_t opening = 0;           // file offset of its "E"
  std::string head;              // its first bytes, at most 14
  bool spaceAfterNumber = false;  // false: no space follows its number before the end
};

// Everything the block loop did to a song, for what reads it after the loop.
struct BlockLoopRecord {
  std::vector<BlockRecord> blocks;
  std::vector<CopiedBlock> copies;
  // The file's bytes the last search read past, after the last block (up to
  // the unfinished block, when there is one).
  FileRange passedAfter;
  std::optional<UnfinishedBlock> unfinished;
};

// How far before a block's opening the loop reads the text at most while it
// records (the line before the block, for its octave): the text before that
// may be handed on and dropped.
inline constexpr int64_t kRecordLookBack = 4096 + 8;

// The octave the line before `start` of `text` sets, as BlockRecord::octaveOnLine.
std::optional<int64_t> octaveOnLineBefore(const SourceBuffer& text, int64_t start);

// Fills the record's written opening and "@EK" from `written`, the bytes the
// splice just put at `start` of `text`.
void recordWrittenKeywords(const SourceBuffer& text, int64_t start, std::string_view written,
                           BlockRecord& record);

// One recorded block as the file's text and the record give it back.
struct RecordedBlock {
  const BlockRecord& record;
  // Its bytes from the opening on: the file's text to its end, or the copy.
  std::string_view bytes;
  const CopiedBlock* copy;  // null for a block in the file's own bytes
  BlockHeader header;       // its definition prepared
  const TokenizedBlock& tokenized;

  // True when all its bytes are the file's own, at their offsets from `opening`.
  bool standsInFile() const { return copy == nullptr; }
  // Where the composer wrote the byte at `position`: its file offset, or the
  // block's opening where an expansion wrote the byte.
  int64_t placeOf(size_t position) const;
};

// Calls `visit` for each block of `record` in order, its tokens read again
// from `fileText` (the file's text, definitions turned into comments, as the
// loop had it) or from its copy, with the definitions of `table`. The
// tokens live until `visit` returns; memory does not grow with the number of
// blocks.
void forEachRecordedBlock(std::string_view fileText, const BlockLoopRecord& record,
                          const DefinitionTable& table,
                          const std::function<void(const RecordedBlock&)>& visit);

}  // namespace quilvane

#endif

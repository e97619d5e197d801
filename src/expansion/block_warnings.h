#ifndef QUILVANE_EXPANSION_BLOCK_WARNINGS_H
#define QUILVANE_EXPANSION_BLOCK_WARNINGS_H

#include <cstdint>
#include <string_view>

#include "common/warnings.h"
#include "definitions/echo_definition.h"
#include "expansion/block_locator.h"
#include "expansion/block_tokenizer.h"
#include "expansion/echo_interleaver.h"
#include "expansion/source_buffer.h"

namespace quilvane {

// One block about to be expanded, as the block loop holds it: it opens at
// `start` of `text`, which is not yet changed; `block` holds its bytes from
// the opening on.
struct BlockInSong {
  const SourceBuffer& text;
  int64_t start;
  std::string_view block;
  const BlockHeader& header;
  const TokenizedBlock& tokenized;
  const EchoSequence& sequence;
  const DefinitionTable& table;
};

// Warns about what the composer may not expect of a block: a closing other
// than "EKOF", a definition that no "@EK" fills, a number text that runs on,
// lengths and "#" after notes, "ekof" read as notes, line ends dropped or
// copied, an opening after a ";", and habits of MML that a block does not
// keep (dots and ties after notes, "o", "v", "@" and "l" commands that do not
// hold, notes in capitals, "d++", a ";" inside the block; not in a block
// opened after a ";", whose text is no notes). (What a block changes in the
// notes after it, the music model tells after the loop.) Each warning stands
// at the byte the composer wrote (the
// block's opening where that byte was written by an expansion); kinds that
// can repeat in a block warn once, at the first case, and count the rest.
void warnAboutBlock(const BlockInSong& block, WarningList& warnings);

// How far before a block's opening the warnings about it read the text at
// most (the line before the block, for its octave): the text before that
// may be handed on and dropped.
inline constexpr int64_t kWarningsLookBack = 4096 + 8;

// Warns about the block that opens at `start` and cannot be completed.
void warnAboutUnfinishedBlock(const SourceBuffer& text, int64_t start, WarningList& warnings);

// Warns when `written`, the bytes the expansion of `block` (its bytes from the
// opening on, which stood at file offset `opening`) just put at `start`, form
// a block opening that stays as it stands, or an "@EK" that a second run
// would read as a definition.
void warnAboutWrittenText(const SourceBuffer& text, int64_t start, int64_t opening,
                          std::string_view written, std::string_view block, WarningList& warnings);

}  // namespace quilvane

#endif

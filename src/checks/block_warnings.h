#ifndef QUILVANE_CHECKS_BLOCK_WARNINGS_H
#define QUILVANE_CHECKS_BLOCK_WARNINGS_H

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/warnings.h"
#include "definitions/echo_definition.h"
#include "expansion/block_locator.h"
#include "expansion/block_record.h"
#include "expansion/block_tokenizer.h"
#include "expansion/echo_interleaver.h"

namespace quilvane {

// One expanded block as the checks read it: the block loop's record of it
// with its bytes and tokens read again, its echo sequence, and the song's
// definitions.
struct BlockInSong {
  const RecordedBlock& recorded;
  std::string_view block;  // its bytes from the opening on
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
// at the byte the composer wrote (the block's opening where that byte was
// written by an expansion); kinds that can repeat in a block warn once, at
// the first case, and count the rest.
// With `pending`, the "o" commands of a block that stands whole in the file
// are left to warnAboutOctaveCommands (see warnAboutHabits).
struct PendingOctaveCommands;
void warnAboutBlock(const RecordedBlock& block, const DefinitionTable& table, WarningList& warnings,
                    std::vector<PendingOctaveCommands>* pending = nullptr);

// Warns when the rendering of `block` formed a block opening, which stays as
// it stands, or an "@EK", which a second run would read as a definition.
void warnAboutWrittenText(const RecordedBlock& block, WarningList& warnings);

// Warns about the block the loop stopped at because it cannot be completed.
void warnAboutUnfinishedBlock(const UnfinishedBlock& block, WarningList& warnings);

// Warns about every "EK0" among the `passed` bytes of `fileText`, which the
// loop's search read past: it opens no block.
void warnAboutZeroOpenings(std::string_view fileText, FileRange passed, WarningList& warnings);

}  // namespace quilvane

#endif

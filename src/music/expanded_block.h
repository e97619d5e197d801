#ifndef QUILVANE_MUSIC_EXPANDED_BLOCK_H
#define QUILVANE_MUSIC_EXPANDED_BLOCK_H

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "definitions/echo_definition.h"
#include "expansion/block_record.h"

namespace quilvane {

// Which of octave, volume and timbre some commands set outright.
struct StateSet {
  bool octave = false;
  bool volume = false;
  bool timbre = false;
};

// What one expanded echo block means to the music model, read from the
// block loop's record after the loop: where the block stood in the file,
// which definition it used, and what its rendering leaves.
struct ExpandedBlock {
  // File offsets of its "EK" and of the byte after its closing; -1 when the
  // block did not stand whole in the file's own bytes (an expansion wrote
  // part of it), which the model cannot follow.
  int64_t opening = -1;
  int64_t closingEnd = -1;
  int32_t definitionNumber = 0;
  // Its main notes: whether it has any, and the file offset of the first.
  bool playsNotes = false;
  int64_t firstNote = -1;
  // False when a token other than a note is not a command the model knows
  // (a loop, a ";", an upper-case letter before the first note or after the
  // last); a length or dots standing alone and an upper-case note between
  // main notes are followed, as the rendering copies them.
  bool followable = true;
  StateSet beforeFirstNote;  // set by its tokens before its first note (all, when it has none)
  StateSet afterLastNote;    // set by its tokens after its last note
  // How many octaves higher the rendering leaves the music than the block's
  // own notes (negative: lower).
  int64_t octaveShift = 0;
  // How many octaves above where it opened its rendering leaves the music;
  // none where that does not follow from its steps alone (an "o" among its
  // tokens, or a token the model does not follow).
  std::optional<int64_t> octaveChange;
  // Where its rendering ends in the expanded text; -1 when a later block
  // replaced part of it.
  int64_t renderingEnd = -1;
};

// What the model reads of `block`, one block of the loop's record with its
// tokens read again.
ExpandedBlock describeExpandedBlock(const RecordedBlock& block);

// describeExpandedBlock of every block of `record`, in order; `fileText` and
// `table` as forEachRecordedBlock takes them.
std::vector<ExpandedBlock> describeExpandedBlocks(std::string_view fileText,
                                                  const BlockLoopRecord& record,
                                                  const DefinitionTable& table);

}  // namespace quilvane

#endif

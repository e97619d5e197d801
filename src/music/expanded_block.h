#ifndef QUILVANE_MUSIC_EXPANDED_BLOCK_H
#define QUILVANE_MUSIC_EXPANDED_BLOCK_H

#include <cstdint>
#include <string_view>

#include "expansion/block_locator.h"
#include "expansion/block_tokenizer.h"
#include "expansion/echo_interleaver.h"
#include "expansion/source_buffer.h"

namespace quilvane {

// Which of octave, volume and timbre some commands set outright.
struct StateSet {
  bool octave = false;
  bool volume = false;
  bool timbre = false;
};

// What the block loop did to one echo block, kept for the music model, which
// reads it after the loop: where the block stood in the file, which
// definition it used, and what its rendering leaves.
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
  // Where its rendering ends in the expanded text; -1 when a later block
  // replaced part of it.
  int64_t renderingEnd = -1;
};

// The record of the block that opens at `start` of `text` (not yet changed
// by its splice), with its bytes `block`, its header and its tokens.
// The rendering end is left for the loop to fill in after the splice.
ExpandedBlock recordExpandedBlock(const SourceBuffer& text, int64_t start, std::string_view block,
                                  const BlockHeader& header, const TokenizedBlock& tokenized);

}  // namespace quilvane

#endif

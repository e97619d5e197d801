#ifndef QUILVANE_MUSIC_MUSIC_MODEL_H
#define QUILVANE_MUSIC_MUSIC_MODEL_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "definitions/echo_definition.h"
#include "music/expanded_block.h"

namespace quilvane {

// The octave steps right after a block's closing that make up for the
// octave its rendering leaves (see followMusic): how many, and the file
// offset just past the last of them (the closing's end when there are none).
struct MadeUpSteps {
  int64_t count = 0;
  int64_t end = -1;
};

// What the music after one echo block makes of it: how the block leaves its
// channel against the same block without its echo notes, and which later
// notes of the channel sound different for it.
struct BlockFollowUp {
  // How the rendering leaves the channel against the block's main notes
  // alone: octaves higher, less the steps right after the closing that make
  // up for it (`madeUp`), and whether volume and timbre differ.
  int64_t octaveShift = 0;
  MadeUpSteps madeUp;
  bool volumeDiffers = false;
  bool timbreDiffers = false;
  // File offsets of the first later note of the channel whose pitch, volume
  // or timbre the block changes; -1 for none.
  int64_t pitchChange = -1;
  int64_t volumeChange = -1;
  int64_t timbreChange = -1;
  // False where the model could not follow the block, or the channel after
  // it before the differences were settled: nothing is claimed about its
  // notes, and a restore restores everything that differs.
  bool certain = true;
  // The octave its channel stands in where the block opens, as the music
  // before it sets it ("o4" on an earlier line, steps, earlier blocks'
  // renderings); none where that is not certain: no "o" yet, a command the
  // model does not know, a loop around the block or one that moved the
  // octave before it, a line of several channels that stand apart.
  std::optional<int64_t> octaveAtOpening;
  // What brings the channel back after the block: "<" or ">" steps, the
  // main volume, the main timbre, each only where needed.
  std::string restore;
};

// Follows every channel of the song `fileText` (the file as read) through
// its echo blocks `blocks`, in file order, as the block loop recorded them,
// with the definitions of `table`. Gives one follow-up per block. Time grows
// linearly with the size of the text and the number of blocks, whatever the
// lines hold: a line's channel letters name each channel once, however often
// a letter is written ("AA" is "A").
//
// The music followed: a line that begins with upper-case channel letters and
// a space or tab ("A", "ABC") plays on those channels, any other line on one
// channel of its own, and a line that begins with "#" is a directive. Octave
// ("o", "<", ">"), volume ("v"), timbre ("@") and default length ("l")
// carry from line to line per channel. Notes "a" to "g" with accidentals,
// lengths, dots and ties, rests, "t" and "q" are followed, and so are loops:
// "[ ... ]N" with a "|", ":" or "/" break, "/: ... :/N" with a "/" break, nested
// up to eight deep in a channel and over several of its lines. A loop's body
// is played as its passes play it: a difference left by a block is claimed
// at the first note it meets on any pass (later in the body, at the body's
// top on the next pass, after the loop). A loop whose count is not written
// after its closing plays its first pass and leaves on its last: what
// depends on the passes between is unsure, and its blocks after a break
// claim nothing. At any other command the model claims nothing.
//
// Steps written right after a block's closing, past spaces and with spaces
// between them, that undo the octave its rendering leaves make up for it,
// as many as it needs: they are the composer's (or a fix's) answer to the
// echo, not music of their own. Further steps, and all steps after one the
// other way, are music, heard from where the block's own notes end. A
// block's follow-up and its restore count only what is left.
//
// `work`, when given, gets the model's count of steps: one for each command
// read, each channel a command reaches, each channel letter and comment byte,
// and each waiting difference touched. The tests hold it below a fixed
// multiple of the song's bytes, which is what linear means here.
struct MusicModelWork {
  int64_t steps = 0;
};
std::vector<BlockFollowUp> followMusic(std::string_view fileText,
                                       const std::vector<ExpandedBlock>& blocks,
                                       const DefinitionTable& table,
                                       MusicModelWork* work = nullptr);

}  // namespace quilvane

#endif

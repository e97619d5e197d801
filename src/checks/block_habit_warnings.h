#ifndef QUILVANE_CHECKS_BLOCK_HABIT_WARNINGS_H
#define QUILVANE_CHECKS_BLOCK_HABIT_WARNINGS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "checks/block_warnings.h"
#include "common/warnings.h"
#include "expansion/note_token.h"

namespace quilvane {

// The "o" commands between notes of one block, kept until the octave its
// channel stands in where the block opens is known, which only following
// the music after every block's expansion tells.
struct PendingOctaveCommands {
  std::string name;                  // "echo block EK1"
  std::vector<NoteToken> sequence;   // its echo sequence; texts in the file's bytes
  const char* blockStart = nullptr;  // the byte of its opening those texts are counted from
  int64_t opening = 0;               // the file offset of that byte
  int style = 1;
  // The octave the block's line sets before it, as the block loop read it.
  std::optional<int64_t> octaveOnLine;
};

// Warns about habits of MML that the block `song` does not keep: a dot or a
// tie after a note ("c.", "d^8", "e&e"), an "o" command that puts the next
// echo in another octave than its note, "v", "@" and "l" commands that the
// definition overrides at the next note, notes in capitals, "d++", and a ";"
// inside the block. `name` names the block in messages; `placeOf` gives the
// file offset of a byte of the block. Each kind warns once per block, at its
// first case, and counts the rest.
//
// The "o" commands depend on the octave where the block opens. With
// `pending`, a block that stands whole in the file and holds one is added
// to it, for warnAboutOctaveCommands once the music is followed; without it
// (or for a block an expansion wrote part of), they are judged at once by
// the octave the block's line sets before it, and nothing is said where it
// sets none.
void warnAboutHabits(const BlockInSong& song, const std::string& name,
                     const std::function<int64_t(size_t)>& placeOf, WarningList& warnings,
                     std::vector<PendingOctaveCommands>* pending = nullptr);

// Warns about the "o" commands of `block` after which an echo plays its note
// in another octave than the note was played in, the music standing in
// `octaveAtOpening` where the block opens, or else in the octave its line
// sets before it; nothing where neither is known.
void warnAboutOctaveCommands(const PendingOctaveCommands& block,
                             std::optional<int64_t> octaveAtOpening, WarningList& warnings);

}  // namespace quilvane

#endif

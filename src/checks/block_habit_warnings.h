#ifndef QUILVANE_CHECKS_BLOCK_HABIT_WARNINGS_H
#define QUILVANE_CHECKS_BLOCK_HABIT_WARNINGS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "common/warnings.h"
#include "checks/block_warnings.h"

namespace quilvane {

// Warns about habits of MML that the block `song` does not keep: a dot or a
// tie after a note ("c.", "d^8", "e&e"), an "o" command that puts the next
// echo in another octave than its note (only where the block's line tells
// the octave before the block), "v", "@" and "l" commands that the
// definition overrides at the next note, notes in capitals, "d++", and a ";"
// inside the block. `name` names the block in messages; `placeOf` gives the
// file offset of a byte of the block. Each kind warns once per block, at its
// first case, and counts the rest.
void warnAboutHabits(const BlockInSong& song, const std::string& name,
                     const std::function<int64_t(size_t)>& placeOf, WarningList& warnings);

}  // namespace quilvane

#endif

#ifndef QUILVANE_MUSIC_AFTER_BLOCK_WARNINGS_H
#define QUILVANE_MUSIC_AFTER_BLOCK_WARNINGS_H

#include <string_view>
#include <vector>

#include "common/warnings.h"
#include "definitions/echo_definition.h"
#include "music/expanded_block.h"
#include "music/music_model.h"

namespace quilvane {

// Warns, right after each block's closing where the fix goes, about the
// later notes of its channel that its echoes move to another octave
// ("octave") or to the echo's volume or timbre ("volume-after-block"),
// naming the first such note. `followUps` are followMusic's for `blocks` in
// the song `fileText`.
void warnAboutMusicAfterBlocks(std::string_view fileText, const std::vector<ExpandedBlock>& blocks,
                               const std::vector<BlockFollowUp>& followUps,
                               const DefinitionTable& table, WarningList& warnings);

}  // namespace quilvane

#endif

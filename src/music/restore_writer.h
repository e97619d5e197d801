#ifndef QUILVANE_MUSIC_RESTORE_WRITER_H
#define QUILVANE_MUSIC_RESTORE_WRITER_H

#include <cstdint>
#include <optional>
#include <vector>

#include "expansion/byte_text.h"
#include "expansion/source_buffer.h"
#include "music/expanded_block.h"
#include "music/music_model.h"

namespace quilvane {

// The expanded text `text` with each block's restore written right after its
// rendering, and `fileStretches` (the file's own bytes in it) moved to match.
// A block whose rendering a later one replaced in part gets none. None when
// the text would pass `maximumTextLength` bytes.
std::optional<ByteText> writeRestores(const ByteText& text, const std::vector<ExpandedBlock>& blocks,
                                      const std::vector<BlockFollowUp>& followUps,
                                      int64_t maximumTextLength,
                                      std::vector<SourceBuffer::FileStretch>& fileStretches);

}  // namespace quilvane

#endif

/*
 * Swaps a block for its timbre piece plus unwritten room, which spliceRenderedBlock then fills and
 * trims.
 */
#include "expansion/block_splice.h"

#include <algorithm>

#include "expansion/block_syntax.h"
#include "expansion/prepared_definition.h"

static_assert(quilvane::kRenderingSlack <= quilvane::ByteText::kScratchAfterEnd,
              "a rendering may spill into the scratch after the passed text");

namespace quilvane {

char* makeRoomForRendering(SourceBuffer& text, int64_t blockStart, int64_t blockEnd,
                           std::string_view timbrePiece, int64_t renderingRoom) {
  // The text may end inside the closing: with blockEnd 8 and length 10, min(12, 10) gives 10.
  const int64_t removedEnd = std::min(blockEnd + kClosingLength, text.textLength());
  char* room = text.replaceWithRoom(blockStart, removedEnd,
                                    static_cast<int64_t>(timbrePiece.size()) + renderingRoom);
  if (room == nullptr) return nullptr;
  // std::copy returns the end of the piece, where the rendering begins.
  return std::copy(timbrePiece.begin(), timbrePiece.end(), room);
}

}  // namespace quilvane

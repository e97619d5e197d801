#include "expansion/block_splice.h"

#include <algorithm>

namespace quilvane {

std::string_view timbrePiece(std::string_view timbre, std::string_view timebre2) {
  return timbre == timebre2 ? timbre : std::string_view();
}

bool spliceRenderedBlock(SourceBuffer& text, int64_t blockStart, int64_t blockEnd,
                         std::string_view rendered, std::string_view timbre,
                         std::string_view timebre2) {
  const int64_t removedEnd = std::min(blockEnd + 4, text.textLength());
  return text.replace(blockStart, removedEnd, timbrePiece(timbre, timebre2), rendered);
}

char* spliceRoomForRendering(SourceBuffer& text, int64_t blockStart, int64_t blockEnd,
                             int64_t renderedLength, std::string_view timbre,
                             std::string_view timebre2) {
  return spliceRoomForRendering(text, blockStart, blockEnd, renderedLength,
                                timbrePiece(timbre, timebre2));
}

char* spliceRoomForRendering(SourceBuffer& text, int64_t blockStart, int64_t blockEnd,
                             int64_t renderedLength, std::string_view timbrePiece) {
  const int64_t removedEnd = std::min(blockEnd + 4, text.textLength());
  char* room = text.replaceWithRoom(blockStart, removedEnd,
                                    static_cast<int64_t>(timbrePiece.size()) + renderedLength);
  if (room == nullptr) return nullptr;
  return std::copy(timbrePiece.begin(), timbrePiece.end(), room);
}

}  // namespace quilvane

#ifndef QUILVANE_EXPANSION_BLOCK_SPLICE_H
#define QUILVANE_EXPANSION_BLOCK_SPLICE_H

#include <cstdint>
#include <optional>
#include <string_view>

#include "expansion/source_buffer.h"

namespace quilvane {

// Puts a block's rendering in its place: the bytes from `blockStart` through
// the four that begin at `blockEnd` (fewer where the text ends sooner),
// whatever they are, give way to `timbrePiece` and the rendering. `render`
// writes the rendering where it goes: it is given room for `renderingRoom`
// bytes (and kRenderingSlack more, which it may scribble on) and gives the
// number of bytes it wrote, at most `renderingRoom`. The new bytes are marked
// as written by an expansion, so no block opening is ever read in them; the
// next search for a block may begin two bytes before `blockStart`: no opening
// can begin earlier.
//
// Gives the new bytes, valid until the text changes again; or none, changing
// nothing and never calling `render`, when the new text would reach the
// text's length limit.
template <typename Render>
std::optional<std::string_view> spliceRenderedBlock(SourceBuffer& text, int64_t blockStart,
                                                    int64_t blockEnd, std::string_view timbrePiece,
                                                    int64_t renderingRoom, Render&& render);

// The first half of spliceRenderedBlock: the block gives way to the timbre
// piece and room for the rendering, which it gives; null where the splice
// would fail.
char* makeRoomForRendering(SourceBuffer& text, int64_t blockStart, int64_t blockEnd,
                           std::string_view timbrePiece, int64_t renderingRoom);

template <typename Render>
std::optional<std::string_view> spliceRenderedBlock(SourceBuffer& text, int64_t blockStart,
                                                    int64_t blockEnd, std::string_view timbrePiece,
                                                    int64_t renderingRoom, Render&& render) {
  char* const room = makeRoomForRendering(text, blockStart, blockEnd, timbrePiece, renderingRoom);
  if (room == nullptr) return std::nullopt;
  const int64_t rendered = render(room);
  text.returnRoom(renderingRoom - rendered);
  return std::string_view(room - timbrePiece.size(), timbrePiece.size() + static_cast<size_t>(rendered));
}

}  // namespace quilvane

#endif

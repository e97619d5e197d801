#ifndef QUILVANE_EXPANSION_BLOCK_SPLICE_H
#define QUILVANE_EXPANSION_BLOCK_SPLICE_H

#include <cstdint>
#include <string_view>

#include "expansion/source_buffer.h"

namespace quilvane {

// What the splice writes in front of a block's rendering: `timbre` when it
// equals `timebre2` (two empty texts are equal), since the rendering then
// holds no timbre of its own; otherwise nothing.
std::string_view timbrePiece(std::string_view timbre, std::string_view timebre2);

// Puts a block's rendering in its place: the bytes from `blockStart` through
// the four that begin at `blockEnd` (fewer where the text ends sooner),
// whatever they are, give way to the timbre piece and `rendered`. Both are
// marked as written by an expansion, so no block opening is ever read in them.
// The next search for a block may begin two bytes before `blockStart`: no
// opening can begin earlier. Returns false, changing nothing, when the new text
// would reach 2^31 bytes.
bool spliceRenderedBlock(SourceBuffer& text, int64_t blockStart, int64_t blockEnd,
                         std::string_view rendered, std::string_view timbre,
                         std::string_view timebre2);

// The same for a rendering of `renderedLength` bytes that is not made yet:
// writes the timbre piece and gives the room where the rendering goes, to be
// filled before the buffer is used again (the kRenderingSlack bytes after it
// may be written too); null where the splice would fail.
char* spliceRoomForRendering(SourceBuffer& text, int64_t blockStart, int64_t blockEnd,
                             int64_t renderedLength, std::string_view timbre,
                             std::string_view timebre2);

// The same with the timbre piece already chosen.
char* spliceRoomForRendering(SourceBuffer& text, int64_t blockStart, int64_t blockEnd,
                             int64_t renderedLength, std::string_view timbrePiece);

}  // namespace quilvane

#endif

#ifndef QUILVANE_EXPANSION_ECHO_RENDERER_H
#define QUILVANE_EXPANSION_ECHO_RENDERER_H

#include <initializer_list>
#include <string>
#include <string_view>

#include "expansion/block_locator.h"
#include "expansion/echo_interleaver.h"

namespace quilvane {

// Writes a block's echo sequence as MML, with the texts, `echomode` and
// `length2Value` of its header:
//   - a non-note entry: a space, its text, a space;
//   - a main entry: "<" or ">" steps to its octave level, `notevol`,
//     `timbre` (only when `timbre` and `timebre2` differ), its text, `length`;
//   - its echo, in the style that `echomode` selects (2 and 3 select styles 2
//     and 3, every other value style 1):
//       1: steps to the echo's level, `echovol`, [`timebre2`], the echo's
//          text, `length2`;
//       2: as 1, but with twice `length2Value` as the length, then the steps
//          undone, the main text again with that length, and the steps redone;
//       3: [`timebre2`], `echovol`, "<", the main text, `length2`, ">".
// Octave steps count from level 8 at the start of the block, and no steps are
// added at the end. The doubled length is written in full, however long.
std::string renderEchoSequence(const EchoSequence& sequence, const BlockHeader& header);

// The bytes a writer may scribble on past the end of a rendering.
inline constexpr size_t kRenderingSlack = 16;

// Every piece of a block's rendering but the note texts and the octave steps
// depends on the definition alone, so the pieces are put together once per
// definition: the main note's volume and timbre before it and its length
// after it, and the same around the echo in the block's style. Each is
// followed by kRenderingSlack readable bytes, so that a short piece is copied
// as one fixed-size move rather than a call.
class RenderingPieces {
 public:
  struct Piece {
    size_t offset;
    size_t size;
  };

  explicit RenderingPieces(const BlockHeader& header);

  int style() const { return style_; }  // 1, 2 or 3
  const char* data(Piece piece) const { return storage_.data() + piece.offset; }
  Piece mainBefore() const { return mainBefore_; }
  Piece mainAfter() const { return mainAfter_; }
  Piece echoBefore() const { return echoBefore_; }
  Piece echoAfter() const { return echoAfter_; }

 private:
  Piece add(std::initializer_list<std::string_view> parts);

  int style_;
  std::string storage_;
  Piece mainBefore_{}, mainAfter_{}, echoBefore_{}, echoAfter_{};
};

// The length of the rendering, found without making it, so that a rendering
// too large to keep is refused before any memory is set aside for it, and the
// rendering can be written straight into its place.
int64_t renderedLength(const EchoSequence& sequence, const BlockHeader& header);

// A bound on renderedLength() found without a walk, for the sequence that
// buildEchoSequence makes of the `tokenCount` tokens that tokenizeBlock reads
// from `notesLength` bytes of notes. Every octave step of the rendering goes
// back to a "<" or ">" of the notes, and each of those is crossed at most
// five times (twice by main notes, three times by a style 2 echo); the rest
// is at most the pieces and three note names per token. Saturates rather
// than overflows.
int64_t renderedLengthBound(int64_t tokenCount, int64_t notesLength, const RenderingPieces& pieces);

// Writes the rendering to `destination`, which has room for renderedLength()
// bytes and kRenderingSlack more, whose contents afterwards have no meaning;
// gives the number of bytes of the rendering.
int64_t writeEchoSequence(const EchoSequence& sequence, const BlockHeader& header,
                          char* destination);

// The same two with the pieces made beforehand.
int64_t renderedLength(const EchoSequence& sequence, const RenderingPieces& pieces);
int64_t writeEchoSequence(const EchoSequence& sequence, const RenderingPieces& pieces,
                          char* destination);

// The same for a sequence built from tokenizeBlock's tokens, whose entries
// are told notes by their first byte alone (NoteTest::firstByte). Another
// sequence must not be passed.
int64_t writeTokenizedEchoSequence(const EchoSequence& sequence, const RenderingPieces& pieces,
                                   char* destination);

// How many octaves higher the music stands after the rendering than after the
// block's own notes, whose steps end at `notesEndLevel` (negative: lower). The
// rendering ends at the level of its last echo (styles 1 and 2) or last main
// note (style 3), and drops the steps after the last token. Octave commands
// inside non-note tokens ("o4", "r<") are copied and act alike on both; after
// an absolute one (a token that begins with "o") both count from it.
int64_t octaveShiftAfterRendering(const EchoSequence& sequence, const BlockHeader& header,
                                  int64_t notesEndLevel);

}  // namespace quilvane

#endif

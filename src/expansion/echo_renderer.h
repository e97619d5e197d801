#ifndef QUILVANE_EXPANSION_ECHO_RENDERER_H
#define QUILVANE_EXPANSION_ECHO_RENDERER_H

#include <cstdint>

#include "expansion/echo_interleaver.h"
#include "expansion/prepared_definition.h"

namespace quilvane {

// Writes the echo sequence of a block's tokens (as buildEchoSequence makes
// it, though no list of it is kept) as MML, with the texts, `echomode` and
// `length2Value` of its definition:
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
//
// `destination` has room for renderedLength() bytes and kRenderingSlack
// more, whose contents afterwards mean nothing. Gives the number of bytes of
// the rendering.
int64_t renderEchoSequence(const TokenList& tokens, const PreparedDefinition& definition,
                           char* destination);

// The number of bytes renderEchoSequence writes, found by the same walk
// without writing, so that a rendering too large to keep is refused before
// any memory is set aside for it.
int64_t renderedLength(const TokenList& tokens, const PreparedDefinition& definition);

// A rendering made a stretch of the tokens at a time (see tokenizeStretch and
// EchoCarry): each stretch is written with the carry the one before left,
// which it updates, from the octave level where the one before ended, 8 for
// the first, and the pieces put one after another are the rendering of all
// the tokens. renderEchoStretch needs the room renderEchoSequence does, for
// the stretch.
struct RenderedStretch {
  int64_t length;    // the bytes written, or that would be
  int64_t endLevel;  // the octave level where the stretch's rendering ends
};
RenderedStretch renderEchoStretch(const TokenList& stretch, EchoCarry& carry,
                                  const PreparedDefinition& definition, int64_t levelBefore,
                                  char* destination);
RenderedStretch measureEchoStretch(const TokenList& stretch, EchoCarry& carry,
                                   const PreparedDefinition& definition, int64_t levelBefore);

// A bound on renderedLength() found without a walk, for the sequence that
// buildEchoSequence makes of the `tokenCount` tokens that tokenizeBlock reads
// from `notesLength` bytes of notes. Saturates rather than overflows.
int64_t renderedLengthBound(int64_t tokenCount, int64_t notesLength,
                            const PreparedDefinition& definition);

// How many octaves higher the music stands after the rendering than after the
// block's own notes, whose steps end at `notesEndLevel` (negative: lower). The
// rendering ends at the level of its last echo (styles 1 and 2) or last main
// note (style 3), and drops the steps after the last token. Octave commands
// inside non-note tokens ("o4", "r<") are copied and act alike on both; after
// an absolute one (a token that begins with "o") both count from it.
int64_t octaveShiftAfterRendering(const TokenList& tokens, const PreparedDefinition& definition,
                                  int64_t notesEndLevel);

}  // namespace quilvane

#endif

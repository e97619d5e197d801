#ifndef QUILVANE_EXPANSION_STRETCHED_BLOCK_H
#define QUILVANE_EXPANSION_STRETCHED_BLOCK_H

#include <cstdint>
#include <string_view>

#include "expansion/block_storage.h"
#include "expansion/prepared_definition.h"

namespace quilvane {

// The notes of one block, to be expanded a stretch at a time, so that what is
// held at once does not grow with the block: each stretch of about
// `stretchLength` bytes is tokenized, made into its part of the echo sequence
// and rendered, carrying over only the octave levels and the last note, and
// its lists are released before the next. The result is byte for byte the
// rendering of the whole sequence.
struct StretchedNotes {
  std::string_view block;  // the block's bytes from its opening on
  int64_t headerEnd;       // where its notes begin
  int64_t blockEnd;        // the "E" of its closing
  int64_t stretchLength;   // at least 1
};

// The number of tokens in the notes, as tokenizeBlock counts them.
int64_t countTokensByStretch(const StretchedNotes& notes, BlockStorage& storage);

// The length of the notes' rendering, as renderedLength() gives it.
int64_t measureByStretch(const StretchedNotes& notes, const PreparedDefinition& definition,
                         BlockStorage& storage);

// Writes the notes' rendering at `destination`, which has the room
// renderEchoSequence() needs for it; gives its length.
int64_t renderByStretch(const StretchedNotes& notes, const PreparedDefinition& definition,
                        BlockStorage& storage, char* destination);

// The stretch length the block loop uses: the lists of a stretch of notes
// this long stay within what BlockStorage keeps from block to block.
inline constexpr int64_t kNotesStretchLength = 8192;

}  // namespace quilvane

#endif

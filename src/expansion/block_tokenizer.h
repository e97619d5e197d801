#ifndef QUILVANE_EXPANSION_BLOCK_TOKENIZER_H
#define QUILVANE_EXPANSION_BLOCK_TOKENIZER_H

#include <cstdint>
#include <optional>
#include <string_view>

#include "expansion/block_storage.h"
#include "expansion/note_token.h"
#include "expansion/text_readers.h"

namespace quilvane {

// A block's notes, split into tokens.
struct TokenizedBlock {
  int64_t blockEnd = 0;        // the "E" of the first "EK" after the header end
  TokenList tokens;            // in text order; its size is the token count n
  int64_t endOctaveLevel = 8;  // the level at the block end, steps after the last token included
};

// Splits the notes of one block, from its header end up to the first "E"
// directly followed by "K", into tokens:
//   - space, "<", ">", "+", "-" and line feed between tokens begin none; "<"
//     lowers the octave level by one and ">" raises it, starting from 8;
//   - a note letter "a" to "g" is a note token, with the "+" or "-" directly
//     after it, if any;
//   - any other byte begins a non-note token that runs up to the next space,
//     note letter, "E", "o", "M", "@", "v", "[" or "]".
// Every token records the octave level where it begins. The token list is
// set aside once, at its final size, in `storage` (on the heap when there is
// none), together with any working lists of the reader. Gives none when the
// text ends before an "EK": such a block cannot be completed.
std::optional<TokenizedBlock> tokenizeBlock(std::string_view text, int64_t headerEnd,
                                           BlockStorage* storage = nullptr);

// The position of the "E" of the first "EK" at or after `from`, the block
// end when `from` is the header end; -1 when there is none.
int64_t findBlockClosing(std::string_view text, int64_t from);

// A block's notes may be tokenized a stretch at a time, each stretch with the
// octave level the one before ended at, and give the same tokens as the whole
// notes read at once, when every stretch ends where no token goes on past
// it: before a note letter or a byte that ends non-note tokens ("E", "o",
// "M", "@", "v", "[", "]"), or after a space. This gives the first such end
// at or after `from` + `length`, or `notesEnd` when there is none before it.
// Between the two lies at most one token beginning, so a stretch holds at
// most `length` + 1 tokens however long it is.
int64_t findStretchEnd(std::string_view text, int64_t from, int64_t notesEnd, int64_t length);

// The tokens of the notes from `from` up to `to`, a stretch of a block's notes
// as findStretchEnd cuts them (`to` at most the block end, which `text` holds),
// the octave level being `levelBefore` at `from`. `blockEnd` of the result is
// `to`, and its list is set aside in `storage` as tokenizeBlock's.
TokenizedBlock tokenizeStretch(std::string_view text, int64_t from, int64_t to,
                               int64_t levelBefore, BlockStorage* storage = nullptr);

// tokenizeBlock with the given reader, which must be one of
// availableTextReaders(); tokenizeBlock uses the fastest.
std::optional<TokenizedBlock> tokenizeBlockWith(TextReader reader, std::string_view text,
                                               int64_t headerEnd, BlockStorage* storage = nullptr);

// tokenizeStretch with the given reader.
TokenizedBlock tokenizeStretchWith(TextReader reader, std::string_view text, int64_t from,
                                   int64_t to, int64_t levelBefore, BlockStorage* storage = nullptr);

}  // namespace quilvane

#endif

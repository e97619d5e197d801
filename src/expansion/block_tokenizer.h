#ifndef QUILVANE_EXPANSION_BLOCK_TOKENIZER_H
#define QUILVANE_EXPANSION_BLOCK_TOKENIZER_H

#include <cstdint>
#include <optional>
#include <string_view>

#include "expansion/note_token.h"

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
// Every token records the octave level where it begins. The tokens are
// counted first and then stored in a list of exactly that size, set aside in
// `storage` (on the heap when there is none). Where 16-byte vectors are at
// hand, the counting pass also keeps there what it read of every 16 bytes of
// notes (32 bytes each), for the storing pass. Gives none when the text ends
// before an "EK": such a block cannot be completed.
std::optional<TokenizedBlock> tokenizeBlock(std::string_view text, int64_t headerEnd,
                                           BlockStorage* storage = nullptr);

}  // namespace quilvane

#endif

#ifndef QUILVANE_EXPANSION_BLOCK_TOKENIZER_H
#define QUILVANE_EXPANSION_BLOCK_TOKENIZER_H

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "expansion/block_storage.h"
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
// Every token records the octave level where it begins. The token list is
// set aside once, at its final size, in `storage` (on the heap when there is
// none), together with any working lists of the reader. Gives none when the
// text ends before an "EK": such a block cannot be completed.
std::optional<TokenizedBlock> tokenizeBlock(std::string_view text, int64_t headerEnd,
                                           BlockStorage* storage = nullptr);

// The ways of reading a block that the tokenizer has. Every one gives the
// same tokens; tokenizeBlock uses the fastest that the processor allows.
enum class TokenizerReader {
  byByte,        // one byte at a time: runs everywhere
  sixteenBytes,  // 16 bytes at a time (SSE2)
};

// The readers built for this processor, the one tokenizeBlock uses last.
const std::vector<TokenizerReader>& availableTokenizerReaders();

// The name of a reader, for test names: "by_byte", "sixteen_bytes".
const char* tokenizerReaderName(TokenizerReader reader);

// tokenizeBlock with the given reader, which must be one of
// availableTokenizerReaders().
std::optional<TokenizedBlock> tokenizeBlockWith(TokenizerReader reader, std::string_view text,
                                               int64_t headerEnd, BlockStorage* storage = nullptr);

}  // namespace quilvane

#endif

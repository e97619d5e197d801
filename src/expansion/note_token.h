#ifndef QUILVANE_EXPANSION_NOTE_TOKEN_H
#define QUILVANE_EXPANSION_NOTE_TOKEN_H

#include <cstdint>
#include <string_view>

#include "expansion/block_storage.h"

namespace quilvane {

// One token of an echo block's notes, or one entry of its echo sequence.
// `text` is never empty and views the block's bytes, so a token lives no
// longer than the text it was read from. `octaveLevel` is the octave level in
// force where the token begins: 8 where the block's notes begin, one less for
// each "<" and one more for each ">" between tokens, without bounds.
struct NoteToken {
  std::string_view text;
  int64_t octaveLevel = 8;
};

// The tokens of one block, in text order.
using TokenList = BlockList<NoteToken>;

// True when `text` is one of the 21 note names: a lower-case letter "a" to "g"
// alone or followed by one "+" or "-". The comparison is exact and
// case-sensitive; every other text names a non-note token.
inline bool isNoteName(std::string_view text) {
  // Free of branches past the size test: blocks mix notes and other tokens
  // in no pattern that a branch predictor could learn.
  const size_t size = text.size();
  if (size - 1 > 1) return false;  // neither 1 nor 2 bytes
  const unsigned char first = static_cast<unsigned char>(text[0]);
  const unsigned char last = static_cast<unsigned char>(text[size - 1]);
  const bool letter = static_cast<unsigned char>(first - 'a') <= 'g' - 'a';
  const bool tail = (size == 1) | (last == '+') | (last == '-');
  return letter & tail;
}

}  // namespace quilvane

#endif

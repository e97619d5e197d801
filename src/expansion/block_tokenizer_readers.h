#ifndef QUILVANE_EXPANSION_BLOCK_TOKENIZER_READERS_H
#define QUILVANE_EXPANSION_BLOCK_TOKENIZER_READERS_H

// Inside the tokenizer: the token rule that its readers share, the readers
// (each in a file of its own), and the choice of the one tokenizeBlock uses.

#include <array>
#include <cstdint>
#include <string_view>

#include "expansion/block_storage.h"
#include "expansion/block_tokenizer.h"
#include "expansion/sixteen_byte_masks.h"

namespace quilvane::tokenizer {

// What a byte is to the token rule.
enum class ByteClass : unsigned char {
  other,        // begins a non-note token between tokens, else goes on with one
  skip,         // space, "+", "-", line feed: begins no token between tokens
  noteLetter,   // "a" to "g": begins a note token
  tokenEnd,     // "E", "o", "M", "@", "v", "[", "]": ends a non-note token and begins one
  lowerOctave,  // "<" between tokens
  raiseOctave,  // ">" between tokens
};

constexpr std::array<ByteClass, 256> makeByteClasses() {
  std::array<ByteClass, 256> classes{};
  for (auto& byteClass : classes) byteClass = ByteClass::other;
  for (unsigned char byte : {' ', '+', '-', '\n'}) classes[byte] = ByteClass::skip;
  classes[static_cast<unsigned char>('<')] = ByteClass::lowerOctave;
  classes[static_cast<unsigned char>('>')] = ByteClass::raiseOctave;
  for (unsigned char byte = 'a'; byte <= 'g'; ++byte) classes[byte] = ByteClass::noteLetter;
  for (unsigned char byte : {'E', 'o', 'M', '@', 'v', '[', ']'}) classes[byte] = ByteClass::tokenEnd;
  return classes;
}

inline constexpr std::array<ByteClass, 256> kByteClasses = makeByteClasses();

// The bytes that end a non-note token: the space, and those that begin
// tokens of their own.
constexpr std::array<bool, 256> makeNonNoteEnds() {
  std::array<bool, 256> ends{};
  for (size_t byte = 0; byte < 256; ++byte) {
    ends[byte] = byte == ' ' || kByteClasses[byte] == ByteClass::noteLetter ||
                 kByteClasses[byte] == ByteClass::tokenEnd;
  }
  return ends;
}

inline constexpr std::array<bool, 256> kNonNoteEnds = makeNonNoteEnds();

// Where a reader reads: the whole text, and in it the notes, from the header
// end up to `notesEnd`, the "E" of the closing (or a stretch of them that
// begins and ends where tokens may, see tokenizeStretch). Every non-note token
// ends at `notesEnd` at the latest, and the byte after a note letter may be
// read. `levelBefore` is the octave level where the notes begin.
struct NotesInText {
  const unsigned char* textStart;
  const unsigned char* notes;
  const unsigned char* notesEnd;
  const unsigned char* textEnd;
  int64_t levelBefore = 8;
};

// A reader fills `block.tokens`, set aside in `storage` at the number of
// tokens it counts, and `block.endOctaveLevel`.
void readTokensByByte(const NotesInText& where, BlockStorage* storage, TokenizedBlock& block);

#if defined(QUILVANE_HAVE_SIXTEEN_BYTE_MASKS)
void readTokensBySixteenBytes(const NotesInText& where, BlockStorage* storage, TokenizedBlock& block);
#endif

// The reader tokenizeBlock uses: the fastest this processor allows. The
// choice is made when the program is built, so tokenizeBlock calls it
// directly.
#if defined(QUILVANE_HAVE_SIXTEEN_BYTE_MASKS)
inline constexpr TextReader kFastestReader = TextReader::sixteenBytes;
#else
inline constexpr TextReader kFastestReader = TextReader::byByte;
#endif

}  // namespace quilvane::tokenizer

#endif

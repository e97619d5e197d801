// The tokenizer's byte-at-a-time reader: what a processor without 16-byte
// vectors runs (an ARM machine, for one), and the plainest reading of the
// token rule. It counts the tokens in one pass and stores them in a second,
// both with one table lookup per byte.

#include "expansion/block_tokenizer_readers.h"

namespace quilvane::tokenizer {

namespace {

constexpr std::array<unsigned char, 256> makeSigns() {
  std::array<unsigned char, 256> signs{};
  signs[static_cast<unsigned char>('+')] = 1;
  signs[static_cast<unsigned char>('-')] = 1;
  return signs;
}

constexpr std::array<unsigned char, 256> kSigns = makeSigns();

// Counting needs only where tokens begin. A note letter or a byte that ends
// non-note tokens ("E", "o", "M", "@", "v", "[", "]") always begins one; any
// other byte outside the skip bytes begins one only between tokens, that is
// when the last byte before it that is not "+", "-", "<", ">" or a line feed
// was a space or a note letter. Those facts per byte let the count run
// without a branch, with a one-bit state carried from byte to byte.
constexpr unsigned char kAlwaysBegins = 1;
constexpr unsigned char kBeginsBetweenTokens = 2;
constexpr unsigned char kKeepsState = 4;     // "+", "-", "<", ">", line feed
constexpr unsigned char kLeavesBetween = 8;  // a space or a note letter

constexpr std::array<unsigned char, 256> makeCountFacts() {
  std::array<unsigned char, 256> facts{};
  for (size_t byte = 0; byte < 256; ++byte) {
    switch (kByteClasses[byte]) {
      case ByteClass::noteLetter: facts[byte] = kAlwaysBegins | kLeavesBetween; break;
      case ByteClass::tokenEnd: facts[byte] = kAlwaysBegins; break;
      case ByteClass::other: facts[byte] = kBeginsBetweenTokens; break;
      default: facts[byte] = byte == ' ' ? kLeavesBetween : kKeepsState; break;
    }
  }
  return facts;
}

constexpr std::array<unsigned char, 256> kCountFacts = makeCountFacts();

// How a byte between tokens moves the octave level.
constexpr std::array<signed char, 256> makeLevelSteps() {
  std::array<signed char, 256> steps{};
  steps[static_cast<unsigned char>('<')] = -1;
  steps[static_cast<unsigned char>('>')] = 1;
  return steps;
}

constexpr std::array<signed char, 256> kLevelSteps = makeLevelSteps();

// For "c r8 d": c always begins (count 1, between); the space leaves the
// state between; r begins between tokens (count 2) and ends the state; 8
// begins nothing; the space sets it again; d always begins (count 3).
size_t countTokens(const unsigned char* cursor, const unsigned char* const end) {
  unsigned between = 1;  // the header end is a space
  size_t count = 0;
  for (; cursor < end; ++cursor) {
    const unsigned facts = kCountFacts[*cursor];
    count += (facts & kAlwaysBegins) | ((facts >> 1) & between);
    // A byte that keeps the state has no "leaves between" bit, and one that
    // sets it has no "keeps" bit, so the two halves never both count.
    between = (facts >> 3) | ((facts >> 2) & between);
  }
  return count;
}

// Stores the tokens from `cursor` up to `end` at `token`, the octave level
// being `level` at `cursor`; gives the level at `end`.
int64_t fillTokens(const unsigned char* cursor, const unsigned char* const end, int64_t level,
                   NoteToken* token) {
  while (cursor < end) {
    const unsigned char byte = *cursor;
    const ByteClass byteClass = kByteClasses[byte];
    if (byteClass == ByteClass::noteLetter) {
      const size_t length = 1 + kSigns[cursor[1]];
      *token++ = NoteToken{std::string_view(reinterpret_cast<const char*>(cursor), length), level};
      cursor += length;
      continue;
    }
    if (byteClass != ByteClass::tokenEnd && byteClass != ByteClass::other) {
      level += kLevelSteps[byte];
      ++cursor;
      continue;
    }
    const unsigned char* tokenEnd = cursor + 1;
    while (!kNonNoteEnds[*tokenEnd]) ++tokenEnd;
    *token++ = NoteToken{std::string_view(reinterpret_cast<const char*>(cursor),
                                          static_cast<size_t>(tokenEnd - cursor)),
                         level};
    cursor = tokenEnd;
  }
  return level;
}

}  // namespace

void readTokensByByte(const NotesInText& where, BlockStorage* storage, TokenizedBlock& block) {
  block.tokens = TokenList(countTokens(where.notes, where.notesEnd), storage);
  block.endOctaveLevel = fillTokens(where.notes, where.notesEnd, where.levelBefore, block.tokens.data());
}

}  // namespace quilvane::tokenizer

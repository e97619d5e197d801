#include "expansion/block_tokenizer.h"

#include <array>

namespace quilvane {

namespace {

enum class ByteClass : unsigned char { other, skip, noteLetter, tokenEnd, lowerOctave, raiseOctave };

// One table lookup per byte keeps the two passes over a block cheap.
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

// The bytes that end a non-note token: the space, and those that begin
// tokens of their own.
constexpr std::array<bool, 256> makeNonNoteEnds() {
  std::array<bool, 256> ends{};
  const std::array<ByteClass, 256> classes = makeByteClasses();
  for (size_t byte = 0; byte < 256; ++byte) {
    ends[byte] = byte == ' ' || classes[byte] == ByteClass::noteLetter ||
                 classes[byte] == ByteClass::tokenEnd;
  }
  return ends;
}

constexpr std::array<ByteClass, 256> kByteClasses = makeByteClasses();
constexpr std::array<bool, 256> kNonNoteEnds = makeNonNoteEnds();

// The counting pass needs only where tokens begin. A note letter or a byte
// that ends non-note tokens ("E", "o", "M", "@", "v", "[", "]") always
// begins one; any other byte outside the skip bytes begins one only between
// tokens, that is when the last byte before it that is not "+", "-", "<",
// ">" or a line feed was a space or a note letter. Those facts per byte let
// the count run without a branch, and with only a one-bit state carried from
// byte to byte.
constexpr unsigned char kAlwaysBegins = 1;
constexpr unsigned char kBeginsBetweenTokens = 2;
constexpr unsigned char kKeepsState = 4;      // "+", "-", "<", ">", line feed
constexpr unsigned char kLeavesBetween = 8;   // a space or a note letter

constexpr std::array<unsigned char, 256> makeCountFacts() {
  std::array<unsigned char, 256> facts{};
  const std::array<ByteClass, 256> classes = makeByteClasses();
  for (size_t byte = 0; byte < 256; ++byte) {
    switch (classes[byte]) {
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

// The position of the first "E" directly followed by "K" at or after `from`,
// or -1.
int64_t findClosing(std::string_view text, int64_t from) {
  for (size_t at = text.find('E', static_cast<size_t>(from)); at != std::string_view::npos;
       at = text.find('E', at + 1)) {
    if (at + 1 < text.size() && text[at + 1] == 'K') return static_cast<int64_t>(at);
  }
  return -1;
}

// The number of tokens from `cursor` up to `end`.
size_t countTokens(const unsigned char* cursor, const unsigned char* const end) {
  size_t count = 0;
  unsigned between = 1;  // the header end is a space
  for (; cursor < end; ++cursor) {
    const unsigned facts = kCountFacts[*cursor];
    count += (facts & kAlwaysBegins) | ((facts >> 1) & between);
    // A byte that keeps the state has no "leaves between" bit, and one that
    // sets it has no "keeps" bit, so the two halves never both count.
    between = (facts >> 3) | ((facts >> 2) & between);
  }
  return count;
}

// Stores the tokens from `cursor` up to `end`, the "E" of the closing, at
// `token`; gives the octave level at `end`. Every non-note token stops at
// that "E" at the latest, and a note letter can look at the byte after it.
int64_t fillTokens(const unsigned char* cursor, const unsigned char* const end, NoteToken* token) {
  int64_t level = 8;
  while (cursor < end) {
    const unsigned char byte = *cursor;
    const ByteClass byteClass = kByteClasses[byte];
    if (byteClass == ByteClass::noteLetter) {
      const size_t length = cursor[1] == '+' || cursor[1] == '-' ? 2 : 1;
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

std::optional<TokenizedBlock> tokenizeBlock(std::string_view text, int64_t headerEnd) {
  // Every "E" after the header end comes to the closing test, whatever stands
  // before it, so the closing is simply the first "EK"; the two passes then
  // run over the notes alone.
  const int64_t blockEnd = findClosing(text, headerEnd);
  if (blockEnd < 0) return std::nullopt;
  const unsigned char* const notes = reinterpret_cast<const unsigned char*>(text.data()) + headerEnd;
  const unsigned char* const notesEnd = reinterpret_cast<const unsigned char*>(text.data()) + blockEnd;

  TokenizedBlock block;
  block.tokens.resize(countTokens(notes, notesEnd));
  block.blockEnd = blockEnd;
  block.endOctaveLevel = fillTokens(notes, notesEnd, block.tokens.data());
  return block;
}

}  // namespace quilvane

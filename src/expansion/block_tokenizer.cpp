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

// The position of the first "E" directly followed by "K" at or after `from`,
// or -1.
int64_t findClosing(std::string_view text, int64_t from) {
  for (size_t at = text.find('E', static_cast<size_t>(from)); at != std::string_view::npos;
       at = text.find('E', at + 1)) {
    if (at + 1 < text.size() && text[at + 1] == 'K') return static_cast<int64_t>(at);
  }
  return -1;
}

// The number of tokens from `headerEnd` up to `blockEnd`.
size_t countTokens(std::string_view text, int64_t headerEnd, int64_t blockEnd) {
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(text.data()) + headerEnd;
  const unsigned char* const end = reinterpret_cast<const unsigned char*>(text.data()) + blockEnd;
  size_t count = 0;
  unsigned between = 1;  // the header end is a space
  for (; cursor < end; ++cursor) {
    const unsigned facts = kCountFacts[*cursor];
    count += (facts & kAlwaysBegins) | ((facts >> 1) & between);
    const unsigned keep = (facts >> 2) & 1;
    between = (between & keep) | (((facts >> 3) & 1) & (keep ^ 1));
  }
  return count;
}

struct WalkEnd {
  int64_t blockEnd;  // -1 when the text ends before the closing "EK"
  int64_t octaveLevel;
};

// Applies the token rule from `headerEnd` until the closing "EK", handing each
// token to `onToken`.
template <typename OnToken>
WalkEnd walkTokens(std::string_view text, int64_t headerEnd, OnToken onToken) {
  const unsigned char* const begin = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = begin + text.size();
  const unsigned char* cursor = begin + headerEnd;
  int64_t level = 8;
  while (cursor < end) {
    const unsigned char byte = *cursor;
    switch (kByteClasses[byte]) {
      case ByteClass::skip:
        ++cursor;
        continue;
      case ByteClass::lowerOctave:
        --level;
        ++cursor;
        continue;
      case ByteClass::raiseOctave:
        ++level;
        ++cursor;
        continue;
      case ByteClass::noteLetter: {
        const bool signFollows = cursor + 1 < end && (cursor[1] == '+' || cursor[1] == '-');
        onToken(cursor - begin, signFollows ? 2 : 1, level);
        // A sign after the letter is passed over as a skip byte next round.
        ++cursor;
        continue;
      }
      case ByteClass::tokenEnd:
      case ByteClass::other:
        break;
    }
    if (byte == 'E' && cursor + 1 < end && cursor[1] == 'K') return WalkEnd{cursor - begin, level};
    const unsigned char* tokenEnd = cursor + 1;
    while (tokenEnd < end && !kNonNoteEnds[*tokenEnd]) ++tokenEnd;
    onToken(cursor - begin, tokenEnd - cursor, level);
    cursor = tokenEnd;
  }
  return WalkEnd{-1, level};
}

}  // namespace

std::optional<TokenizedBlock> tokenizeBlock(std::string_view text, int64_t headerEnd) {
  // Every "E" after the header end comes to the closing test, whatever stands
  // before it, so the closing is simply the first "EK"; the counting pass then
  // runs over the notes alone.
  const int64_t blockEnd = findClosing(text, headerEnd);
  if (blockEnd < 0) return std::nullopt;
  const size_t count = countTokens(text, headerEnd, blockEnd);

  TokenizedBlock block;
  block.tokens.resize(count);
  NoteToken* token = block.tokens.data();
  const WalkEnd end = walkTokens(
      text.substr(0, static_cast<size_t>(blockEnd) + 2), headerEnd,
      [&token, text](int64_t start, int64_t length, int64_t level) {
        *token++ = NoteToken{text.substr(static_cast<size_t>(start), static_cast<size_t>(length)), level};
      });
  block.blockEnd = end.blockEnd;
  block.endOctaveLevel = end.octaveLevel;
  return block;
}

}  // namespace quilvane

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

constexpr std::array<ByteClass, 256> kByteClasses = makeByteClasses();

ByteClass classOf(char byte) { return kByteClasses[static_cast<unsigned char>(byte)]; }

// Ends a non-note token: the space and the bytes that begin tokens of their own.
bool endsNonNoteToken(char byte) {
  const ByteClass byteClass = classOf(byte);
  return byte == ' ' || byteClass == ByteClass::noteLetter || byteClass == ByteClass::tokenEnd;
}

struct WalkEnd {
  int64_t blockEnd;  // -1 when the text ends before the closing "EK"
  int64_t octaveLevel;
};

// Applies the token rule from `headerEnd` until the closing "EK", handing each
// token to `onToken`.
template <typename OnToken>
WalkEnd walkTokens(std::string_view text, int64_t headerEnd, OnToken onToken) {
  const int64_t size = static_cast<int64_t>(text.size());
  int64_t level = 8;
  int64_t position = headerEnd;
  while (position < size) {
    const char byte = text[static_cast<size_t>(position)];
    switch (classOf(byte)) {
      case ByteClass::skip:
        ++position;
        continue;
      case ByteClass::lowerOctave:
        --level;
        ++position;
        continue;
      case ByteClass::raiseOctave:
        ++level;
        ++position;
        continue;
      case ByteClass::noteLetter: {
        const bool signFollows =
            position + 1 < size && (text[static_cast<size_t>(position + 1)] == '+' ||
                                    text[static_cast<size_t>(position + 1)] == '-');
        onToken(text.substr(static_cast<size_t>(position), signFollows ? 2 : 1), level);
        // A sign after the letter is passed over as a skip byte next round.
        ++position;
        continue;
      }
      case ByteClass::tokenEnd:
      case ByteClass::other:
        break;
    }
    if (byte == 'E' && position + 1 < size && text[static_cast<size_t>(position + 1)] == 'K') {
      return WalkEnd{position, level};
    }
    int64_t end = position + 1;
    while (end < size && !endsNonNoteToken(text[static_cast<size_t>(end)])) ++end;
    onToken(text.substr(static_cast<size_t>(position), static_cast<size_t>(end - position)), level);
    position = end;
  }
  return WalkEnd{-1, level};
}

}  // namespace

std::optional<TokenizedBlock> tokenizeBlock(std::string_view text, int64_t headerEnd) {
  size_t count = 0;
  const WalkEnd end = walkTokens(text, headerEnd, [&count](std::string_view, int64_t) { ++count; });
  if (end.blockEnd < 0) return std::nullopt;

  TokenizedBlock block;
  block.blockEnd = end.blockEnd;
  block.endOctaveLevel = end.octaveLevel;
  block.tokens.reserve(count);
  walkTokens(text, headerEnd, [&block](std::string_view token, int64_t level) {
    block.tokens.push_back(NoteToken{token, level});
  });
  return block;
}

}  // namespace quilvane

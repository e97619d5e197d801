#include "expansion/block_tokenizer.h"

#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

constexpr std::array<unsigned char, 256> makeSigns() {
  std::array<unsigned char, 256> signs{};
  signs[static_cast<unsigned char>('+')] = 1;
  signs[static_cast<unsigned char>('-')] = 1;
  return signs;
}

constexpr std::array<unsigned char, 256> kSigns = makeSigns();

// The position of the first "E" directly followed by "K" at or after `from`,
// or -1.
int64_t findClosing(std::string_view text, int64_t from) {
  for (size_t at = text.find('E', static_cast<size_t>(from)); at != std::string_view::npos;
       at = text.find('E', at + 1)) {
    if (at + 1 < text.size() && text[at + 1] == 'K') return static_cast<int64_t>(at);
  }
  return -1;
}

// The count with one fact per byte: the reference for the rest, and the
// whole count where 16-byte vectors are not at hand. `between` carries the
// state in and out.
size_t countTokensByByte(const unsigned char* cursor, const unsigned char* const end,
                         unsigned& between) {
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

#if defined(__SSE2__)

unsigned countBits(uint32_t bits) {
  bits = bits - ((bits >> 1) & 0x55555555u);
  bits = (bits & 0x33333333u) + ((bits >> 2) & 0x33333333u);
  bits = (bits + (bits >> 4)) & 0x0f0f0f0fu;
  return (bits * 0x01010101u) >> 24;
}

// A mask of the bytes of `bytes` equal to any of `values`.
template <typename... Values>
__m128i matchAny(__m128i bytes, Values... values) {
  return (_mm_cmpeq_epi8(bytes, _mm_set1_epi8(values)) | ...);
}

// The count 16 bytes at a time, as bit masks: a token begins at a byte that
// always begins one, or at another byte where the state is "between tokens".
// That state holds after a space or a note letter and runs on through the
// bytes that keep it; adding the seeds to the mask of those bytes carries
// each seed to the end of its run and one past it, in one addition.
size_t countTokens(const unsigned char* cursor, const unsigned char* const end) {
  size_t count = 0;
  unsigned between = 1;  // the header end is a space
  for (; end - cursor >= 16; cursor += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cursor));
    const __m128i fromA = _mm_sub_epi8(bytes, _mm_set1_epi8('a'));
    const __m128i note = _mm_cmpeq_epi8(_mm_min_epu8(fromA, _mm_set1_epi8(6)), fromA);
    const __m128i space = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '));
    const uint32_t noteMask = static_cast<uint32_t>(_mm_movemask_epi8(note));
    const uint32_t always = noteMask | static_cast<uint32_t>(_mm_movemask_epi8(matchAny(bytes, 'E', 'o', 'M', '@', 'v', '[', ']')));
    const uint32_t leaves = noteMask | static_cast<uint32_t>(_mm_movemask_epi8(space));
    const uint32_t keep = static_cast<uint32_t>(_mm_movemask_epi8(matchAny(bytes, '+', '-', '<', '>', '\n')));
    const uint32_t other = ~(always | leaves | keep) & 0xffffu;
    const uint32_t seeds = (leaves << 1) | between;
    const uint32_t states = seeds | ((keep + (seeds & keep)) ^ keep);
    count += countBits(always | (other & states));
    between = (states >> 16) & 1;
  }
  return count + countTokensByByte(cursor, end, between);
}

#else

size_t countTokens(const unsigned char* cursor, const unsigned char* const end) {
  unsigned between = 1;  // the header end is a space
  return countTokensByByte(cursor, end, between);
}

#endif

// Stores the tokens from `cursor` up to `end`, the "E" of the closing, at
// `token`; gives the octave level at `end`. Every non-note token stops at
// that "E" at the latest, and a note letter can look at the byte after it.
int64_t fillTokens(const unsigned char* cursor, const unsigned char* const end, NoteToken* token) {
  int64_t level = 8;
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

std::optional<TokenizedBlock> tokenizeBlock(std::string_view text, int64_t headerEnd,
                                           BlockStorage* storage) {
  // Every "E" after the header end comes to the closing test, whatever stands
  // before it, so the closing is simply the first "EK"; the two passes then
  // run over the notes alone.
  const int64_t blockEnd = findClosing(text, headerEnd);
  if (blockEnd < 0) return std::nullopt;
  const unsigned char* const notes = reinterpret_cast<const unsigned char*>(text.data()) + headerEnd;
  const unsigned char* const notesEnd = reinterpret_cast<const unsigned char*>(text.data()) + blockEnd;

  TokenizedBlock block{blockEnd,
                       TokenList(countTokens(notes, notesEnd), BlockAllocator<NoteToken>(storage)), 8};
  block.endOctaveLevel = fillTokens(notes, notesEnd, block.tokens.data());
  return block;
}

}  // namespace quilvane

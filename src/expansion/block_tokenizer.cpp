#include "expansion/block_tokenizer.h"

#include <array>
#include <cstring>
#include <vector>

#if defined(__SSE2__) && !defined(QUILVANE_TOKENIZE_BY_BYTE)
#define QUILVANE_TOKENIZE_BY_CHUNK 1
#include <emmintrin.h>
#endif

namespace quilvane {

namespace {

enum class ByteClass : unsigned char { other, skip, noteLetter, tokenEnd, lowerOctave, raiseOctave };

// The byte-at-a-time passes read one table entry per byte.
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

constexpr std::array<bool, 256> kNonNoteEnds = makeNonNoteEnds();

// The position of the first "E" directly followed by "K" at or after `from`,
// or -1.
int64_t findClosing(std::string_view text, int64_t from) {
  for (size_t at = text.find('E', static_cast<size_t>(from)); at != std::string_view::npos;
       at = text.find('E', at + 1)) {
    if (at + 1 < text.size() && text[at + 1] == 'K') return static_cast<int64_t>(at);
  }
  return -1;
}

#if defined(QUILVANE_TOKENIZE_BY_CHUNK)

constexpr std::array<unsigned char, 256> makeBitCounts() {
  std::array<unsigned char, 256> counts{};
  for (size_t value = 1; value < 256; ++value) {
    counts[value] = static_cast<unsigned char>(counts[value >> 1] + (value & 1));
  }
  return counts;
}

constexpr std::array<unsigned char, 256> kBitCounts = makeBitCounts();

// The number of bits set in a 16-bit mask.
unsigned countBits(uint32_t bits) { return kBitCounts[bits & 0xff] + kBitCounts[(bits >> 8) & 0xff]; }

// A mask of the bytes of `bytes` equal to any of `values`.
template <typename... Values>
__m128i matchAny(__m128i bytes, Values... values) {
  return (_mm_cmpeq_epi8(bytes, _mm_set1_epi8(values)) | ...);
}

// What the token rule makes of 16 bytes, one bit per byte.
struct ChunkMasks {
  uint32_t begins;        // bytes that begin a token
  uint32_t stops;         // bytes where a token that began before them ends
  uint32_t lowerBetween;  // "<" between tokens
  uint32_t raiseBetween;  // ">" between tokens
};

// What readMasks carries from 16 bytes to the next: the state "between
// tokens", and where a note near the end of the 16 bytes may still end.
struct ChunkCarry {
  uint32_t between = 1;    // the header end is a space
  uint32_t afterNote = 0;  // the next byte follows a note letter
  uint32_t stop = 0;       // the next byte follows a note letter and its sign
};

// The classes of 16 bytes, one bit per byte.
struct ByteMasks {
  uint32_t notes;      // "a" to "g"
  uint32_t tokenEnds;  // "E", "o", "M", "@", "v", "[", "]"
  uint32_t spaces;
  uint32_t signs;      // "+", "-"
  uint32_t lineFeeds;
  uint32_t lower;      // "<"
  uint32_t raise;      // ">"
};

inline __attribute__((always_inline)) ByteMasks classifyBytes(const unsigned char* bytes16) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes16));
  const __m128i fromA = _mm_sub_epi8(bytes, _mm_set1_epi8('a'));
  const __m128i note = _mm_cmpeq_epi8(_mm_min_epu8(fromA, _mm_set1_epi8(6)), fromA);
  return ByteMasks{
      static_cast<uint32_t>(_mm_movemask_epi8(note)),
      static_cast<uint32_t>(_mm_movemask_epi8(matchAny(bytes, 'E', 'o', 'M', '@', 'v', '[', ']'))),
      static_cast<uint32_t>(_mm_movemask_epi8(matchAny(bytes, ' '))),
      static_cast<uint32_t>(_mm_movemask_epi8(matchAny(bytes, '+', '-'))),
      static_cast<uint32_t>(_mm_movemask_epi8(matchAny(bytes, '\n'))),
      static_cast<uint32_t>(_mm_movemask_epi8(matchAny(bytes, '<'))),
      static_cast<uint32_t>(_mm_movemask_epi8(matchAny(bytes, '>')))};
}

// A token begins at a byte that always begins one (a note letter or a byte
// that ends non-note tokens), or at another byte where the state is "between
// tokens". That state holds after a space or a note letter and runs on
// through the bytes that keep it ("+", "-", "<", ">", line feed); adding the
// seeds to the mask of those bytes carries each seed to the end of its run
// and one past it, in one addition.
//
// A token ends where the next one could begin: a non-note token at the next
// space, note letter or "E" "o" "M" "@" "v" "[" "]", a note after its letter,
// or after its sign when one follows. One mask of stops serves both, since a
// note letter inside a would-be non-note token already ends it; the length of
// every token is then the distance to the first stop after its start.
//
// `carry` comes in from the 16 bytes before and goes out to the next. Bytes
// from `valid` on are taken as closing "E"s.
inline __attribute__((always_inline)) ChunkMasks readMasks(const ByteMasks& classes, unsigned valid,
                                                           ChunkCarry& carry) {
  const uint32_t validMask = (1u << valid) - 1;
  const uint32_t notes = classes.notes & validMask;
  const uint32_t signs = classes.signs & validMask;
  const uint32_t keep = (signs | classes.lineFeeds | classes.lower | classes.raise) & validMask;
  const uint32_t always = (notes | classes.tokenEnds) & validMask;
  const uint32_t leaves = (notes | classes.spaces) & validMask;
  const uint32_t other = ~(always | leaves | keep) & validMask;
  const uint32_t seeds = (leaves << 1) | carry.between;
  const uint32_t states = seeds | ((keep + (seeds & keep)) ^ keep);
  carry.between = (states >> valid) & 1;
  // Bit 16 of these lies in the next 16 bytes.
  const uint32_t afterNote = (notes << 1) | carry.afterNote;
  const uint32_t afterSign = ((afterNote & signs) << 1) | carry.stop;
  carry.afterNote = afterNote >> 16;
  carry.stop = afterSign >> 16;
  const uint32_t ends = notes | classes.spaces | classes.tokenEnds | ~validMask;
  return ChunkMasks{always | (other & states), (ends | (afterNote & ~signs) | afterSign) & 0xffffu,
                    classes.lower & keep & states, classes.raise & keep & states};
}

// Reads the 16 bytes at `chunk`, or the fewer up to `end`, with no read
// outside the text from `textStart` to `textEnd`. The fewer are classified by
// a 16-byte load where the text goes on for 16 bytes after `chunk`, which is
// nearly always, and by one that ends at `end`, where the text has room
// before `chunk`, whose masks are then shifted down: a copy would branch on
// its size, and stall the load that reads it back.
inline __attribute__((always_inline)) ChunkMasks readChunkBefore(const unsigned char* chunk,
                                                                 const unsigned char* end,
                                                                 const unsigned char* textStart,
                                                                 const unsigned char* textEnd,
                                                                 ChunkCarry& carry) {
  if (end - chunk >= 16) return readMasks(classifyBytes(chunk), 16, carry);
  const unsigned valid = static_cast<unsigned>(end - chunk);
  if (textEnd - chunk >= 16) return readMasks(classifyBytes(chunk), valid, carry);
  if (end - textStart >= 16) {
    const ByteMasks loaded = classifyBytes(end - 16);
    const unsigned shift = 16 - valid;
    const ByteMasks classes{loaded.notes >> shift,  loaded.tokenEnds >> shift,
                            loaded.spaces >> shift, loaded.signs >> shift,
                            loaded.lineFeeds >> shift, loaded.lower >> shift,
                            loaded.raise >> shift};
    return readMasks(classes, valid, carry);
  }
  unsigned char last[16];
  std::memset(last, 'E', sizeof last);
  std::memcpy(last, chunk, valid);
  return readMasks(classifyBytes(last), valid, carry);
}

// One byte per bit of `mask`: all ones where the bit is set.
inline __attribute__((always_inline)) __m128i expandBits(uint32_t mask) {
  __m128i spread = _mm_cvtsi32_si128(static_cast<int>(mask));
  spread = _mm_unpacklo_epi8(spread, spread);
  spread = _mm_unpacklo_epi16(spread, spread);
  spread = _mm_unpacklo_epi32(spread, spread);  // byte i holds byte i / 8 of the mask
  const __m128i bits = _mm_set1_epi64x(static_cast<int64_t>(0x8040201008040201ull));
  return _mm_cmpeq_epi8(_mm_and_si128(spread, bits), bits);
}

// What the storing pass needs of 16 bytes of notes.
struct ChunkFacts {
  // The octave level at each byte, less the level before the first: the sum
  // of the steps up to and including it. Bytes that begin tokens are no steps,
  // so the sum up to them is the token's own level.
  alignas(16) signed char levelAt[16];
  int64_t levelBefore;  // the level before the first byte
  uint32_t begins;
  uint32_t stops;
};

// The facts of 16 bytes from their masks, with the level before them.
inline __attribute__((always_inline)) ChunkFacts chunkFacts(const ChunkMasks& masks, int64_t levelBefore) {
  // Each step is -1 or +1; sums over 16 bytes stay within a signed byte.
  __m128i levels = _mm_sub_epi8(expandBits(masks.lowerBetween), expandBits(masks.raiseBetween));
  levels = _mm_add_epi8(levels, _mm_slli_si128(levels, 1));
  levels = _mm_add_epi8(levels, _mm_slli_si128(levels, 2));
  levels = _mm_add_epi8(levels, _mm_slli_si128(levels, 4));
  levels = _mm_add_epi8(levels, _mm_slli_si128(levels, 8));
  ChunkFacts facts;
  _mm_store_si128(reinterpret_cast<__m128i*>(facts.levelAt), levels);
  facts.levelBefore = levelBefore;
  facts.begins = masks.begins;
  facts.stops = masks.stops;
  return facts;
}

// The level after 16 bytes whose facts are `facts`.
inline int64_t levelAfter(const ChunkFacts& facts) { return facts.levelBefore + facts.levelAt[15]; }

// The facts of every 16 bytes of a block's notes, then as many more that
// hold no token as make their number a multiple of four, then one whose
// only mark is the closing "E", which ends the last token: the storing pass
// reads them in groups of four, and each chunk with the one after it.
using ChunkList = std::vector<ChunkFacts, BlockAllocator<ChunkFacts>>;

size_t chunkListSize(size_t notesLength) { return (notesLength + 63) / 64 * 4 + 1; }

// The counting pass, 16 bytes at a time; it keeps what it reads in
// `chunks`, set aside at their final number, for the storing pass.
size_t countTokens(const unsigned char* cursor, const unsigned char* const end,
                   const unsigned char* textStart, const unsigned char* textEnd, ChunkList& chunks) {
  size_t count = 0;
  ChunkCarry carry;
  int64_t level = 8;
  ChunkFacts* chunk = chunks.data();
  for (; cursor < end; cursor += 16, ++chunk) {
    const ChunkMasks masks = readChunkBefore(cursor, end, textStart, textEnd, carry);
    *chunk = chunkFacts(masks, level);
    level = levelAfter(*chunk);
    count += countBits(masks.begins);
  }
  for (ChunkFacts* const listEnd = chunks.data() + chunks.size(); chunk < listEnd; ++chunk) {
    *chunk = ChunkFacts{{}, level, 0, 0xffffu};
  }
  return count;
}

// Stores the tokens from `cursor` up to `end`, the "E" of the closing, at
// `token`, 64 bytes at a time; gives the octave level at `end`. Notes, spaces
// and other tokens follow one another in no order a branch predictor could
// learn, so each token is stored without a test on what it is: its start
// comes from the mask of beginnings, its length from the mask of stops, read
// 16 bytes ahead, and its level from the sums of steps. Only a token longer
// than that is measured byte by byte. The loop over the tokens of 64 bytes
// ends at a point no predictor can foresee: most blocks have one such end in
// all, where 16 bytes at a time had one every 16 bytes.
int64_t fillTokens(const unsigned char* cursor, const ChunkList& chunks, NoteToken* token) {
  const ChunkFacts* group = chunks.data();
  for (const ChunkFacts* const groupsEnd = group + chunks.size() - 1; group < groupsEnd;
       group += 4, cursor += 64) {
    uint64_t begins = group[0].begins | (uint64_t{group[1].begins} << 16) |
                      (uint64_t{group[2].begins} << 32) | (uint64_t{group[3].begins} << 48);
    for (; begins != 0; begins &= begins - 1) {
      const unsigned offset = static_cast<unsigned>(__builtin_ctzll(begins));
      const ChunkFacts& current = group[offset >> 4];
      const unsigned position = offset & 15;
      const unsigned char* const start = cursor + offset;
      const uint32_t stops = current.stops | ((&current)[1].stops << 16);
      const uint32_t stopsAfter = (stops >> position) >> 1;
      size_t length = static_cast<size_t>(__builtin_ctz(stopsAfter | 0x80000000u)) + 1;
      // A note stops within two bytes; only a non-note token gets here.
      if (__builtin_expect(stopsAfter == 0, 0)) {
        const unsigned char* tokenEnd = start + 1;
        while (!kNonNoteEnds[*tokenEnd]) ++tokenEnd;
        length = static_cast<size_t>(tokenEnd - start);
      }
      *token++ = NoteToken{std::string_view(reinterpret_cast<const char*>(start), length),
                           current.levelBefore + current.levelAt[position]};
    }
  }
  return chunks.back().levelBefore;
}

#else

constexpr std::array<ByteClass, 256> kByteClasses = makeByteClasses();

constexpr std::array<unsigned char, 256> makeSigns() {
  std::array<unsigned char, 256> signs{};
  signs[static_cast<unsigned char>('+')] = 1;
  signs[static_cast<unsigned char>('-')] = 1;
  return signs;
}

constexpr std::array<unsigned char, 256> kSigns = makeSigns();

// Counting needs only where tokens begin. A note letter or a byte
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

// Stores the tokens from `cursor` up to `end`, the "E" of the closing, at
// `token`, one byte at a time; gives the octave level at `end`. Every
// non-note token stops at that "E" at the latest, and a note letter can look
// at the byte after it.
int64_t fillTokensByByte(const unsigned char* cursor, const unsigned char* const end, NoteToken* token) {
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

size_t countTokens(const unsigned char* cursor, const unsigned char* const end) {
  unsigned between = 1;  // the header end is a space
  return countTokensByByte(cursor, end, between);
}

int64_t fillTokens(const unsigned char* cursor, const unsigned char* const end, NoteToken* token) {
  return fillTokensByByte(cursor, end, token);
}

#endif

}  // namespace

std::optional<TokenizedBlock> tokenizeBlock(std::string_view text, int64_t headerEnd,
                                           BlockStorage* storage) {
  // Every "E" after the header end comes to the closing test, whatever stands
  // before it, so the closing is simply the first "EK"; the two passes then
  // run over the notes alone.
  const int64_t blockEnd = findClosing(text, headerEnd);
  if (blockEnd < 0) return std::nullopt;
  const unsigned char* const textStart = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const notes = textStart + headerEnd;
  const unsigned char* const notesEnd = textStart + blockEnd;

#if defined(QUILVANE_TOKENIZE_BY_CHUNK)
  ChunkList chunks(chunkListSize(static_cast<size_t>(blockEnd - headerEnd)),
                   BlockAllocator<ChunkFacts>(storage));
  TokenizedBlock block{blockEnd,
                       TokenList(countTokens(notes, notesEnd, textStart, textStart + text.size(), chunks),
                                 BlockAllocator<NoteToken>(storage)),
                       8};
  block.endOctaveLevel = fillTokens(notes, chunks, block.tokens.data());
#else
  TokenizedBlock block{
      blockEnd, TokenList(countTokens(notes, notesEnd), BlockAllocator<NoteToken>(storage)), 8};
  block.endOctaveLevel = fillTokens(notes, notesEnd, block.tokens.data());
#endif
  return block;
}

}  // namespace quilvane

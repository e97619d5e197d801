// The tokenizer's 16-byte reader (SSE2). It reads the notes 16 bytes at a
// time into masks of one bit per byte, in two passes: the first counts the
// tokens and keeps what it read of every 16 bytes, so that the token list can
// be set aside at its final size; the second stores the tokens from those
// masks without a test on what each token is.
//
// In the worked examples below, a mask is shown byte 0 first, "x" for a set
// bit: over the bytes "c <+r d", the mask of the bytes "<" and "+" is
// "..xx...". The number itself is the other way round: bit i is byte i.

#include "expansion/block_tokenizer_readers.h"

#if defined(QUILVANE_HAVE_SIXTEEN_BYTE_MASKS)

#include <cstring>

namespace quilvane::tokenizer {

namespace {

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

// The classes of 16 bytes, one bit per byte.
struct ByteMasks {
  uint32_t notes;      // "a" to "g"
  uint32_t tokenEnds;  // "E", "o", "M", "@", "v", "[", "]"
  uint32_t spaces;
  uint32_t signs;      // "+", "-"
  uint32_t lineFeeds;
  uint32_t lower;      // "<"
  uint32_t raise;      // ">"

  // The same masks for the bytes from `count` on, moved down to byte 0.
  ByteMasks shiftedDown(unsigned count) const {
    return ByteMasks{notes >> count, tokenEnds >> count, spaces >> count, signs >> count,
                     lineFeeds >> count, lower >> count, raise >> count};
  }
};

inline __attribute__((always_inline)) ByteMasks classifyBytes(const unsigned char* bytes16) {
  const SixteenBytes bytes = loadSixteenBytes(bytes16);
  return ByteMasks{maskOfRange(bytes, 'a', 'g'),
                   maskOf(bytes, 'E', 'o', 'M', '@', 'v', '[', ']'),
                   maskOf(bytes, ' '),
                   maskOf(bytes, '+', '-'),
                   maskOf(bytes, '\n'),
                   maskOf(bytes, '<'),
                   maskOf(bytes, '>')};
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

// Beginnings. A token begins at a byte that always begins one (a note letter
// or a byte that ends non-note tokens), or at another byte where the state is
// "between tokens". That state holds after a space or a note letter (the
// seeds) and runs on through the bytes that keep it ("+", "-", "<", ">", line
// feed); adding the seeds to the mask of those bytes carries each seed to the
// end of its run and one past it, in one addition. Over "c <+r d":
//
//   seeds (after "c", " ", " ", and the header end)   xxx...x
//   keep  ("<", "+")                                  ..xx...
//   keep + (seeds & keep): the carry runs off the end ....x..
//   that ^ keep: the run and the byte after it        ..xxx..
//   states = seeds | that                             xxxxx.x
//
// so "r" (byte 4) stands between tokens and begins one; "c" and "d" always
// do. begins = "x...x.x".
//
// Stops. A token ends where the next one could begin: a non-note token at the
// next space, note letter or "E" "o" "M" "@" "v" "[" "]", a note after its
// letter, or after its sign when one follows. One mask of stops serves both,
// since a note letter inside a would-be non-note token already ends it; the
// length of every token is then the distance to the first stop after its
// start. Over "c+d r8 e" (bit 8 lies in the next 16 bytes):
//
//   notes, spaces and token ends        x.xx..xx
//   after a note letter, not a sign     ...x.... x
//   after a note letter and its sign    ..x.....
//   stops                               x.xx..xx x
//
// giving "c+" (0 to the stop at 2), "d", "r8" (4 to 6) and "e" (7 to 8).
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
// outside the text. The fewer are classified by a 16-byte load where the
// text goes on for 16 bytes after `chunk`, which is nearly always, and by one
// that ends at `end`, where the text has room before `chunk`, whose masks are
// then shifted down; only a text shorter than 16 bytes is copied. Copying
// every last piece into 16 bytes padded with "E" instead measured about 5%
// slower on the benchmark's 16 MB song, whose blocks are short: the copy
// branches on its size and stalls the load that reads it back.
inline __attribute__((always_inline)) ChunkMasks readChunk(const unsigned char* chunk,
                                                           const NotesInText& where,
                                                           ChunkCarry& carry) {
  const unsigned char* const end = where.notesEnd;
  if (end - chunk >= 16) return readMasks(classifyBytes(chunk), 16, carry);
  const unsigned valid = static_cast<unsigned>(end - chunk);
  if (where.textEnd - chunk >= 16) return readMasks(classifyBytes(chunk), valid, carry);
  if (end - where.textStart >= 16) {
    return readMasks(classifyBytes(end - 16).shiftedDown(16 - valid), valid, carry);
  }
  unsigned char last[16];
  std::memset(last, 'E', sizeof last);
  std::memcpy(last, chunk, valid);
  return readMasks(classifyBytes(last), valid, carry);
}

// One byte per bit of `mask`: all ones where the bit is set. The mask's low
// byte is spread over bytes 0 to 7 and its high byte over 8 to 15; byte i
// then keeps bit i % 8 alone. For the mask "x.x" (bytes 0 and 2), bytes 0 to
// 7 hold 0b101, which has bit 0 and bit 2: bytes 0 and 2 become 0xFF.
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

// The facts of 16 bytes from their masks, with the level before them. The
// steps (-1 for "<", +1 for ">" between tokens) are summed by adding the
// vector to itself moved up by 1, 2, 4 and 8 bytes. Over "<c>>d": steps
// -1 0 1 1 0; moved by 1 and added, -1 -1 1 2 1; by 2, -1 -1 0 1 2; by 4,
// -1 -1 0 1 1 (byte 4 gains byte 0), which the move by 8 leaves alone: "c"
// stands at 8 - 1 = 7 and "d" at 8 + 1 = 9.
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

// The chunk list: what the counting pass read, for the storing pass. It holds
// the facts of every 16 bytes of a block's notes, in order; then as many
// more that begin no token as make their number a multiple of four (the
// storing pass reads four at a time, 64 bytes); then one last whose only
// stop is at its byte 0, standing for the closing "E", which ends the last
// token (the storing pass reads each chunk's stops with the next chunk's).
using ChunkList = BlockList<ChunkFacts>;

size_t chunkListSize(size_t notesLength) { return (notesLength + 63) / 64 * 4 + 1; }

// The counting pass, 16 bytes at a time; it fills `chunks`.
size_t countTokens(const NotesInText& where, ChunkList& chunks) {
  size_t count = 0;
  ChunkCarry carry;
  int64_t level = where.levelBefore;
  ChunkFacts* chunk = chunks.data();
  for (const unsigned char* cursor = where.notes; cursor < where.notesEnd; cursor += 16, ++chunk) {
    const ChunkMasks masks = readChunk(cursor, where, carry);
    *chunk = chunkFacts(masks, level);
    level = levelAfter(*chunk);
    count += countBits(masks.begins);
  }
  for (ChunkFacts* const listEnd = chunks.data() + chunks.size(); chunk < listEnd; ++chunk) {
    *chunk = ChunkFacts{{}, level, 0, 0xffffu};
  }
  return count;
}

// Stores the tokens of the notes from `cursor` on at `token`, 64 bytes at a
// time; gives the octave level at their end. Notes, spaces and other tokens
// follow one another in no order a branch predictor could learn, so each
// token is stored without a test on what it is: its start comes from the
// mask of beginnings, its length from the mask of stops of its chunk and the
// next (the distance to the first stop after it), and its level from the sums
// of steps. Only a token longer than that is measured byte by byte. The loop
// over the tokens of 64 bytes ends at a point no predictor can foresee: most
// blocks have one such end in all, where 16 bytes at a time had one every 16
// bytes.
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

}  // namespace

void readTokensBySixteenBytes(const NotesInText& where, BlockStorage* storage, TokenizedBlock& block) {
  ChunkList chunks(chunkListSize(static_cast<size_t>(where.notesEnd - where.notes)), storage);
  block.tokens = TokenList(countTokens(where, chunks), storage);
  block.endOctaveLevel = fillTokens(where.notes, chunks, block.tokens.data());
}

}  // namespace quilvane::tokenizer

#endif

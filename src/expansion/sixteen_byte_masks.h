#ifndef QUILVANE_EXPANSION_SIXTEEN_BYTE_MASKS_H
#define QUILVANE_EXPANSION_SIXTEEN_BYTE_MASKS_H

// Sixteen bytes read at once and turned into masks of one bit per byte: bit i
// stands for byte i. Shared by the 16-byte readers of the search for the next
// opening and of the tokenizer. Where the processor has no 16-byte vectors
// (SSE2), QUILVANE_HAVE_SIXTEEN_BYTE_MASKS stays undefined and the callers
// read byte by byte.

#if defined(__SSE2__)
#define QUILVANE_HAVE_SIXTEEN_BYTE_MASKS 1

#include <emmintrin.h>

#include <cstdint>

namespace quilvane {

using SixteenBytes = __m128i;

inline SixteenBytes loadSixteenBytes(const void* at) {
  return _mm_loadu_si128(static_cast<const __m128i*>(at));
}

inline void storeSixteenBytes(SixteenBytes bytes, void* at) {
  _mm_storeu_si128(static_cast<__m128i*>(at), bytes);
}

// The bytes equal to any of `values`. For the bytes "c8 EK1 d" and the
// values 'E' and ' ', bytes 2, 3 and 6 match: the mask is 0b1001100.
template <typename... Values>
inline uint32_t maskOf(SixteenBytes bytes, Values... values) {
  const __m128i matches = (_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(values))) | ...);
  return static_cast<uint32_t>(_mm_movemask_epi8(matches));
}

// The bytes from `low` to `high`, both included, in one comparison rather
// than one per value: a byte less `low` is at most high - low exactly when
// the byte lies in the range (below `low` it wraps round to a large unsigned
// value). For "c8Ad" and 'a' to 'g': less 'a' the bytes are 2, 0xD7, 0xE0
// and 3; the unsigned minimum with 6 keeps 2 and 3 equal to themselves, so
// bytes 0 and 3 match: the mask is 0b1001.
inline uint32_t maskOfRange(SixteenBytes bytes, char low, char high) {
  const __m128i fromLow = _mm_sub_epi8(bytes, _mm_set1_epi8(low));
  const __m128i inRange = _mm_cmpeq_epi8(_mm_min_epu8(fromLow, _mm_set1_epi8(static_cast<char>(high - low))), fromLow);
  return static_cast<uint32_t>(_mm_movemask_epi8(inRange));
}

}  // namespace quilvane

#endif

#endif

#include "expansion/block_locator.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/leading_integer.h"

namespace quilvane {

namespace {

// True when an opening begins at `position`, which holds an "E".
bool opensAt(std::string_view text, size_t position) {
  return position + 2 < text.size() && text[position + 1] == 'K' && text[position + 2] >= '1' &&
         text[position + 2] <= '9';
}

}  // namespace

std::optional<int64_t> findEchoBlock(std::string_view text, int64_t searchPosition) {
  const int64_t size = static_cast<int64_t>(text.size());
  int64_t position = searchPosition < 0 ? 0 : searchPosition;
  while (position + 2 < size) {
    // Jumping from one "E" to the next keeps the search at memchr's speed.
    const void* found = std::memchr(text.data() + position, 'E',
                                    static_cast<size_t>(size - 2 - position));
    if (found == nullptr) return std::nullopt;
    position = static_cast<const char*>(found) - text.data();
    const char digit = text[static_cast<size_t>(position + 2)];
    if (text[static_cast<size_t>(position + 1)] == 'K' && digit >= '1' && digit <= '9') {
      return position;
    }
    ++position;
  }
  return std::nullopt;
}

std::optional<int64_t> copyUntilEchoBlock(std::string_view text, char* copy) {
  const size_t size = text.size();
  size_t at = 0;
#if defined(__SSE2__)
  // Sixteen bytes are copied whole and searched for an "E" at once; an "E"
  // between blocks nearly always opens the next one.
  for (; size - at >= 16; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(copy + at), bytes);
    for (uint32_t es = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('E'))));
         es != 0; es &= es - 1) {
      const size_t position = at + static_cast<size_t>(__builtin_ctz(es));
      if (opensAt(text, position)) return static_cast<int64_t>(position);
    }
  }
#endif
  for (; at < size; ++at) {
    copy[at] = text[at];
    if (text[at] == 'E' && opensAt(text, at)) return static_cast<int64_t>(at);
  }
  return std::nullopt;
}

std::optional<BlockHeader> readBlockNumber(std::string_view text, int64_t openingPosition) {
  const size_t numberStart = static_cast<size_t>(openingPosition) + 2;
  if (numberStart >= text.size()) return std::nullopt;
  BlockHeader header;
  header.blockStart = openingPosition;
  // Nearly every number text is a digit or two and the space: read it at
  // once, and go the long way for anything else.
  size_t position = numberStart;
  int32_t number = 0;
  while (position < numberStart + 3 && position < text.size() && text[position] >= '0' &&
         text[position] <= '9') {
    number = number * 10 + (text[position] - '0');
    ++position;
  }
  if (position > numberStart && position < text.size() && text[position] == ' ') {
    header.definitionNumber = number;
    header.headerEnd = static_cast<int64_t>(position);
    return header;
  }
  const size_t headerEnd = text.find(' ', numberStart + 1);
  if (headerEnd == std::string_view::npos) return std::nullopt;
  header.definitionNumber = leadingInteger(text.substr(numberStart, headerEnd - numberStart));
  header.headerEnd = static_cast<int64_t>(headerEnd);
  return header;
}

void addDefinitionFields(BlockHeader& header, const DefinitionTable& table) {
  const EchoDefinition& definition = table.slot(header.definitionNumber);
  header.length = definition.length;
  header.length2 = definition.length2;
  header.notevol = definition.notevol;
  header.echovol = definition.echovol;
  header.timbre = definition.timbre;
  header.timebre2 = definition.timebre2;
  header.echomode = definition.echomode.empty() ? 1 : leadingInteger(definition.echomode);
  header.length2Value = leadingInteger(definition.length2);
}

std::optional<BlockHeader> readBlockHeader(std::string_view text, int64_t openingPosition,
                                           const DefinitionTable& table) {
  std::optional<BlockHeader> header = readBlockNumber(text, openingPosition);
  if (header) addDefinitionFields(*header, table);
  return header;
}

}  // namespace quilvane

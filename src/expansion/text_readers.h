#ifndef QUILVANE_EXPANSION_TEXT_READERS_H
#define QUILVANE_EXPANSION_TEXT_READERS_H

#include <vector>

namespace quilvane {

// The ways of reading a song's bytes where speed counts: the search for the
// next block opening and the tokenizer each have one reader of each way, in
// a file of its own, written from the same rule. Every reader of a stage
// gives the same result, and the tests run each one on the same tables; the
// product uses the fastest that the processor allows.
enum class TextReader {
  byByte,        // one byte at a time: runs everywhere
  sixteenBytes,  // 16 bytes at a time (SSE2)
};

// The readers built for this processor, the fastest last.
const std::vector<TextReader>& availableTextReaders();

// The name of a reader, for test names: "by_byte", "sixteen_bytes".
const char* textReaderName(TextReader reader);

}  // namespace quilvane

#endif

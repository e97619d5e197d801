#ifndef QUILVANE_TESTS_REFERENCE_SONG_GENERATOR_H
#define QUILVANE_TESTS_REFERENCE_SONG_GENERATOR_H

// Random songs for the tests, the fuzzer's seeds and the benchmark. Small
// songs for differential testing: echo definitions well and badly formed,
// echo blocks in every style and shape, and ordinary MML text, comments and
// odd bytes around and between them. Large songs of the usual kind, and
// hostile shapes, for timing.

#include <cstddef>
#include <cstdint>
#include <string>

namespace quilvane::reference {

// The song for one seed. The same seed gives the same bytes on every platform:
// only std::mt19937's raw output is used, with no standard distribution.
// Songs stay small, a few hundred bytes at most, before expansion.
std::string generateSong(std::uint32_t seed);

// A large song as composers write them, at least `targetBytes` long: six
// definitions of all three styles at the top, then lines of channel commands
// with one to three echo blocks of 4 to 24 notes each. Songs made with the
// same seed begin alike, so a shorter one is the start of a longer one.
std::string generateLargeSong(std::int64_t targetBytes, std::uint64_t seed);

// Shapes that would make a careless expander slower than linear. Each takes
// a count, so that a shape can be timed beside the same shape at half size.
std::string generateOneLongBlock(std::int64_t noteBytes);         // one block of many notes
std::string generateEmptyBlocks(int blockCount);                  // "EK1 EKOF", many times
std::string generateWideFieldBlocks(int blockCount, std::size_t fieldBytes);  // huge fields, many blocks
std::string generateChainedBlocks(int openingCount);              // each block closed by the next opening

}  // namespace quilvane::reference

#endif

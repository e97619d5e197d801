#ifndef QUILVANE_TESTS_REFERENCE_SONG_GENERATOR_H
#define QUILVANE_TESTS_REFERENCE_SONG_GENERATOR_H

// Small random songs for differential testing: echo definitions well and
// badly formed, echo blocks in every style and shape, and ordinary MML text,
// comments and odd bytes around and between them.

#include <cstdint>
#include <string>

namespace quilvane::reference {

// The song for one seed. The same seed gives the same bytes on every platform:
// only std::mt19937's raw output is used, with no standard distribution.
// Songs stay small, a few hundred bytes at most, before expansion.
std::string generateSong(std::uint32_t seed);

}  // namespace quilvane::reference

#endif

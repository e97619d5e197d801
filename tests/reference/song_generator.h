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
#include <vector>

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
// "AAA...A o4 EK1 c > d EKOF ccc...c": a channel letter written `letters`
// times, a block, and as many notes after it.
std::string generateRepeatedChannelLetters(std::int64_t letters);
// Lines of nested loops around and after blocks, on three channels, at
// least `targetBytes` long: the music model's loops at the size of a song.
std::string generateLoopedSong(std::int64_t targetBytes);

// A song of several channels for following the music around echo blocks:
// lines that begin with channel letters ("A", "B", "AB", "AA", ...), notes of
// length 4 outside blocks and the commands "o", "<", ">", "v", "@", "r",
// ";" comments and "#" directives, loops ("[ ]N" with "|", ":" or "/" breaks,
// "/: :/N" with "/" breaks, nested up to three deep, counts 1 to 3, closed
// on their line or on the next line of music, on the same channels) around
// and between blocks, and well-formed blocks of notes, steps
// and the odd "v", "@", "r", or length or dot standing alone, of
// definitions 1 to 4 (kMusicDefinitions).
// Blocks hold no "o": after one, the expansion's steps between main notes
// no longer follow the notes as written.
// Main notes are of length 8, echoes of 16 or 32, so a player can tell them
// apart from the notes outside blocks. Steps follow some closings directly,
// with or without spaces, of one kind or both.
struct MusicPiece {
  bool isBlock = false;
  int definition = 0;  // for a block: 1 to 4
  std::string text;    // the MML outside blocks, or the block's notes
};
struct MusicLine {
  std::string channels;  // empty for a directive or comment line in `pieces[0]`
  std::vector<MusicPiece> pieces;
};
struct MusicSong {
  std::vector<MusicLine> lines;
};
inline constexpr const char* kMusicDefinitions =
    "@EK1 = { 8 16 v12 v6 @1 @2 }\n"
    "@EK2 = { 8 16 v10 v10 @3 @3 2 }\n"
    "@EK3 = { 8 16 v12 v5 @1 @2 3 }\n"
    "@EK4 = { 8 16 v9 v4 @2 @2 }\n";
MusicSong generateMusicSong(std::uint32_t seed);

}  // namespace quilvane::reference

#endif

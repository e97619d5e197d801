// Songs for whole-process timing, written to files:
//
//   song_tool write BYTES PATH        a generated song of at least BYTES bytes
//   song_tool reference SONG RESULT   SONG expanded by the reference model,
//                                     with the trailer, as quilvane would write it

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "analysis/song_expansion.h"
#include "reference/reference_model.h"
#include "reference/song_generator.h"

namespace {

constexpr std::uint64_t kSongSeed = 20240611;

bool writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file.flush());
}

int usage() {
  std::fprintf(stderr, "usage: song_tool write BYTES PATH | song_tool reference SONG RESULT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return usage();
  const std::string command = argv[1];
  if (command == "write") {
    const std::string song = quilvane::reference::generateLargeSong(std::stoll(argv[2]), kSongSeed);
    return writeFile(argv[3], song) ? 0 : 1;
  }
  if (command == "reference") {
    std::ifstream file(argv[2], std::ios::binary);
    const std::string song((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const quilvane::reference::ReferenceResult result = quilvane::reference::expandSongReference(song);
    if (!result.succeeded) return 1;
    const std::string trailer = result.foundDefinition ? quilvane::kTrailer : "";
    return writeFile(argv[3], result.text + trailer) ? 0 : 1;
  }
  return usage();
}

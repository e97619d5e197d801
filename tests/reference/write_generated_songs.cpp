// Writes the generator's songs to files, for tests that run the binary on
// them: write_generated_songs FOLDER FIRST_SEED COUNT makes FOLDER/SEED.mml
// for each seed.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "reference/song_generator.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: write_generated_songs FOLDER FIRST_SEED COUNT\n");
    return 2;
  }
  const std::string folder = argv[1];
  const unsigned long first = std::strtoul(argv[2], nullptr, 10);
  const unsigned long count = std::strtoul(argv[3], nullptr, 10);
  for (unsigned long seed = first; seed < first + count; ++seed) {
    const std::string song = quilvane::reference::generateSong(static_cast<std::uint32_t>(seed));
    std::ofstream file(folder + "/" + std::to_string(seed) + ".mml", std::ios::binary);
    file.write(song.data(), static_cast<std::streamsize>(song.size()));
    if (!file) {
      std::fprintf(stderr, "write_generated_songs: cannot write into %s\n", folder.c_str());
      return 1;
    }
  }
  return 0;
}

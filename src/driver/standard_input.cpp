#include "driver/standard_input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quilvane {

SongRead readStandardInput() { return readSongStream(stdin); }

SongRead readSongStream(std::FILE* stream) {
  constexpr size_t kMaximumSize = 2147483647;
  constexpr size_t kPiece = 1 << 16;
  SongRead result;
  std::string& text = result.text;
  for (;;) {
    // Read straight into the string's own room: no second copy of the song.
    const size_t done = text.size();
    text.resize(done + kPiece);
    const size_t got = std::fread(text.data() + done, 1, kPiece, stream);
    text.resize(done + got);
    if (text.size() > kMaximumSize) {
      text.clear();
      result.message = "the song is 2 GiB or larger";
      return result;
    }
    if (got < kPiece) break;
  }
  if (std::ferror(stream)) {
    result.message = std::string(std::strerror(errno)) + " while reading it";
    text.clear();
    return result;
  }
  result.status = ReadStatus::read;
  return result;
}

}  // namespace quilvane

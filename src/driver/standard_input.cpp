#include "driver/standard_input.h"

#include "driver/read_buffer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quilvane {

Result<SongText> readStandardInput() { return readSongStream(stdin); }

Result<SongText> readSongStream(std::FILE* stream) {
  constexpr size_t kMaximumSize = 2147483647;
  constexpr size_t kPiece = 1 << 20;
  SongText result;
  std::string& text = result.text;
  // A file's room at once (and the megabyte that shows its end), so that
  // it is read as fast as a song named on the command line: no growth and
  // no copy. A file past the limit grows the usual way up to it.
  const size_t fileBytes = bytesLeftInFile(stream);
  if (fileBytes > 0 && fileBytes <= kMaximumSize) reserveForRead(text, fileBytes + kPiece);
  for (;;) {
    // Read straight into the string's own room: no second copy of the song.
    // A megabyte at a time: few reads, and no more of the room written (the
    // zero fill) than the song needs.
    const size_t done = text.size();
    sizeForRead(text, done + kPiece);
    const size_t got = std::fread(text.data() + done, 1, kPiece, stream);
    text.resize(done + got);
    if (text.size() > kMaximumSize) {
      return failed("the song is 2 GiB or larger");
    }
    if (got < kPiece) break;
  }
  if (std::ferror(stream)) {
    return failed(std::string(std::strerror(errno)) + " while reading it");
  }
  return result;
}

}  // namespace quilvane

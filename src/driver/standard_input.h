#ifndef QUILVANE_DRIVER_STANDARD_INPUT_H
#define QUILVANE_DRIVER_STANDARD_INPUT_H

#include <cstdio>

#include "driver/song_file.h"

namespace quilvane {

// Reads standard input to its end, as the song: the bytes exactly as they
// came (the start-up must have put the stream in binary mode where the
// system tells text from binary), with no file; or a failure of the kind
// `other` with the reason, also for 2^31 bytes or more. Never `notOpened`.
Result<SongText> readStandardInput();

// The same for any open stream: reads `stream` to its end as the song.
Result<SongText> readSongStream(std::FILE* stream);

}  // namespace quilvane

#endif

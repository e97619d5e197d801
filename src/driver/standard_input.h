#ifndef QUILVANE_DRIVER_STANDARD_INPUT_H
#define QUILVANE_DRIVER_STANDARD_INPUT_H

#include <cstdio>

#include "driver/song_file.h"

namespace quilvane {

// Reads standard input to its end, as the song: `read` with the bytes
// exactly as they came (the start-up must have put the stream in binary
// mode where the system tells text from binary), or `failed` with the reason,
// also for 2^31 bytes or more. Never `cannotOpen`.
SongRead readStandardInput();

// The same for any open stream: reads `stream` to its end as the song.
SongRead readSongStream(std::FILE* stream);

}  // namespace quilvane

#endif

#ifndef QUILVANE_EXPANSION_SONG_TRAILER_H
#define QUILVANE_EXPANSION_SONG_TRAILER_H

namespace quilvane {

// The trailer that ends every rewritten song, with no line end before or after.
inline constexpr const char* kTrailer = ";buffer zone, due to unknown circumstances, this is needed";

}  // namespace quilvane

#endif

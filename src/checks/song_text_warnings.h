#ifndef QUILVANE_CHECKS_SONG_TEXT_WARNINGS_H
#define QUILVANE_CHECKS_SONG_TEXT_WARNINGS_H

#include <string_view>

#include "common/warnings.h"

namespace quilvane {

// Warns about what stands between the echo blocks of `text`, the song once its
// definitions are comments and before any block is expanded (its positions
// are file offsets), and goes to the compiler as written although the
// composer meant otherwise:
//   - an opening in other letters or with a space, as "ek1", "Ek1", "EK 1",
//     which opens no block;
//   - an "EKOF" that closes no block (one after a misspelled opening or an
//     "EK0" is taken as its closing, and one on the line of a block closed by other bytes
//     is covered by the warning about that closing);
//   - text on the line after the trailer of an earlier run, which the
//     compiler reads as part of that comment.
// Comments and "#" directives are passed over. The blocks are found as the
// block loop finds them: from an opening to the first "EK" after the space
// that ends its number; after a block that cannot be completed nothing is
// said.
void warnAboutSongText(std::string_view text, WarningList& warnings);

// Warns about text on the line after the trailer of an earlier run in
// `text`, which the compiler reads as part of that comment: the one check of
// warnAboutSongText that also holds for a song with no definition left (an
// expanded song with notes appended to it). Its fix starts the text on a
// line of its own.
void warnAboutTextAfterTrailers(std::string_view text, WarningList& warnings);

}  // namespace quilvane

#endif

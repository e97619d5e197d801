#ifndef QUILVANE_MUSIC_MML_COMMAND_H
#define QUILVANE_MUSIC_MML_COMMAND_H

#include <cstddef>
#include <string_view>

namespace quilvane {

// One command of a channel's music, as the dialects of MML agree on it.
enum class MmlCommandKind {
  space,       // spaces, tabs and carriage returns
  comment,     // ";" (or an "@EK", which becomes ";;;") to the end of the line
  note,        // "a" to "g", "+", "-" or "#" accidentals, a length, dots, "^" ties
  rest,        // "r" with a length
  octaveSet,   // "o" and a number
  octaveStep,  // "<" or ">"
  volumeSet,   // "v" and a number
  timbreSet,   // "@" and a number
  harmless,    // changes neither pitch, volume nor timbre: "l", "t", "q" with a
               // number, a "^" tie or a "&" slur
  loopOpen,    // "[" (with the digits of a count written first, in the dialects
               // that write it there) or "/:"
  loopBreak,   // "|" or ":" (in a "[" loop), "/" (in either): the last pass
               // leaves the loop there
  loopClose,   // "]" or ":/" with the count of passes, when written
  unknown,     // anything else: a macro, a relative volume, an
               // envelope, a command of one dialect only
};

struct MmlCommand {
  MmlCommandKind kind = MmlCommandKind::unknown;
  size_t length = 1;  // bytes, at least 1
};

// The command that begins at `position` of `text` (which must be within it);
// a comment runs to the end of `text` or to the line feed before it.
MmlCommand readMmlCommand(std::string_view text, size_t position);

}  // namespace quilvane

#endif

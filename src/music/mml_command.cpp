/*
 * Splits one channel's music into commands, choosing by the first byte and then scanning forward
 * over the digits, dots, ties or accidentals that belong to it. The skip helpers each take a
 * position and return the one after what they matched, or the same position when nothing matches,
 * so they chain and may start at the end of the text. No state is kept between calls: the caller
 * moves on by the returned length, as MusicFollower::readLine does.
 */
#include "music/mml_command.h"

namespace quilvane {

namespace {

bool isDigit(char byte) { return byte >= '0' && byte <= '9'; }

// The end of the digits from `position` on.
size_t skipDigits(std::string_view text, size_t position) {
  while (position < text.size() && isDigit(text[position])) ++position;
  return position;
}

// The end of a length (digits, then dots) from `position` on; a length may be
// left out.
size_t skipLength(std::string_view text, size_t position) {
  position = skipDigits(text, position);
  while (position < text.size() && text[position] == '.') ++position;
  return position;
}

// The end of "^" ties, each with a length, from `position` on.
size_t skipTies(std::string_view text, size_t position) {
  while (position < text.size() && text[position] == '^') position = skipLength(text, position + 1);
  return position;
}

// `end` is exclusive and must lie past `start`: a zero length would keep readLine's loop on the
// same byte.
MmlCommand command(MmlCommandKind kind, size_t start, size_t end) { return MmlCommand{kind, end - start}; }

// "x" and a number, such as "v12"; `unknown` without the number.
MmlCommand numbered(std::string_view text, size_t position, MmlCommandKind kind) {
  const size_t end = skipDigits(text, position + 1);
  // A bare "v" gives up only its own byte, so whatever follows is read as a command of its own.
  if (end == position + 1) return command(MmlCommandKind::unknown, position, position + 1);
  return command(kind, position, end);
}

// A comment from `position` to the line feed or the end of the text.
MmlCommand commentFrom(std::string_view text, size_t position) {
  const size_t lineEnd = text.find('\n', position);
  return command(MmlCommandKind::comment, position,
                 lineEnd == std::string_view::npos ? text.size() : lineEnd);
}

}  // namespace

MmlCommand readMmlCommand(std::string_view text, size_t position) {
  const char byte = text[position];
  switch (byte) {
    case ' ':
    case '\t':
    case '\r': {
      // The run stops before a line feed, which readLine must see to end the line.
      size_t end = position + 1;
      while (end < text.size() && (text[end] == ' ' || text[end] == '\t' || text[end] == '\r')) ++end;
      return command(MmlCommandKind::space, position, end);
    }
    case ';':
      return commentFrom(text, position);
    case 'a': case 'b': case 'c': case 'd': case 'e': case 'f': case 'g': {
      size_t end = position + 1;
      while (end < text.size() && (text[end] == '+' || text[end] == '-' || text[end] == '#')) ++end;
      // Accidentals, length and ties are taken in that order: "c+4.^8" ends at 2, then 4, then 6,
      // one note of 6 bytes.
      return command(MmlCommandKind::note, position, skipTies(text, skipLength(text, end)));
    }
    case 'r':
      return command(MmlCommandKind::rest, position, skipTies(text, skipLength(text, position + 1)));
    case 'o':
      return numbered(text, position, MmlCommandKind::octaveSet);
    case '<':
    case '>':
      // Steps are never merged, since the follower moves the octave by one per command: ">>" is
      // two commands.
      return command(MmlCommandKind::octaveStep, position, position + 1);
    case 'v':
      return numbered(text, position, MmlCommandKind::volumeSet);
    case '@':
      // A definition's "@EK" is a comment once the definitions are read.
      if (text.substr(position, 3) == "@EK") return commentFrom(text, position);
      return numbered(text, position, MmlCommandKind::timbreSet);
    case 'l':
      if (position + 1 < text.size() && isDigit(text[position + 1])) {
        // Dots belong to the length here, so "l4." is 3 bytes; left over, the dot would be read as
        // unknown and lose track of the channel.
        return command(MmlCommandKind::harmless, position, skipLength(text, position + 1));
      }
      return command(MmlCommandKind::unknown, position, position + 1);
    case 't':
    case 'q':
      return numbered(text, position, MmlCommandKind::harmless);
    case '^':
      // A tie directly after a note or rest was already taken by skipTies; this one stands apart,
      // as in "c4 ^8".
      return command(MmlCommandKind::harmless, position, skipLength(text, position + 1));
    case '&':
      return command(MmlCommandKind::harmless, position, position + 1);
    case '[':
      // A length above 1 is how openLoop learns that a count was written first.
      return command(MmlCommandKind::loopOpen, position, skipDigits(text, position + 1));
    case ']':
      return command(MmlCommandKind::loopClose, position, skipDigits(text, position + 1));
    case '|':
      return command(MmlCommandKind::loopBreak, position, position + 1);
    case ':':
      if (position + 1 < text.size() && text[position + 1] == '/') {
        // closeLoop reads the count from the bytes after ":/", so ":/2" must span all 3.
        return command(MmlCommandKind::loopClose, position, skipDigits(text, position + 2));
      }
      return command(MmlCommandKind::loopBreak, position, position + 1);
    case '/':
      if (position + 1 < text.size() && text[position + 1] == ':') {
        return command(MmlCommandKind::loopOpen, position, position + 2);
      }
      return command(MmlCommandKind::loopBreak, position, position + 1);
    default:
      return command(MmlCommandKind::unknown, position, position + 1);
  }
}

}  // namespace quilvane

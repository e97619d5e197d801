#include "expansion/echo_renderer.h"

#include <cstring>
#include <initializer_list>

namespace quilvane {

namespace {

int echoStyle(const BlockHeader& header) {
  return header.echomode == 2 || header.echomode == 3 ? header.echomode : 1;
}

// Puts pieces one after another into memory whose size is known beforehand,
// with kRenderingSlack bytes to spare after it.
class PieceWriter {
 public:
  PieceWriter(char* destination, const RenderingPieces& pieces)
      : start_(destination), cursor_(destination), pieces_(pieces) {}

  void put(RenderingPieces::Piece piece) {
    const char* source = pieces_.data(piece);
    if (piece.size <= kRenderingSlack) {
      // A fixed-size move: the slack after both ends takes what lies beyond.
      std::memcpy(cursor_, source, kRenderingSlack);
    } else {
      std::memcpy(cursor_, source, piece.size);
    }
    cursor_ += piece.size;
  }
  // A note name is one or two bytes.
  void putNote(std::string_view note) {
    cursor_[0] = note[0];
    if (note.size() > 1) cursor_[1] = note[1];
    cursor_ += note.size();
  }
  void put(std::string_view text) {
    std::memcpy(cursor_, text.data(), text.size());
    cursor_ += text.size();
  }
  void put(char byte) { *cursor_++ = byte; }
  void repeat(int64_t count, char byte) {
    for (; count > 0; --count) *cursor_++ = byte;
  }
  // Writes the "<" or ">" steps from `current` to `target` and moves
  // `current` there; gives the number of steps, negative for "<".
  int64_t stepTo(int64_t target, int64_t& current) {
    const int64_t steps = target - current;
    repeat(-steps, '<');
    repeat(steps, '>');
    current = target;
    return steps;
  }
  int64_t written() const { return cursor_ - start_; }

 private:
  char* start_;
  char* cursor_;
  const RenderingPieces& pieces_;
};

int64_t distance(int64_t from, int64_t to) { return to > from ? to - from : from - to; }

}  // namespace

RenderingPieces::RenderingPieces(const BlockHeader& header) : style_(echoStyle(header)) {
  const bool timbresDiffer = header.timbre != header.timebre2;
  const std::string_view mainTimbre = timbresDiffer ? header.timbre : std::string_view();
  const std::string_view echoTimbre = timbresDiffer ? header.timebre2 : std::string_view();
  // Twice a 32-bit value always fits in 64 bits.
  const std::string doubledLength = std::to_string(2 * static_cast<int64_t>(header.length2Value));
  mainBefore_ = add({header.notevol, mainTimbre});
  mainAfter_ = add({header.length});
  if (style_ == 3) {
    echoBefore_ = add({echoTimbre, header.echovol, "<"});
    echoAfter_ = add({header.length2, ">"});
  } else {
    echoBefore_ = add({header.echovol, echoTimbre});
    echoAfter_ = add({style_ == 1 ? header.length2 : std::string_view(doubledLength)});
  }
}

RenderingPieces::Piece RenderingPieces::add(std::initializer_list<std::string_view> parts) {
  const size_t offset = storage_.size();
  for (std::string_view part : parts) storage_ += part;
  const size_t size = storage_.size() - offset;
  storage_.append(kRenderingSlack, '\0');
  return Piece{offset, size};
}

std::string renderEchoSequence(const EchoSequence& sequence, const BlockHeader& header) {
  const RenderingPieces pieces(header);
  const size_t length = static_cast<size_t>(renderedLength(sequence, pieces));
  std::string rendered(length + kRenderingSlack, '\0');
  writeEchoSequence(sequence, pieces, rendered.data());
  rendered.resize(length);
  return rendered;
}

int64_t renderedLength(const EchoSequence& sequence, const BlockHeader& header) {
  return renderedLength(sequence, RenderingPieces(header));
}

int64_t writeEchoSequence(const EchoSequence& sequence, const BlockHeader& header,
                          char* destination) {
  return writeEchoSequence(sequence, RenderingPieces(header), destination);
}

// Follows the walk of writeEchoSequence step for step, adding sizes instead
// of writing; the tests hold the two to the same result.
int64_t renderedLength(const EchoSequence& sequence, const RenderingPieces& pieces) {
  const int64_t mainPieces = static_cast<int64_t>(pieces.mainBefore().size + pieces.mainAfter().size);
  const int64_t echoPieces = static_cast<int64_t>(pieces.echoBefore().size + pieces.echoAfter().size);
  int64_t length = 0;
  int64_t currentLevel = 8;
  size_t index = 0;
  while (index < sequence.size()) {
    const NoteToken& entry = sequence[index++];
    const int64_t text = static_cast<int64_t>(entry.text.size());
    if (!isNoteName(entry.text)) {
      length += text + 2;
      continue;
    }
    length += distance(currentLevel, entry.octaveLevel) + mainPieces + text;
    currentLevel = entry.octaveLevel;
    if (index >= sequence.size()) break;
    const NoteToken& echo = sequence[index++];
    if (pieces.style() == 3) {
      length += echoPieces + text;
      continue;
    }
    const int64_t steps = distance(currentLevel, echo.octaveLevel);
    currentLevel = echo.octaveLevel;
    length += steps + echoPieces + static_cast<int64_t>(echo.text.size());
    if (pieces.style() == 2) length += 2 * steps + text + static_cast<int64_t>(pieces.echoAfter().size);
  }
  return length;
}

int64_t writeEchoSequence(const EchoSequence& sequence, const RenderingPieces& pieces,
                          char* destination) {
  const int style = pieces.style();
  PieceWriter out(destination, pieces);
  int64_t currentLevel = 8;

  size_t index = 0;
  while (index < sequence.size()) {
    const NoteToken& entry = sequence[index++];
    if (!isNoteName(entry.text)) {
      out.put(' ');
      out.put(entry.text);
      out.put(' ');
      continue;
    }
    out.stepTo(entry.octaveLevel, currentLevel);
    out.put(pieces.mainBefore());
    out.putNote(entry.text);
    out.put(pieces.mainAfter());
    if (index >= sequence.size()) break;  // a main entry always has its echo; stay safe if not
    const NoteToken& echo = sequence[index++];

    if (style == 3) {
      // The echo is the main note an octave down; its steps are in the pieces.
      out.put(pieces.echoBefore());
      out.putNote(entry.text);
      out.put(pieces.echoAfter());
      continue;
    }
    const int64_t steps = out.stepTo(echo.octaveLevel, currentLevel);
    out.put(pieces.echoBefore());
    out.putNote(echo.text);
    out.put(pieces.echoAfter());
    if (style == 1) continue;
    // Back to the main note's level for its repetition, then to the echo's again.
    out.repeat(steps < 0 ? -steps : steps, steps > 0 ? '<' : '>');
    out.putNote(entry.text);
    out.put(pieces.echoAfter());
    out.repeat(steps < 0 ? -steps : steps, steps > 0 ? '>' : '<');
  }
  return out.written();
}

int64_t octaveShiftAfterRendering(const EchoSequence& sequence, const BlockHeader& header,
                                  int64_t notesEndLevel) {
  const int style = echoStyle(header);
  int64_t currentLevel = 8;
  int64_t shiftAtOctaveCommand = 0;
  size_t index = 0;
  while (index < sequence.size()) {
    const NoteToken& entry = sequence[index++];
    if (!isNoteName(entry.text)) {
      if (entry.text.front() == 'o') shiftAtOctaveCommand = currentLevel - entry.octaveLevel;
      continue;
    }
    currentLevel = entry.octaveLevel;
    if (index >= sequence.size()) break;
    const NoteToken& echo = sequence[index++];
    if (style != 3) currentLevel = echo.octaveLevel;
  }
  return currentLevel - notesEndLevel - shiftAtOctaveCommand;
}

}  // namespace quilvane

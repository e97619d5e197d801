#include "expansion/echo_renderer.h"

#include <cstring>

namespace quilvane {

namespace {

int echoStyle(const BlockHeader& header) {
  return header.echomode == 2 || header.echomode == 3 ? header.echomode : 1;
}

// Twice a 32-bit value always fits in 64 bits.
std::string doubledLengthText(const BlockHeader& header) {
  return std::to_string(2 * static_cast<int64_t>(header.length2Value));
}

int64_t distance(int64_t from, int64_t to) { return to > from ? to - from : from - to; }

// Puts pieces one after another into memory whose size is known beforehand.
class PieceWriter {
 public:
  explicit PieceWriter(char* destination) : start_(destination), cursor_(destination) {}

  void put(std::string_view piece) {
    if (piece.empty()) return;
    std::memcpy(cursor_, piece.data(), piece.size());
    cursor_ += piece.size();
  }
  void put(char byte) { *cursor_++ = byte; }
  void repeat(int64_t count, char byte) {
    if (count <= 0) return;
    std::memset(cursor_, byte, static_cast<size_t>(count));
    cursor_ += count;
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
};

}  // namespace

std::string renderEchoSequence(const EchoSequence& sequence, const BlockHeader& header) {
  std::string rendered(static_cast<size_t>(renderedLength(sequence, header)), '\0');
  writeEchoSequence(sequence, header, rendered.data());
  return rendered;
}

// Follows the walk of writeEchoSequence step for step, adding sizes instead
// of writing; the tests hold the two to the same result.
int64_t renderedLength(const EchoSequence& sequence, const BlockHeader& header) {
  const bool timbresDiffer = header.timbre != header.timebre2;
  const int style = echoStyle(header);
  const int64_t doubledLength = static_cast<int64_t>(doubledLengthText(header).size());
  const int64_t mainTexts = static_cast<int64_t>(header.notevol.size() + header.length.size()) +
                            (timbresDiffer ? static_cast<int64_t>(header.timbre.size()) : 0);
  const int64_t echoTexts = static_cast<int64_t>(header.echovol.size()) +
                            (timbresDiffer ? static_cast<int64_t>(header.timebre2.size()) : 0);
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
    length += distance(currentLevel, entry.octaveLevel) + mainTexts + text;
    currentLevel = entry.octaveLevel;
    if (index >= sequence.size()) break;
    const NoteToken& echo = sequence[index++];
    if (style == 3) {
      length += echoTexts + 2 + text + static_cast<int64_t>(header.length2.size());
      continue;
    }
    const int64_t steps = distance(currentLevel, echo.octaveLevel);
    currentLevel = echo.octaveLevel;
    length += steps + echoTexts + static_cast<int64_t>(echo.text.size());
    if (style == 1) {
      length += static_cast<int64_t>(header.length2.size());
    } else {
      length += doubledLength + 2 * steps + text + doubledLength;
    }
  }
  return length;
}

int64_t writeEchoSequence(const EchoSequence& sequence, const BlockHeader& header,
                          char* destination) {
  const bool timbresDiffer = header.timbre != header.timebre2;
  const std::string_view mainTimbre = timbresDiffer ? header.timbre : std::string_view();
  const std::string_view echoTimbre = timbresDiffer ? header.timebre2 : std::string_view();
  const int style = echoStyle(header);
  const std::string doubledLength = doubledLengthText(header);
  PieceWriter out(destination);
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
    out.put(header.notevol);
    out.put(mainTimbre);
    out.put(entry.text);
    out.put(header.length);
    if (index >= sequence.size()) break;  // a main entry always has its echo; stay safe if not
    const NoteToken& echo = sequence[index++];

    if (style == 3) {
      out.put(echoTimbre);
      out.put(header.echovol);
      out.put('<');
      out.put(entry.text);
      out.put(header.length2);
      out.put('>');
      continue;
    }
    const int64_t steps = out.stepTo(echo.octaveLevel, currentLevel);
    out.put(header.echovol);
    out.put(echoTimbre);
    out.put(echo.text);
    if (style == 1) {
      out.put(header.length2);
      continue;
    }
    out.put(doubledLength);
    // Back to the main note's level for its repetition, then to the echo's again.
    out.repeat(steps < 0 ? -steps : steps, steps > 0 ? '<' : '>');
    out.put(entry.text);
    out.put(doubledLength);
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

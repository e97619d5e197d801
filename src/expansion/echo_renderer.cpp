#include "expansion/echo_renderer.h"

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

// Writes the "<" or ">" steps from `current` to `target` and moves `current`
// there; gives the number of steps, negative for "<".
int64_t stepTo(int64_t target, int64_t& current, std::string& rendered) {
  const int64_t steps = target - current;
  if (steps < 0) rendered.append(static_cast<size_t>(-steps), '<');
  if (steps > 0) rendered.append(static_cast<size_t>(steps), '>');
  current = target;
  return steps;
}

}  // namespace

std::string renderEchoSequence(const EchoSequence& sequence, const BlockHeader& header) {
  std::string rendered;
  appendEchoSequence(sequence, header, rendered);
  return rendered;
}

// Follows the walk of appendEchoSequence step for step, adding sizes instead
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

void appendEchoSequence(const EchoSequence& sequence, const BlockHeader& header,
                        std::string& rendered) {
  const bool timbresDiffer = header.timbre != header.timebre2;
  const int style = echoStyle(header);
  const std::string doubledLength = doubledLengthText(header);
  int64_t currentLevel = 8;

  size_t index = 0;
  while (index < sequence.size()) {
    const NoteToken& entry = sequence[index++];
    if (!isNoteName(entry.text)) {
      rendered += ' ';
      rendered += entry.text;
      rendered += ' ';
      continue;
    }
    stepTo(entry.octaveLevel, currentLevel, rendered);
    rendered += header.notevol;
    if (timbresDiffer) rendered += header.timbre;
    rendered += entry.text;
    rendered += header.length;
    if (index >= sequence.size()) break;  // a main entry always has its echo; stay safe if not
    const NoteToken& echo = sequence[index++];

    if (style == 3) {
      if (timbresDiffer) rendered += header.timebre2;
      rendered += header.echovol;
      rendered += '<';
      rendered += entry.text;
      rendered += header.length2;
      rendered += '>';
      continue;
    }
    const int64_t steps = stepTo(echo.octaveLevel, currentLevel, rendered);
    rendered += header.echovol;
    if (timbresDiffer) rendered += header.timebre2;
    rendered += echo.text;
    if (style == 1) {
      rendered += header.length2;
      continue;
    }
    rendered += doubledLength;
    // Back to the main note's level for its repetition, then to the echo's again.
    const size_t stepCount = static_cast<size_t>(steps < 0 ? -steps : steps);
    rendered.append(stepCount, steps > 0 ? '<' : '>');
    rendered += entry.text;
    rendered += doubledLength;
    rendered.append(stepCount, steps > 0 ? '>' : '<');
  }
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

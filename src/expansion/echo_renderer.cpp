#include "expansion/echo_renderer.h"

namespace quilvane {

namespace {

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
  appendEchoSequence(sequence, header, rendered, rendered.max_size());
  return rendered;
}

bool appendEchoSequence(const EchoSequence& sequence, const BlockHeader& header,
                        std::string& rendered, size_t maximumLength) {
  const bool timbresDiffer = header.timbre != header.timebre2;
  const int style = header.echomode == 2 || header.echomode == 3 ? header.echomode : 1;
  // Twice a 32-bit value always fits in 64 bits.
  const std::string doubledLength = std::to_string(2 * static_cast<int64_t>(header.length2Value));
  int64_t currentLevel = 8;

  size_t index = 0;
  while (index < sequence.size()) {
    if (rendered.size() > maximumLength) return false;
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
  return rendered.size() <= maximumLength;
}

}  // namespace quilvane

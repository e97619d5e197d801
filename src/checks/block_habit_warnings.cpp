// Habits of MML written outside echo blocks that a block does not keep. The
// block's tokens are notes, each followed by its echo, and everything else is
// copied between them, so what would act on a note or on the notes after it
// acts on an echo or is overridden by the definition's own texts. Each
// warning is given only where the rendering certainly plays otherwise than
// the composer wrote.

#include "checks/block_habit_warnings.h"
#include "checks/block_warnings.h"

#include <optional>
#include <string>
#include <vector>

#include "common/leading_integer.h"
#include "expansion/note_token.h"
#include "expansion/prepared_definition.h"

namespace quilvane {

namespace {

bool isDigit(char byte) { return byte >= '0' && byte <= '9'; }
char lowerCase(char byte) { return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte; }

// " (and 2 more in this block)" for the cases after the first.
std::string moreCases(int count) {
  if (count <= 1) return "";
  return " (and " + std::to_string(count - 1) + " more in this block)";
}

// One habit of MML written elsewhere that an echo block mangles: the first
// token where the block shows it, and how many tokens do.
struct HabitCases {
  const NoteToken* first = nullptr;
  const NoteToken* noteBefore = nullptr;  // the note the first case follows, if any
  int count = 0;
  void add(const NoteToken& token, const NoteToken* note) {
    if (count++ == 0) {
      first = &token;
      noteBefore = note;
    }
  }
};

// A command letter followed by its number, as "o5", "v8", "@3", "l16".
bool isCommandWithNumber(std::string_view text, char letter) {
  return text.size() > 1 && text[0] == letter && isDigit(text[1]);
}

bool isUpperCaseNote(std::string_view text) {
  if (text.empty() || text[0] < 'A' || text[0] > 'G') return false;
  return text.size() == 1 || (text.size() == 2 && (text[1] == '+' || text[1] == '-' || text[1] == '#'));
}

// The octave commands between notes of a block after which the next echo
// plays its note in another octave than the note was played in, the music
// standing in octave `opening` where the block opens. The rendering steps
// between its own levels, counted from 8, whatever "o" says, so an entry at
// level L sounds in octave L + base, where base is `opening` - 8 at first and
// N - R after "oN", R being the level the rendering stood at when it copied
// the command. Style 3 echoes the note just played, so no echo crosses a
// command.
void findOctaveCommands(const EchoSequence& sequence, const PreparedDefinition& definition,
                        int64_t opening, HabitCases& cases) {
  if (definition.style() == 3) return;
  int64_t base = opening - 8;
  int64_t renderedLevel = 8;
  const NoteToken* lastNote = nullptr;
  int64_t lastNoteOctave = 0;           // where the rendering played it
  const NoteToken* command = nullptr;  // the last one since that note
  for (size_t index = 0; index < sequence.size();) {
    const NoteToken& entry = sequence[index];
    if (!isNoteName(entry.text)) {
      if (isCommandWithNumber(entry.text, 'o')) {
        base = leadingInteger(entry.text.substr(1)) - renderedLevel;
        command = &entry;
      }
      ++index;
      continue;
    }
    // A main entry and its echo: the rendering ends at the echo's level.
    if (index + 1 >= sequence.size()) break;
    const NoteToken& echo = sequence[index + 1];
    if (command != nullptr && lastNote != nullptr && base + echo.octaveLevel != lastNoteOctave) {
      cases.add(*command, lastNote);
    }
    command = nullptr;
    lastNote = &entry;
    lastNoteOctave = base + entry.octaveLevel;
    renderedLevel = echo.octaveLevel;
    index += 2;
  }
}

// Habits of MML that an echo block does not keep: the block's tokens are
// notes, each followed by its echo, and everything else is copied between
// them, so what would act on a note or on the notes after it acts on an echo
// or is overridden by the definition's own texts.
}  // namespace

void warnAboutHabits(const BlockInSong& song, const std::string& name,
                     const std::function<int64_t(size_t)>& placeOf, WarningList& warnings) {
  const TokenList& tokens = song.tokenized.tokens;
  const PreparedDefinition& definition = *song.header.definition;
  const std::string_view block = song.block;
  const auto positionOf = [&](const NoteToken& token) {
    return static_cast<size_t>(token.text.data() - block.data());
  };
  // Notes after each token, for commands that matter only before a note.
  int notesAfter = 0;
  for (const NoteToken& token : tokens) notesAfter += isNoteName(token.text) ? 1 : 0;
  HabitCases dots, ties, octaves, volumes, timbres, lengths, upperCase, doubled, comments;
  std::vector<size_t> upperCasePositions;  // every case, for the fix
  bool octaveCommand = false;
  for (size_t index = 0; index < tokens.size(); ++index) {
    const NoteToken& token = tokens[index];
    const std::string_view text = token.text;
    if (isNoteName(text)) {
      --notesAfter;
      const size_t end = positionOf(token) + text.size();
      if (text.size() == 2 && end < block.size() && (block[end] == '+' || block[end] == '-')) {
        doubled.add(token, &token);
      }
      continue;
    }
    octaveCommand = octaveCommand || isCommandWithNumber(text, 'o');
    const bool afterNote = index > 0 && isNoteName(tokens[index - 1].text);
    if (afterNote && text[0] == '.') dots.add(token, &tokens[index - 1]);
    if (afterNote && (text[0] == '^' || text[0] == '&')) ties.add(token, &tokens[index - 1]);
    if (text[0] == ';') comments.add(token, nullptr);
    // A capital that begins a line the block joins is a channel name, which
    // the warning about the line end tells of.
    const size_t gapStart = index > 0 ? positionOf(tokens[index - 1]) + tokens[index - 1].text.size()
                                      : static_cast<size_t>(song.header.headerEnd);
    const bool beginsLine = block.substr(gapStart, positionOf(token) - gapStart).find('\n') !=
                            std::string_view::npos;
    if (isUpperCaseNote(text) && !beginsLine) {
      upperCase.add(token, nullptr);
      upperCasePositions.push_back(positionOf(token));
    }
    // The rendering writes the definition's volume before each main note,
    // and its timbre too where the echo's differs (else once, before the
    // block): a command of the block's own gives way at the next note.
    // Fields are read in order, so where notevol or timbre is empty so are
    // the echo's, and the command holds.
    // A command that sets what the definition sets anyway changes nothing;
    // after an "@" ("@v1", an envelope) the letter is no command of its own.
    const size_t commandStart = positionOf(token);
    if (commandStart > 0 && block[commandStart - 1] == '@') continue;
    if (isCommandWithNumber(text, 'v') && !definition.notevol.empty() &&
        text != definition.notevol && notesAfter > 0) {
      volumes.add(token, nullptr);
    }
    if (isCommandWithNumber(text, '@') && !definition.timbre.empty() &&
        definition.timbre != definition.timebre2 && text != definition.timbre && notesAfter > 0) {
      timbres.add(token, nullptr);
    }
    if (isCommandWithNumber(text, 'l') && !definition.length.empty() &&
        text.substr(1) != definition.length && notesAfter > 0) {
      lengths.add(token, nullptr);
    }
  }
  // Where the octave before the block is not known, nothing is said.
  if (octaveCommand) {
    // The loop read the octave the block's line sets before it.
    if (const std::optional<int64_t> opening = song.recorded.record.octaveOnLine) {
      findOctaveCommands(song.sequence, definition, *opening, octaves);
    }
  }
  const auto at = [&](const HabitCases& cases) { return placeOf(positionOf(*cases.first)); };
  const auto shown = [&](const HabitCases& cases) { return quotedText(cases.first->text); };
  if (dots.count > 0) {
    warnings.add(WarningKind::dotAfterNote, at(dots),
                 "in " + name + " the dot " + shown(dots) + " after the note " +
                     quotedText(dots.noteBefore->text) +
                     " is copied after its echo, so it lengthens the echo, not the note" +
                     moreCases(dots.count) + "; set dotted lengths in the definition, such as \"8.\"");
  }
  if (ties.count > 0) {
    warnings.add(WarningKind::tie, at(ties),
                 "in " + name + " the tie " + shown(ties) + " after the note " +
                     quotedText(ties.noteBefore->text) +
                     " is copied after its echo, so it ties the echo, not the note" +
                     moreCases(ties.count) + "; write tied notes outside the block");
  }
  if (octaves.count > 0) {
    warnings.add(WarningKind::octaveCommand, at(octaves),
                 "in " + name + " the echo after " + shown(octaves) + " repeats " +
                     quotedText(octaves.noteBefore->text) + " in the octave " + shown(octaves) +
                     " sets, not in the one it was played in" + moreCases(octaves.count) +
                     "; change octaves inside a block with \"<\" and \">\"");
  }
  if (volumes.count > 0) {
    warnings.add(WarningKind::volumeCommand, at(volumes),
                 "in " + name + " the volume " + shown(volumes) +
                     " does not hold: the notes after it play at the definition's " +
                     quotedText(definition.notevol) + moreCases(volumes.count) +
                     "; set the volume in the definition, or before the block");
  }
  if (timbres.count > 0) {
    warnings.add(WarningKind::timbreCommand, at(timbres),
                 "in " + name + " the timbre " + shown(timbres) +
                     " does not hold: the notes after it play at the definition's " +
                     quotedText(definition.timbre) + moreCases(timbres.count) +
                     "; set the timbre in the definition, or before the block");
  }
  if (lengths.count > 0) {
    warnings.add(WarningKind::lengthCommand, at(lengths),
                 "in " + name + " the default length " + shown(lengths) +
                     " does not hold: every note takes the definition's length " +
                     quotedText(definition.length) + moreCases(lengths.count) +
                     "; set lengths in the definition, or write " + shown(lengths) +
                     " after the block");
  }
  if (upperCase.count > 0) {
    const std::string lower(1, lowerCase(upperCase.first->text[0]));
    // Every capital note of the block in lower case, where the composer
    // wrote the whole block.
    WarningExtent extent{static_cast<int64_t>(upperCase.first->text.size()), {}};
    if (song.recorded.standsInFile()) {
      for (const size_t position : upperCasePositions) {
        const int64_t place = placeOf(position);
        extent.fix.push_back({place, place + 1, std::string(1, lowerCase(block[position]))});
      }
    }
    warnings.add(WarningKind::upperCaseNote, at(upperCase),
                 "in " + name + " " + shown(upperCase) +
                     " is not read as a note: only \"a\" to \"g\" in lower case are, so it is "
                     "copied with no echo" +
                     moreCases(upperCase.count) + "; write notes in lower case, such as \"" +
                     lower + "\"",
                 extent);
  }
  if (doubled.count > 0) {
    const std::string_view note = doubled.first->text;
    const size_t end = positionOf(*doubled.first) + note.size();
    warnings.add(WarningKind::doubleAccidental, at(doubled),
                 "in " + name + " " + quotedText(block.substr(positionOf(*doubled.first), note.size() + 1)) +
                     " is read as " + quotedText(note) + ": the second \"" + std::string(1, block[end]) +
                     "\" is dropped" + moreCases(doubled.count) +
                     "; write the note it stands for with one sign at most");
  }
  if (comments.count > 0) {
    warnings.add(WarningKind::commentInBlock, at(comments),
                 "in " + name + " the \";\" begins no comment: the block runs on to its closing, "
                 "the text after the \";\" is expanded as notes, and the \";\" comments out the "
                 "rest of the expansion" + moreCases(comments.count) +
                 "; close the block with \"EKOF\" before the comment");
  }
}

}  // namespace quilvane

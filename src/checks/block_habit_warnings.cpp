// Habits of MML written outside echo blocks that a block does not keep. The
// block's tokens are notes, each followed by its echo, and everything else is
// copied between them, so what would act on a note or on the notes after it
// acts on an echo or is overridden by the definition's own texts. Each
// warning is given only where the rendering certainly plays otherwise than
// the composer wrote.
//
// The habits stand in one table: what shows each in a token, and what its
// warning says. The tokens are read once for all of them.

#include "checks/block_habit_warnings.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "checks/block_warnings.h"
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

// A command letter followed by its number, as "o5", "v8", "@3", "l16".
bool isCommandWithNumber(std::string_view text, char letter) {
  return text.size() > 1 && text[0] == letter && isDigit(text[1]);
}

bool isUpperCaseNote(std::string_view text) {
  if (text.empty() || text[0] < 'A' || text[0] > 'G') return false;
  return text.size() == 1 ||
         (text.size() == 2 && (text[1] == '+' || text[1] == '-' || text[1] == '#'));
}

// One token of the block as the habit tests read it.
struct TokenInBlock {
  const NoteToken& token;
  const NoteToken* noteBefore;  // the token just before it, when that is a note
  bool isNote;
  // The rest of the block, as far as the tests need it.
  std::string_view afterToken;  // the block's bytes from the token's end on
  bool beginsLine;              // a line end stands between it and the token before
  bool afterAt;                 // an "@" stands just before it ("@v1", an envelope)
  int notesAfter;               // the notes of the block after it
  const PreparedDefinition& definition;
};

// One habit of MML written elsewhere that an echo block mangles: the first
// token where the block shows it, and how many tokens do.
struct HabitCases {
  const NoteToken* first = nullptr;
  const NoteToken* noteBefore = nullptr;  // the note the first case follows, if any
  int count = 0;
  std::vector<const NoteToken*> all;  // every case, for a habit whose fix mends each
  void add(const NoteToken& token, const NoteToken* note, bool keepAll) {
    if (count++ == 0) {
      first = &token;
      noteBefore = note;
    }
    if (keepAll) all.push_back(&token);
  }
};

// What a habit's warning says of its first case, between "in echo block
// EKn " and the count of the others, and what to write instead.
struct HabitWords {
  std::string what;
  std::string advice;
};

// What the words of a habit read of its first case.
struct FirstCase {
  const HabitCases& cases;
  const PreparedDefinition* definition;  // null for the octave commands, whose words name none
  std::string shown() const { return quotedText(cases.first->text); }
  std::string noteBefore() const { return quotedText(cases.noteBefore->text); }
};

struct HabitCheck {
  WarningKind kind;
  // Whether the token shows the habit; null for a habit found over the
  // whole block (the octave commands).
  bool (*shows)(const TokenInBlock&);
  HabitWords (*words)(const FirstCase&);
  // The text that mends one case, replacing its first byte; null: the
  // habit has no certain fix.
  std::string (*mend)(const NoteToken&);
};

// The rendering writes the definition's volume before each main note, and
// its timbre too where the echo's differs (else once, before the block): a
// command of the block's own gives way at the next note. Fields are read in
// order, so where notevol or timbre is empty so are the echo's, and the
// command holds. A command that sets what the definition sets anyway changes
// nothing.
constexpr std::array<HabitCheck, 9> kHabitChecks = {{
    {WarningKind::dotAfterNote,
     [](const TokenInBlock& at) { return at.noteBefore != nullptr && at.token.text[0] == '.'; },
     [](const FirstCase& first) {
       return HabitWords{"the dot " + first.shown() + " after the note " + first.noteBefore() +
                             " is copied after its echo, so it lengthens the echo, not the note",
                         "set dotted lengths in the definition, such as \"8.\""};
     },
     nullptr},
    {WarningKind::tie,
     [](const TokenInBlock& at) {
       return at.noteBefore != nullptr && (at.token.text[0] == '^' || at.token.text[0] == '&');
     },
     [](const FirstCase& first) {
       return HabitWords{"the tie " + first.shown() + " after the note " + first.noteBefore() +
                             " is copied after its echo, so it ties the echo, not the note",
                         "write tied notes outside the block"};
     },
     nullptr},
    {WarningKind::octaveCommand, nullptr,
     [](const FirstCase& first) {
       return HabitWords{"the echo after " + first.shown() + " repeats " + first.noteBefore() +
                             " in the octave " + first.shown() +
                             " sets, not in the one it was played in",
                         "change octaves inside a block with \"<\" and \">\""};
     },
     nullptr},
    {WarningKind::volumeCommand,
     [](const TokenInBlock& at) {
       return !at.afterAt && isCommandWithNumber(at.token.text, 'v') &&
              !at.definition.notevol.empty() && at.token.text != at.definition.notevol &&
              at.notesAfter > 0;
     },
     [](const FirstCase& first) {
       return HabitWords{"the volume " + first.shown() +
                             " does not hold: the notes after it play at the definition's " +
                             quotedText(first.definition->notevol),
                         "set the volume in the definition, or before the block"};
     },
     nullptr},
    {WarningKind::timbreCommand,
     [](const TokenInBlock& at) {
       const PreparedDefinition& definition = at.definition;
       return !at.afterAt && isCommandWithNumber(at.token.text, '@') &&
              !definition.timbre.empty() && definition.timbre != definition.timebre2 &&
              at.token.text != definition.timbre && at.notesAfter > 0;
     },
     [](const FirstCase& first) {
       return HabitWords{"the timbre " + first.shown() +
                             " does not hold: the notes after it play at the definition's " +
                             quotedText(first.definition->timbre),
                         "set the timbre in the definition, or before the block"};
     },
     nullptr},
    {WarningKind::lengthCommand,
     [](const TokenInBlock& at) {
       return !at.afterAt && isCommandWithNumber(at.token.text, 'l') &&
              !at.definition.length.empty() && at.token.text.substr(1) != at.definition.length &&
              at.notesAfter > 0;
     },
     [](const FirstCase& first) {
       return HabitWords{
           "the default length " + first.shown() +
               " does not hold: every note takes the definition's length " +
               quotedText(first.definition->length),
           "set lengths in the definition, or write " + first.shown() + " after the block"};
     },
     nullptr},
    // A capital that begins a line the block joins is a channel name, which
    // the warning about the line end tells of.
    {WarningKind::upperCaseNote,
     [](const TokenInBlock& at) { return isUpperCaseNote(at.token.text) && !at.beginsLine; },
     [](const FirstCase& first) {
       return HabitWords{first.shown() +
                             " is not read as a note: only \"a\" to \"g\" in lower case are, so it "
                             "is copied with no echo",
                         "write notes in lower case, such as \"" +
                             std::string(1, lowerCase(first.cases.first->text[0])) + "\""};
     },
     [](const NoteToken& token) { return std::string(1, lowerCase(token.text[0])); }},
    {WarningKind::doubleAccidental,
     [](const TokenInBlock& at) {
       return at.isNote && at.token.text.size() == 2 && !at.afterToken.empty() &&
              (at.afterToken[0] == '+' || at.afterToken[0] == '-');
     },
     [](const FirstCase& first) {
       const std::string_view note = first.cases.first->text;
       const char sign = note.data()[note.size()];  // the sign after it, in the block
       return HabitWords{quotedText(std::string(note) + sign) + " is read as " + quotedText(note) +
                             ": the second \"" + std::string(1, sign) + "\" is dropped",
                         "write the note it stands for with one sign at most"};
     },
     nullptr},
    {WarningKind::commentInBlock, [](const TokenInBlock& at) { return at.token.text[0] == ';'; },
     [](const FirstCase&) {
       return HabitWords{
           "the \";\" begins no comment: the block runs on to its closing, the text "
           "after the \";\" is expanded as notes, and the \";\" comments out the "
           "rest of the expansion",
           "close the block with \"EKOF\" before the comment"};
     },
     nullptr},
}};

// The octave commands between notes of a block after which the next echo
// plays its note in another octave than the note was played in, the music
// standing in octave `opening` where the block opens. The rendering steps
// between its own levels, counted from 8, whatever "o" says, so an entry at
// level L sounds in octave L + base, where base is `opening` - 8 at first and
// N - R after "oN", R being the level the rendering stood at when it copied
// the command. Style 3 echoes the note just played, so no echo crosses a
// command.
template <typename Sequence>
void findOctaveCommands(const Sequence& sequence, int style, int64_t opening, HabitCases& cases) {
  if (style == 3) return;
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
      cases.add(*command, lastNote, false);
    }
    command = nullptr;
    lastNote = &entry;
    lastNoteOctave = base + entry.octaveLevel;
    renderedLevel = echo.octaveLevel;
    index += 2;
  }
}

constexpr size_t kOctaveCommandCheck = 2;
static_assert(kHabitChecks[kOctaveCommandCheck].kind == WarningKind::octaveCommand);

// The warning of `habit` about its cases `found` in a block.
void warnAboutCases(const HabitCheck& habit, const HabitCases& found,
                    const PreparedDefinition* definition, const std::string& name,
                    const std::function<int64_t(const NoteToken&)>& placeOf,
                    WarningList& warnings) {
  if (found.count == 0) return;
  const HabitWords words = habit.words(FirstCase{found, definition});
  WarningExtent extent{habit.mend != nullptr ? static_cast<int64_t>(found.first->text.size()) : 1,
                       {}};
  for (const NoteToken* mended : found.all) {
    const int64_t place = placeOf(*mended);
    extent.fix.push_back({place, place + 1, habit.mend(*mended)});
  }
  warnings.add(habit.kind, placeOf(*found.first),
               "in " + name + " " + words.what + moreCases(found.count) + "; " + words.advice,
               extent);
}

}  // namespace

void warnAboutOctaveCommands(const PendingOctaveCommands& block,
                             std::optional<int64_t> octaveAtOpening, WarningList& warnings) {
  const std::optional<int64_t> opening = octaveAtOpening ? octaveAtOpening : block.octaveOnLine;
  if (!opening) return;
  HabitCases found;
  findOctaveCommands(block.sequence, block.style, *opening, found);
  warnAboutCases(
      kHabitChecks[kOctaveCommandCheck], found, nullptr, block.name,
      [&](const NoteToken& token) {
        return block.opening + (token.text.data() - block.blockStart);
      },
      warnings);
}

void warnAboutHabits(const BlockInSong& song, const std::string& name,
                     const std::function<int64_t(size_t)>& placeOf, WarningList& warnings,
                     std::vector<PendingOctaveCommands>* pending) {
  const TokenList& tokens = song.tokenized.tokens;
  const PreparedDefinition& definition = *song.header.definition;
  const std::string_view block = song.block;
  const auto positionOf = [&](const NoteToken& token) {
    return static_cast<size_t>(token.text.data() - block.data());
  };
  // Each case of a habit with a fix is mended, where the composer wrote the
  // whole block.
  const bool fixable = song.recorded.standsInFile();
  // Notes after each token, for commands that matter only before a note.
  int notesAfter = 0;
  for (const NoteToken& token : tokens) notesAfter += isNoteName(token.text) ? 1 : 0;
  std::array<HabitCases, kHabitChecks.size()> cases;
  bool octaveCommand = false;
  for (size_t index = 0; index < tokens.size(); ++index) {
    const NoteToken& token = tokens[index];
    const bool isNote = isNoteName(token.text);
    notesAfter -= isNote ? 1 : 0;
    octaveCommand = octaveCommand || isCommandWithNumber(token.text, 'o');
    const size_t start = positionOf(token);
    const size_t gapStart = index > 0 ? positionOf(tokens[index - 1]) + tokens[index - 1].text.size()
                                      : static_cast<size_t>(song.header.headerEnd);
    const NoteToken* before =
        index > 0 && isNoteName(tokens[index - 1].text) ? &tokens[index - 1] : nullptr;
    const TokenInBlock at{
        token,
        isNote ? nullptr : before,
        isNote,
        block.substr(start + token.text.size()),
        block.substr(gapStart, start - gapStart).find('\n') != std::string_view::npos,
        start > 0 && block[start - 1] == '@',
        notesAfter,
        definition};
    for (size_t check = 0; check < kHabitChecks.size(); ++check) {
      const HabitCheck& habit = kHabitChecks[check];
      if (habit.shows == nullptr || !habit.shows(at)) continue;
      cases[check].add(token, at.isNote ? &token : at.noteBefore, fixable && habit.mend != nullptr);
    }
  }
  const auto place = [&](const NoteToken& token) { return placeOf(positionOf(token)); };
  for (size_t check = 0; check < kHabitChecks.size(); ++check) {
    if (check == kOctaveCommandCheck && octaveCommand) {
      if (pending != nullptr && fixable) {
        pending->push_back(PendingOctaveCommands{
            name, std::vector<NoteToken>(song.sequence.begin(), song.sequence.end()), block.data(),
            song.recorded.record.opening, definition.style(), song.recorded.record.octaveOnLine});
      } else if (const std::optional<int64_t> opening = song.recorded.record.octaveOnLine) {
        findOctaveCommands(song.sequence, definition.style(), *opening, cases[check]);
      }
    }
    warnAboutCases(kHabitChecks[check], cases[check], &definition, name, place, warnings);
  }
}

}  // namespace quilvane

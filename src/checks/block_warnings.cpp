#include "checks/block_warnings.h"

#include <algorithm>
#include <string>
#include <vector>

#include "checks/block_habit_warnings.h"
#include "expansion/block_syntax.h"
#include "expansion/echo_renderer.h"
#include "expansion/note_token.h"
#include "expansion/prepared_definition.h"

namespace quilvane {

namespace {

bool isDigit(char byte) { return byte >= '0' && byte <= '9'; }
char lowerCase(char byte) { return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte; }

// "EK" and the digits after it, to name a block in a message.
std::string blockName(std::string_view block) {
  size_t end = 2;
  while (end < block.size() && end < 14 && isDigit(block[end])) ++end;
  return std::string(block.substr(0, end));
}


// " (and 2 more in this block)" for the cases after the first.
std::string moreCases(int count) {
  if (count <= 1) return "";
  return " (and " + std::to_string(count - 1) + " more in this block)";
}

// True when the bytes after a closing "EK" look like a mistyped "OF":
// "EK0F", "EKoF", "EKO ", "EK OF", "EKOf".
bool nearMissOfClosing(std::string_view afterEK) {
  const char first = afterEK.empty() ? '\0' : afterEK[0];
  const char second = afterEK.size() > 1 ? afterEK[1] : '\0';
  if (first == 'O' || first == 'o' || first == '0') return true;
  if (first == ' ' && afterEK.size() > 2 && (second == 'O' || second == 'o' || second == '0') &&
      lowerCase(afterEK[2]) == 'f') {
    return true;
  }
  return lowerCase(second) == 'f' && !(first >= '1' && first <= '9');
}

void warnAboutClosing(const BlockInSong& song, const std::string& name, const RecordedBlock& places,
                      WarningList& warnings) {
  const size_t blockEnd = static_cast<size_t>(song.tokenized.blockEnd);
  const std::string_view closing = song.block.substr(blockEnd, static_cast<size_t>(kClosingLength));
  if (closing == "EKOF") return;
  const std::string advice = nearMissOfClosing(song.block.substr(blockEnd + 2, 3))
                                 ? "; did you mean \"EKOF\"?"
                                 : "; close the block with \"EKOF\"";
  warnings.add(WarningKind::closedEarly, places.placeOf(blockEnd),
               name + " is closed by " + quotedText(closing) +
                   " rather than \"EKOF\": those bytes are removed with the block, and what "
                   "follows them stays unexpanded" +
                   advice,
               WarningExtent{places.standsInFile() ? static_cast<int64_t>(closing.size()) : 1, {}});
}

void warnAboutDefinition(const BlockInSong& song, const std::string& name, const RecordedBlock& places,
                         WarningList& warnings) {
  const int32_t number = song.header.definitionNumber;
  if (number >= DefinitionTable::kSlotCount || number < 0) {
    warnings.add(WarningKind::undefinedDefinition, places.record.opening,
                 name + " names definition " + std::to_string(number) +
                     ", outside 0 to 127; it is expanded with empty fields; use a number from 1 "
                     "to 127 and define it");
  } else if (!song.table.isDefined(number)) {
    const std::string numberText = std::to_string(number);
    warnings.add(WarningKind::undefinedDefinition, places.record.opening,
                 name + " uses definition " + numberText +
                     ", which no \"@EK\" defines; it is expanded with empty fields; define it on a "
                     "line of its own, such as \"@EK" + numberText + " = { 8 16 v12 v6 }\"");
  }
}

// The number text runs from the digit to the header's space; what follows its
// digits is dropped with the header.
void warnAboutNumberText(const BlockInSong& song, const std::string& name, const RecordedBlock& places,
                         WarningList& warnings) {
  const size_t headerEnd = static_cast<size_t>(song.header.headerEnd);
  size_t digitsEnd = 2;
  while (digitsEnd < headerEnd && isDigit(song.block[digitsEnd])) ++digitsEnd;
  if (digitsEnd == headerEnd) return;
  // No fix: the space makes the text after the number notes of the block,
  // which other warnings then judge for the first time.
  const WarningExtent extent{
      places.standsInFile() ? static_cast<int64_t>(headerEnd - digitsEnd) : 1, {}};
  warnings.add(WarningKind::numberRunsOn, places.placeOf(digitsEnd),
               "the number of " + name + " runs on into " +
                   quotedText(song.block.substr(digitsEnd, headerEnd - digitsEnd)) +
                   ", which is dropped with the header; put a space after the number",
               extent);
}

// Lengths and "#" written straight after a note become tokens of their own.
void warnAboutTokensAfterNotes(const BlockInSong& song, const std::string& name,
                               const RecordedBlock& places, WarningList& warnings) {
  const TokenList& tokens = song.tokenized.tokens;
  const NoteToken* firstLength = nullptr;
  const NoteToken* noteBeforeLength = nullptr;
  const NoteToken* firstSharp = nullptr;
  const NoteToken* noteBeforeSharp = nullptr;
  int lengths = 0;
  int sharps = 0;
  std::vector<const NoteToken*> allSharps;
  for (size_t index = 1; index < tokens.size(); ++index) {
    const NoteToken& note = tokens[index - 1];
    const NoteToken& token = tokens[index];
    if (note.text.data() + note.text.size() != token.text.data() || !isNoteName(note.text)) continue;
    if (isDigit(token.text[0])) {
      if (lengths++ == 0) {
        firstLength = &token;
        noteBeforeLength = &note;
      }
    } else if (token.text[0] == '#') {
      allSharps.push_back(&token);
      if (sharps++ == 0) {
        firstSharp = &token;
        noteBeforeSharp = &note;
      }
    }
  }
  const auto positionOf = [&](const NoteToken& token) {
    return static_cast<size_t>(token.text.data() - song.block.data());
  };
  if (firstLength != nullptr) {
    warnings.add(WarningKind::lengthAfterNote, places.placeOf(positionOf(*firstLength)),
                 "in " + name + " the length " + quotedText(firstLength->text) + " after the note " +
                     quotedText(noteBeforeLength->text) +
                     " is copied as a token of its own, and the note takes the definition's "
                     "length" + moreCases(lengths) +
                     "; set lengths in the definition, not after the notes");
  }
  if (firstSharp != nullptr) {
    // Every "#" of the block becomes "+", so that none is left to warn about.
    WarningExtent extent;
    if (places.standsInFile()) {
      for (const NoteToken* sharp : allSharps) {
        const int64_t place = places.placeOf(positionOf(*sharp));
        extent.fix.push_back({place, place + 1, "+"});
      }
    }
    warnings.add(WarningKind::sharp, places.placeOf(positionOf(*firstSharp)),
                 "in " + name + " the \"#\" after the note " + quotedText(noteBeforeSharp->text) +
                     " is copied as a token of its own, and the note stays " +
                     quotedText(noteBeforeSharp->text) + moreCases(sharps) +
                     "; write sharps as \"" + std::string(noteBeforeSharp->text.substr(0, 1)) +
                     "+\"",
                 extent);
  }
}

// "ekof" in another case, or "ek of", among the notes is read as notes.
void warnAboutMisspelledClosing(const BlockInSong& song, const std::string& name,
                                const RecordedBlock& places, WarningList& warnings) {
  const std::string_view notes = song.block.substr(
      0, static_cast<size_t>(song.tokenized.blockEnd));
  for (size_t at = static_cast<size_t>(song.header.headerEnd); at + 3 < notes.size(); ++at) {
    if (lowerCase(notes[at]) != 'e' || lowerCase(notes[at + 1]) != 'k') continue;
    size_t next = at + 2;
    if (notes[next] == ' ') ++next;
    if (next + 1 < notes.size() && lowerCase(notes[next]) == 'o' && lowerCase(notes[next + 1]) == 'f') {
      const auto length = static_cast<int64_t>(next + 2 - at);
      // No fix: closing the block there turns the notes after it into
      // music after a block, which other warnings then judge for the first
      // time.
      const WarningExtent extent{places.standsInFile() ? length : 1, {}};
      warnings.add(WarningKind::misspelledClosing, places.placeOf(at),
                   name + " holds " + quotedText(notes.substr(at, next + 2 - at)) +
                       ", which is read as notes, not as the closing; write \"EKOF\" in capitals "
                       "and without a space",
                   extent);
      return;
    }
  }
}

// Line ends between tokens are dropped; a carriage return is copied as a token.
void warnAboutLineEnds(const BlockInSong& song, const std::string& name, const RecordedBlock& places,
                       WarningList& warnings) {
  const std::string_view block = song.block;
  const size_t blockEnd = static_cast<size_t>(song.tokenized.blockEnd);
  size_t gapStart = static_cast<size_t>(song.header.headerEnd);
  bool droppedWarned = false;
  bool returnWarned = false;
  const auto warnAboutGap = [&](size_t gapEnd) {
    if (droppedWarned) return;
    const size_t lineEnd = block.substr(0, gapEnd).find('\n', gapStart);
    if (lineEnd == std::string_view::npos) return;
    droppedWarned = true;
    size_t next = lineEnd + 1;
    while (next < blockEnd && (block[next] == ' ' || block[next] == '\t')) ++next;
    const bool channel = next < blockEnd && block[next] >= 'A' && block[next] <= 'Z';
    const std::string joined =
        channel ? "the next line is joined to this one, and its channel name \"" +
                      std::string(1, block[next]) + "\" now stands in the middle of a line"
                : "the next line is joined to this one";
    warnings.add(WarningKind::lineEnd, places.placeOf(lineEnd),
                 name + " runs over a line end, which is dropped: " + joined +
                     "; end the block with \"EKOF\" before the line end");
  };
  for (const NoteToken& token : song.tokenized.tokens) {
    const size_t tokenStart = static_cast<size_t>(token.text.data() - block.data());
    warnAboutGap(tokenStart);
    const size_t carriageReturn = token.text.find('\r');
    if (!returnWarned && carriageReturn != std::string_view::npos) {
      returnWarned = true;
      warnings.add(WarningKind::lineEnd, places.placeOf(tokenStart + carriageReturn),
                   name + " runs over a CR LF line end, whose carriage return is copied as a token "
                          "between spaces; end the block with \"EKOF\" before the line end");
    }
    gapStart = tokenStart + token.text.size();
  }
  warnAboutGap(blockEnd);
}

// A length, dots or a tie written straight after "EKOF" join the end of the
// expansion, which in styles 1 and 2 is the last echo note with its length
// ("d16" and "^8" make "d16^8", "4" makes "d164"). In style 3 the echo is
// followed by a step, and after a step the dialects differ; after a block
// that ends with anything but a note, the expansion ends with that token.
void warnAboutTextAfterClosing(const BlockInSong& song, const std::string& name,
                               const RecordedBlock& places, WarningList& warnings) {
  const TokenList& tokens = song.tokenized.tokens;
  if (!places.standsInFile() || tokens.size() == 0 || !isNoteName(tokens[tokens.size() - 1].text) ||
      song.header.definition->style() == 3) {
    return;
  }
  const size_t closing = static_cast<size_t>(song.tokenized.blockEnd);
  if (song.block.substr(closing, static_cast<size_t>(kClosingLength)) != "EKOF") return;
  const std::string_view after = song.block.substr(closing + static_cast<size_t>(kClosingLength));
  if (after.empty()) return;
  const char first = after[0];
  size_t length = 1;
  const auto lengthGoesOn = [&] {
    while (length < after.size() && (isDigit(after[length]) || after[length] == '.')) ++length;
  };
  std::string what, effect, advice;
  if (isDigit(first)) {
    lengthGoesOn();
    what = "length";
    effect = "joins the length of that echo";
    advice = "delete it, or write the note it belongs to before it";
  } else if (first == '.') {
    lengthGoesOn();
    what = "dot";
    effect = "lengthens that echo";
    advice = "delete it, or set dotted lengths in the definition, such as \"8.\"";
  } else if (first == '^' || first == '&') {
    if (first == '^') lengthGoesOn();
    what = "tie";
    effect = "ties that echo";
    advice = "write tied notes outside the block";
  } else {
    return;
  }
  const EchoSequence& sequence = song.sequence;
  const std::string echo = quotedText(sequence[sequence.size() - 1].text);
  warnings.add(WarningKind::lengthAfterClosing, places.placeOf(closing + kClosingLength),
               "the " + what + " " + quotedText(after.substr(0, length)) +
                   " right after \"EKOF\" follows the expansion of " + name +
                   ", whose last note is the echo " + echo + ", so it " + effect +
                   ", not a note of yours; " + advice,
               WarningExtent{static_cast<int64_t>(length), {}});
}

void warnAboutOpeningInDirective(const BlockInSong& song, const std::string& name,
                                 const RecordedBlock& places, WarningList& warnings) {
  const std::string opening = blockName(song.block);
  const size_t blockEnd = static_cast<size_t>(song.tokenized.blockEnd);
  const std::string_view closing = song.block.substr(blockEnd, static_cast<size_t>(kClosingLength));
  // Closed by another block's opening, it takes that opening away, and the
  // block the composer meant stays as written.
  const std::string unexpanded = closing == "EKOF" ? ""
                                                   : ", and the block that " + quotedText(closing) +
                                                         " opened stays unexpanded";
  warnings.add(WarningKind::openingInDirective, places.record.opening,
               quotedText(opening) + " inside a \"#\" directive opens " + name +
                   " all the same: it runs on up to " + quotedText(closing) + " at " +
                   warnings.placeText(places.placeOf(blockEnd)) + " and is expanded in its place" +
                   unexpanded + "; keep \"EK\" and a digit out of directives, such as \"EK " +
                   opening.substr(2) + "\"",
               WarningExtent{static_cast<int64_t>(opening.size()), {}});
}

}  // namespace

void warnAboutBlock(const RecordedBlock& recorded, const DefinitionTable& table,
                    WarningList& warnings, std::vector<PendingOctaveCommands>* pending) {
  // The habits read the echo sequence's entries; the rendering made them as
  // it went.
  const EchoSequence sequence = buildEchoSequence(recorded.tokenized.tokens);
  const BlockInSong song{recorded, recorded.bytes, recorded.header, recorded.tokenized, sequence, table};
  const std::string name = "echo block " + blockName(song.block);
  const RecordedBlock& places = recorded;
  // An opening in a title or other directive is no block the composer
  // meant: its "notes" are whatever lies up to the next "EK", mostly the
  // lines after the directive (a definition, the real block's line), whose
  // commands warnings about notes would point at. It is told once, where
  // the slip is, with what it does to the block it runs into.
  if (places.standsInFile() && warnings.isInDirective(places.record.opening)) {
    warnAboutOpeningInDirective(song, name, places, warnings);
    return;
  }
  const bool inComment = warnings.isInComment(places.record.opening);
  if (inComment) {
    warnings.add(WarningKind::inComment, places.record.opening,
                 name + " opens after a \";\" on its line and is expanded all the same; write "
                        "\"EK\" and a digit in a comment only where a block begins");
  }
  warnAboutNumberText(song, name, places, warnings);
  warnAboutTokensAfterNotes(song, name, places, warnings);
  // A block opened in a comment holds words, not notes: how its notes are
  // written is no habit of the composer's.
  if (!inComment) {
    warnAboutHabits(
        song, name, [&](size_t position) { return places.placeOf(position); }, warnings, pending);
  }
  warnAboutMisspelledClosing(song, name, places, warnings);
  warnAboutLineEnds(song, name, places, warnings);
  warnAboutClosing(song, name, places, warnings);
  warnAboutTextAfterClosing(song, name, places, warnings);
  warnAboutDefinition(song, name, places, warnings);
}

void warnAboutUnfinishedBlock(const UnfinishedBlock& block, WarningList& warnings) {
  const std::string name = "echo block " + blockName(block.head);
  if (!block.spaceAfterNumber) {
    warnings.add(WarningKind::unfinishedBlock, block.opening,
                 name + " has no space after its number before the end of the song; "
                        "it is left as written, and no later block is expanded");
  } else {
    warnings.add(WarningKind::unfinishedBlock, block.opening,
                 name + " is never closed: no \"EKOF\" follows it; it is left as written");
  }
}

void warnAboutWrittenText(const RecordedBlock& recorded, WarningList& warnings) {
  using WrittenKeyword = BlockRecord::WrittenKeyword;
  const BlockRecord& record = recorded.record;
  if (record.writtenOpeningDigit == '\0' && record.writtenDefinitionKeyword == WrittenKeyword::none) {
    return;
  }
  const std::string name = blockName(recorded.bytes);
  const auto warnAboutDefinitionKeyword = [&] {
    warnings.add(WarningKind::writtenDefinition, record.opening,
                 "the expansion of echo block " + name +
                     " writes \"@EK\", which a second run would read as a definition; keep "
                     "\"@EK\" out of the definition's fields");
  };
  // Told in the order of the text: an "@EK" that begins before the
  // rendering comes before any opening in it.
  if (record.writtenDefinitionKeyword == WrittenKeyword::beginsBefore) warnAboutDefinitionKeyword();
  if (record.writtenOpeningDigit != '\0') {
    warnings.add(WarningKind::writtenOpening, record.opening,
                 "the expansion of echo block " + name + " writes \"EK" +
                     std::string(1, record.writtenOpeningDigit) +
                     "\", which is left as it stands: an expansion is never expanded again");
  }
  if (record.writtenDefinitionKeyword == WrittenKeyword::beginsInside) warnAboutDefinitionKeyword();
}

void warnAboutZeroOpenings(std::string_view fileText, FileRange passed, WarningList& warnings) {
  const std::string_view fileBytes =
      fileText.substr(static_cast<size_t>(passed.start), static_cast<size_t>(passed.length));
  for (size_t at = fileBytes.find("EK0"); at != std::string_view::npos;
       at = fileBytes.find("EK0", at + 3)) {
    warnings.add(WarningKind::zeroBlock, passed.start + static_cast<int64_t>(at),
                 "\"EK0\" opens no echo block (block numbers start at 1); it is left as written",
                 WarningExtent{3, {}});
  }
}

}  // namespace quilvane

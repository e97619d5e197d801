/*
 * Checks echo blocks and adds to a WarningList a message for what the composer may not expect,
 * leaving the song's text as it is. Before a block is expanded, warnAboutBlock builds the block's
 * printed name and a converter from block positions to file offsets, then hands both to a row of
 * independent checks over the header, the tokens and the closing. A block that cannot be completed
 * takes a separate path, which works from the raw text alone. Once an expansion has been put into
 * the text, warnAboutWrittenText looks at the new bytes and their neighbours for text that now
 * reads as an opening or a definition.
 */
#include "expansion/block_warnings.h"

#include <algorithm>
#include <string>

#include "expansion/block_habit_warnings.h"
#include "expansion/block_syntax.h"
#include "expansion/echo_renderer.h"
#include "expansion/note_token.h"
#include "expansion/prepared_definition.h"

namespace quilvane {

namespace {

// Plain range tests give the same answer in every locale, and bytes above 127 fail them whether
// char is signed or not.
bool isDigit(char byte) { return byte >= '0' && byte <= '9'; }
char lowerCase(char byte) { return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte; }

// "EK" and the digits after it, to name a block in a message.
std::string blockName(std::string_view block) {
  // Starts behind the two letters and stops at byte 14, so a name shows at most twelve digits
  // however long the number runs. A block shorter than two bytes is returned whole.
  size_t end = 2;
  while (end < block.size() && end < 14 && isDigit(block[end])) ++end;
  return std::string(block.substr(0, end));
}


// " (and 2 more in this block)" for the cases after the first.
std::string moreCases(int count) {
  // The case the message itself describes is not counted again: a count of 3 gives "2 more", a
  // count of 1 gives nothing.
  if (count <= 1) return "";
  return " (and " + std::to_string(count - 1) + " more in this block)";
}

// Where the composer wrote the block's byte `position`: its file offset, or
// the block's own where an expansion wrote the byte.
class BlockPlaces {
 public:
  // The text is held by reference, so it must outlive this object and stay unchanged while
  // positions are looked up.
  BlockPlaces(const SourceBuffer& text, int64_t start)
      : text_(text), start_(start), opening_(text.fileOffset(start)) {}
  int64_t opening() const { return opening_; }
  int64_t at(size_t position) const {
    const int64_t offset = text_.fileOffset(start_ + static_cast<int64_t>(position));
    // A negative offset marks a byte without a place in the file, so the warning falls back to the
    // block's opening.
    return offset < 0 ? opening_ : offset;
  }

 private:
  const SourceBuffer& text_;
  int64_t start_;
  int64_t opening_;
};

// True when the bytes after a closing "EK" look like a mistyped "OF":
// "EK0F", "EKoF", "EKO ", "EK OF", "EKOf".
bool nearMissOfClosing(std::string_view afterEK) {
  // Missing bytes are read as '\0', which matches none of the tests below, so a closing at the
  // very end of the text needs no special case.
  const char first = afterEK.empty() ? '\0' : afterEK[0];
  const char second = afterEK.size() > 1 ? afterEK[1] : '\0';
  if (first == 'O' || first == 'o' || first == '0') return true;
  // The third byte is needed here because the space shifts "OF" by one: for "EK OF" the bytes are
  // ' ', 'O' and 'F'.
  if (first == ' ' && afterEK.size() > 2 && (second == 'O' || second == 'o' || second == '0') &&
      lowerCase(afterEK[2]) == 'f') {
    return true;
  }
  // Any other wrong byte before an "F" still counts as a slip, as in "EKPF". A digit from 1 to 9
  // does not, since "EK" and a digit reads as the start of another block; '0' was already accepted
  // above as a mistyped "O".
  return lowerCase(second) == 'f' && !(first >= '1' && first <= '9');
}

// Expects at least the two bytes "EK" at blockEnd: the second substr starts behind them and would
// throw if the block ended sooner. It takes three bytes, one more than "OF", so that the form with
// a space can be recognised.
void warnAboutClosing(const BlockInSong& song, const std::string& name, const BlockPlaces& places,
                      WarningList& warnings) {
  const size_t blockEnd = static_cast<size_t>(song.tokenized.blockEnd);
  const std::string_view closing = song.block.substr(blockEnd, static_cast<size_t>(kClosingLength));
  if (closing == "EKOF") return;
  const std::string advice = nearMissOfClosing(song.block.substr(blockEnd + 2, 3))
                                 ? "; did you mean \"EKOF\"?"
                                 : "; close the block with \"EKOF\"";
  warnings.add(WarningKind::closedEarly, places.at(blockEnd),
               name + " is closed by " + quotedText(closing) +
                   " rather than \"EKOF\": those bytes are removed with the block, and what "
                   "follows them stays unexpanded" + advice);
}

void warnAboutDefinition(const BlockInSong& song, const std::string& name, const BlockPlaces& places,
                         WarningList& warnings) {
  const int32_t number = song.header.definitionNumber;
  // The range is tested first, so that isDefined is asked only about numbers that have a slot in
  // the table.
  if (number >= DefinitionTable::kSlotCount || number < 0) {
    warnings.add(WarningKind::undefinedDefinition, places.opening(),
                 name + " names definition " + std::to_string(number) +
                     ", outside 0 to 127; it is expanded with empty fields; use a number from 1 "
                     "to 127 and define it");
  } else if (!song.table.isDefined(number)) {
    const std::string numberText = std::to_string(number);
    warnings.add(WarningKind::undefinedDefinition, places.opening(),
                 name + " uses definition " + numberText +
                     ", which no \"@EK\" defines; it is expanded with empty fields; define it on a "
                     "line of its own, such as \"@EK" + numberText + " = { 8 16 v12 v6 }\"");
  }
}

// The number text runs from the digit to the header's space; what follows its
// digits is dropped with the header.
void warnAboutNumberText(const BlockInSong& song, const std::string& name, const BlockPlaces& places,
                         WarningList& warnings) {
  // This is the position of the space, not the one after it. In "EK12x c" the digits end at 4 and
  // the header at 5, so "x" is reported; in "EK12 c" both are 4 and nothing is.
  const size_t headerEnd = static_cast<size_t>(song.header.headerEnd);
  size_t digitsEnd = 2;
  while (digitsEnd < headerEnd && isDigit(song.block[digitsEnd])) ++digitsEnd;
  if (digitsEnd == headerEnd) return;
  warnings.add(WarningKind::numberRunsOn, places.at(digitsEnd),
               "the number of " + name + " runs on into " +
                   quotedText(song.block.substr(digitsEnd, headerEnd - digitsEnd)) +
                   ", which is dropped with the header; put a space after the number");
}

// Lengths and "#" written straight after a note become tokens of their own.
void warnAboutTokensAfterNotes(const BlockInSong& song, const std::string& name,
                               const BlockPlaces& places, WarningList& warnings) {
  // The pointers below point into this list and stay valid because nothing changes it during the
  // check.
  const TokenList& tokens = song.tokenized.tokens;
  const NoteToken* firstLength = nullptr;
  const NoteToken* noteBeforeLength = nullptr;
  const NoteToken* firstSharp = nullptr;
  const NoteToken* noteBeforeSharp = nullptr;
  int lengths = 0;
  int sharps = 0;
  for (size_t index = 1; index < tokens.size(); ++index) {
    const NoteToken& note = tokens[index - 1];
    const NoteToken& token = tokens[index];
    // Tokens are views into the block, so two of them touch when one ends at the address where the
    // next starts. In "c4" the "4" touches the note and is reported; in "c 4" the space keeps them
    // apart.
    if (note.text.data() + note.text.size() != token.text.data() || !isNoteName(note.text)) continue;
    if (isDigit(token.text[0])) {
      // Keeps the first case for the message and its place, and goes on counting: "c4 d8" reports
      // "4" and adds that there is 1 more.
      if (lengths++ == 0) {
        firstLength = &token;
        noteBeforeLength = &note;
      }
    } else if (token.text[0] == '#') {
      if (sharps++ == 0) {
        firstSharp = &token;
        noteBeforeSharp = &note;
      }
    }
  }
  // Subtracting the addresses gives a position in the block only because the token's text lies in
  // the same memory as song.block.
  const auto positionOf = [&](const NoteToken& token) {
    return static_cast<size_t>(token.text.data() - song.block.data());
  };
  if (firstLength != nullptr) {
    warnings.add(WarningKind::lengthAfterNote, places.at(positionOf(*firstLength)),
                 "in " + name + " the length " + quotedText(firstLength->text) + " after the note " +
                     quotedText(noteBeforeLength->text) +
                     " is copied as a token of its own, and the note takes the definition's "
                     "length" + moreCases(lengths) +
                     "; set lengths in the definition, not after the notes");
  }
  if (firstSharp != nullptr) {
    warnings.add(WarningKind::sharp, places.at(positionOf(*firstSharp)),
                 "in " + name + " the \"#\" after the note " + quotedText(noteBeforeSharp->text) +
                     " is copied as a token of its own, and the note stays " +
                     quotedText(noteBeforeSharp->text) + moreCases(sharps) + "; write sharps as \"" +
                     std::string(noteBeforeSharp->text.substr(0, 1)) + "+\"");
  }
}

// "ekof" in another case, or "ek of", among the notes is read as notes.
void warnAboutMisspelledClosing(const BlockInSong& song, const std::string& name,
                                const BlockPlaces& places, WarningList& warnings) {
  // The notes are cut off at blockEnd so that the block's real closing is not searched.
  const std::string_view notes = song.block.substr(
      0, static_cast<size_t>(song.tokenized.blockEnd));
  // The bound keeps four bytes readable from `at`, enough for "ekof". The form with a space needs
  // a fifth, which the test of next + 1 covers. In "EK1 c ek of EKOF" the match starts at 6,
  // `next` moves to 9, and the quoted text is 9 + 2 - 6 = 5 bytes long.
  for (size_t at = static_cast<size_t>(song.header.headerEnd); at + 3 < notes.size(); ++at) {
    if (lowerCase(notes[at]) != 'e' || lowerCase(notes[at + 1]) != 'k') continue;
    size_t next = at + 2;
    if (notes[next] == ' ') ++next;
    if (next + 1 < notes.size() && lowerCase(notes[next]) == 'o' && lowerCase(notes[next + 1]) == 'f') {
      warnings.add(WarningKind::misspelledClosing, places.at(at),
                   name + " holds " + quotedText(notes.substr(at, next + 2 - at)) +
                       ", which is read as notes, not as the closing; write \"EKOF\" in capitals "
                       "and without a space");
      // One warning per block is enough, so later matches are not looked for.
      return;
    }
  }
}

// Line ends between tokens are dropped; a carriage return is copied as a token.
void warnAboutLineEnds(const BlockInSong& song, const std::string& name, const BlockPlaces& places,
                       WarningList& warnings) {
  const std::string_view block = song.block;
  const size_t blockEnd = static_cast<size_t>(song.tokenized.blockEnd);
  // Start of the stretch not covered by a token; it moves behind each token in turn, which relies
  // on the tokens standing in the order of the text.
  size_t gapStart = static_cast<size_t>(song.header.headerEnd);
  bool droppedWarned = false;
  bool returnWarned = false;
  // Looks for a dropped line end between gapStart and gapEnd and reports the first one in the
  // block. For "EK1 c" followed by a line "A d", the line end is at 5 and the next byte that is
  // not a blank is "A" at 6, so the message names channel "A".
  const auto warnAboutGap = [&](size_t gapEnd) {
    if (droppedWarned) return;
    // The view is cut only at its end, so the position found still counts from the start of the
    // block.
    const size_t lineEnd = block.substr(0, gapEnd).find('\n', gapStart);
    if (lineEnd == std::string_view::npos) return;
    droppedWarned = true;
    // Blanks before the channel name are skipped, but never past blockEnd, so the "E" of the
    // closing is not taken for a channel.
    size_t next = lineEnd + 1;
    while (next < blockEnd && (block[next] == ' ' || block[next] == '\t')) ++next;
    const bool channel = next < blockEnd && block[next] >= 'A' && block[next] <= 'Z';
    const std::string joined =
        channel ? "the next line is joined to this one, and its channel name \"" +
                      std::string(1, block[next]) + "\" now stands in the middle of a line"
                : "the next line is joined to this one";
    warnings.add(WarningKind::lineEnd, places.at(lineEnd),
                 name + " runs over a line end, which is dropped: " + joined +
                     "; end the block with \"EKOF\" before the line end");
  };
  for (const NoteToken& token : song.tokenized.tokens) {
    const size_t tokenStart = static_cast<size_t>(token.text.data() - block.data());
    warnAboutGap(tokenStart);
    // The carriage return may stand anywhere in a token, so the whole token is searched. Its
    // warning has its own flag: a CR LF line end can give both this one and the one for the
    // dropped line feed.
    const size_t carriageReturn = token.text.find('\r');
    if (!returnWarned && carriageReturn != std::string_view::npos) {
      returnWarned = true;
      warnings.add(WarningKind::lineEnd, places.at(tokenStart + carriageReturn),
                   name + " runs over a CR LF line end, whose carriage return is copied as a token "
                          "between spaces; end the block with \"EKOF\" before the line end");
    }
    gapStart = tokenStart + token.text.size();
  }
  // The loop checks the gap before each token; this covers the one between the last token and the
  // closing, or the whole body when there are no tokens.
  warnAboutGap(blockEnd);
}

}  // namespace

void warnAboutBlock(const BlockInSong& song, WarningList& warnings) {
  const std::string name = "echo block " + blockName(song.block);
  const BlockPlaces places(song.text, song.start);
  // Asked once and kept, because the answer both gives a warning of its own and decides below
  // whether habits are checked.
  const bool inComment = warnings.isInComment(places.opening());
  if (inComment) {
    warnings.add(WarningKind::inComment, places.opening(),
                 name + " opens after a \";\" on its line and is expanded all the same; write "
                        "\"EK\" and a digit in a comment only where a block begins");
  }
  warnAboutNumberText(song, name, places, warnings);
  warnAboutTokensAfterNotes(song, name, places, warnings);
  // A block opened in a comment holds words, not notes: how its notes are
  // written is no habit of the composer's.
  if (!inComment) {
    // The lambda lets the habit checks turn block positions into file offsets without knowing
    // BlockPlaces.
    warnAboutHabits(song, name, [&](size_t position) { return places.at(position); }, warnings);
  }
  warnAboutMisspelledClosing(song, name, places, warnings);
  warnAboutLineEnds(song, name, places, warnings);
  warnAboutClosing(song, name, places, warnings);
  warnAboutDefinition(song, name, places, warnings);
}

// Works without a header or tokens, as there may be none for such a block, and takes everything
// from the opening to the end of the song as its text.
void warnAboutUnfinishedBlock(const SourceBuffer& text, int64_t start, WarningList& warnings) {
  std::string block;
  text.copyText(start, text.textLength() - start, block);
  const std::string name = "echo block " + blockName(block);
  const int64_t opening = text.fileOffset(start);
  // The search starts at 3 because "EK" and the first digit fill positions 0 to 2. Finding a space
  // means the header was complete and the closing is what the block lacks.
  if (block.find(' ', 3) == std::string::npos) {
    warnings.add(WarningKind::unfinishedBlock, opening,
                 name + " has no space after its number before the end of the song; "
                        "it is left as written, and no later block is expanded");
  } else {
    warnings.add(WarningKind::unfinishedBlock, opening,
                 name + " is never closed: no \"EKOF\" follows it; it is left as written");
  }
}

// Reports at `opening`, since the written bytes have no place of their own in the composer's file.
// Each of the two kinds is warned about once per expansion.
void warnAboutWrittenText(const SourceBuffer& text, int64_t start, int64_t opening,
                          std::string_view written, std::string_view block, WarningList& warnings) {
  const int64_t length = text.textLength();
  const int64_t end = start + static_cast<int64_t>(written.size());
  const std::string name = blockName(block);
  // The byte at `position`, from the written bytes where it is one of them.
  const auto byteAt = [&](int64_t position) {
    return position >= start && position < end ? written[static_cast<size_t>(position - start)]
                                               : text.byteAt(position);
  };
  bool openingWarned = false;
  bool definitionWarned = false;
  // An opening whose "E" is written, or an "@EK" with any byte written; both
  // may end up to two bytes after the written bytes.
  const auto check = [&](int64_t position) {
    // All three bytes must lie in the text; this also lets the calls below pass positions before
    // its start.
    if (position < 0 || position + 2 >= length) return;
    const char first = byteAt(position);
    const char second = byteAt(position + 1);
    const char third = byteAt(position + 2);
    // An "E" that stood before the written bytes is not reported as a written opening, hence the
    // test against `start`.
    if (!openingWarned && position >= start && isBlockOpening(first, second, third)) {
      openingWarned = true;
      warnings.add(WarningKind::writtenOpening, opening,
                   "the expansion of echo block " + name + " writes \"EK" + std::string(1, third) +
                       "\", which is left as it stands: an expansion is never expanded again");
    }
    if (!definitionWarned && first == '@' && second == 'E' && third == 'K') {
      definitionWarned = true;
      warnings.add(WarningKind::writtenDefinition, opening,
                   "the expansion of echo block " + name +
                       " writes \"@EK\", which a second run would read as a definition; keep "
                       "\"@EK\" out of the definition's fields");
    }
  };
  // An "@EK" can begin in the old text and be completed by the new: with "@E" before `start` and a
  // written "K", only the check two bytes back sees it.
  check(start - 2);
  check(start - 1);
  // An "E" as the last written byte is checked too, because byteAt goes on into the text behind
  // it, where "K" and a digit may follow.
  for (size_t at = written.find('E'); at != std::string_view::npos && !openingWarned;
       at = written.find('E', at + 1)) {
    check(start + static_cast<int64_t>(at));
  }
  for (size_t at = written.find('@'); at != std::string_view::npos && !definitionWarned;
       at = written.find('@', at + 1)) {
    // Skips an "@" whose next byte is written and is not "E". When "@" is the last written byte,
    // the next one lies in the text behind, so the full check decides.
    if (at + 1 < written.size() && written[at + 1] != 'E') continue;
    check(start + static_cast<int64_t>(at));
  }
}

}  // namespace quilvane

/*
 * Checks the warnings that expandSong collects about a song, kind by kind, down to their exact
 * wording and place. Tables of small songs go through expectWarnings to warningsOf, which turns
 * warnings collection on, expands the song and writes its warnings as strings, compared as one
 * list. An empty list in a row is therefore a check too: the song must raise no warning of any
 * kind. That is why rows often carry extra text, such as "v12@1" after a block, that keeps a
 * second kind from showing. The last three tests call the library directly and cover silenced
 * kinds, kind names and the rule that collecting warnings leaves the expanded text as it is.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/song_expansion.h"
#include "support/text_dump.h"

namespace quilvane {
namespace {

// The warnings of a song as "line:column: message [kind]", one string each.
std::vector<std::string> warningsOf(const std::string& song) {
  // Collecting has to be asked for: with default settings the result's list of warnings is empty,
  // as the last test in this file checks.
  ExpansionSettings settings;
  settings.collectWarnings = true;
  const Result<SongExpansion> expansion = expandSong(song, settings);
  // An ASSERT_ macro cannot stand here, because it leaves the function with a plain return and
  // this one returns a vector. The reason is read only when the check fails, since the text after
  // << is built only then.
  EXPECT_TRUE(expansion) << expansion.failure().reason;
  std::vector<std::string> lines;
  for (const Warning& warning : expansion->warnings) {
    // The kind name goes into the string as well, so a row fails when the right words come under
    // the wrong kind. A row thus reads like "2:9: echo block ... [closed-early]", with line and
    // column both counted from 1.
    lines.push_back(std::to_string(warning.line) + ":" + std::to_string(warning.column) + ": " +
                    std::string(warning.message()) + " [" + std::string(warning.kindName()) + "]");
  }
  return lines;
}

// One row of a table: a song and the complete list of warnings it must give, in the order of their
// places in the song. The name is there for the failure message, to tell which row went wrong.
struct WarningCase {
  const char* name;
  std::string song;
  std::vector<std::string> warnings;
};

// Compares whole vectors, so a missing warning, an extra one, a changed word or another order
// fails the row. EXPECT_EQ lets the rows after a failing one run, and the song is printed through
// visible so that its control bytes can be read in the message.
void expectWarnings(const std::vector<WarningCase>& cases) {
  for (const WarningCase& row : cases) {
    EXPECT_EQ(warningsOf(row.song), row.warnings) << row.name << ": " << testing::visible(row.song);
  }
}

constexpr const char* kDefinition = "@EK1 = { 8 16 v12 v6 @1 @2 }\n";

// A block is closed by the next "EK", whatever follows it, and four bytes go with the closing. In
// "EK1 c d EK2 e f EKOF" the "EK2 " at columns 9 to 12 closes block 1, so "e" at column 13 is
// already outside and plays at the echo's settings, which gives the second warning. At the very
// end of the song the closing may be as short as "EK".
TEST(SongWarningsTest, Blocks) {
  // The rows separate two reasons for an undefined block: a number from 1 to 127 without a
  // definition, where the advice shows a definition to write, and a number above 127, which no
  // definition can have. In both the block is still expanded, with empty fields. "@EK2 = {}"
  // counts as a definition although it sets nothing, so its block gives no warning.
  expectWarnings({
      {"never closed", std::string(kDefinition) + "A EK1 c d e\n",
       {"2:3: echo block EK1 is never closed: no \"EKOF\" follows it; it is left as written [unfinished-block]"}},
      {"no space after the number", std::string(kDefinition) + "A c\nA EK12\tc",
       {"3:3: echo block EK12 has no space after its number before the end of the song; it is "
        "left as written, and no later block is expanded [unfinished-block]"}},
      {"closed by another opening", std::string(kDefinition) + "EK1 c d EK2 e f EKOF\n",
       {"2:9: echo block EK1 is closed by \"EK2 \" rather than \"EKOF\": those bytes are removed "
        "with the block, and what follows them stays unexpanded; close the block with \"EKOF\" [closed-early]",
        "2:13: after echo block EK1 the note \"e\" at line 2, column 13 plays at the echo's volume "
        "\"v6\" and timbre \"@2\"; write \"v12@1\" after \"EKOF\" to play it as the block's main "
        "notes [volume-after-block]"}},
      {"closed at the very end", std::string(kDefinition) + "EK1 c EK",
       {"2:7: echo block EK1 is closed by \"EK\" rather than \"EKOF\": those bytes are removed "
        "with the block, and what follows them stays unexpanded; close the block with \"EKOF\" [closed-early]"}},
      {"EK0", std::string(kDefinition) + "A o4 EK0 c d EKOF\n",
       {"2:6: \"EK0\" opens no echo block (block numbers start at 1); it is left as written [zero-block]"}},
      {"an undefined definition", std::string(kDefinition) + "\n  EK2 c EKOF\n",
       {"3:3: echo block EK2 uses definition 2, which no \"@EK\" defines; it is expanded with "
        "empty fields; define it on a line of its own, such as \"@EK2 = { 8 16 v12 v6 }\" "
        "[undefined-definition]"}},
      {"a number above 127", std::string(kDefinition) + "EK300 c EKOF\n",
       {"2:1: echo block EK300 names definition 300, outside 0 to 127; it is expanded with empty "
        "fields; use a number from 1 to 127 and define it [undefined-definition]"}},
      {"an empty definition is a definition", "@EK2 = {}\nEK2 c EKOF\n", {}},
  });
}

// "after echo block EK1 the music stands ...": the octave warning's words
// for a shift and the note it names.
std::string octaveWarning(const std::string& place, const std::string& shift, const std::string& note,
                          const std::string& steps) {
  return place + ": after echo block EK1 the music stands " + shift +
         " than the block's own notes leave it, so the note " + note + " sounds " + shift +
         "; add " + steps + " after \"EKOF\" to keep the notes that follow where they were [octave]";
}

// In style 1 the last echo repeats the note before the last one. "c d > e" is rendered with "<"
// before its closing echo of "d", so the steps cancel out, while the block's own notes end one
// octave up. The music then stands 1 octave lower and one ">" is the cure. The warning's place is
// the byte right after the closing: "EKOF" fills columns 13 to 16, hence 2:17, and the note named
// is further on.
TEST(SongWarningsTest, OctaveAfterABlock) {
  // Steps straight after the closing are set off against the shift. "c > d >> e" ends 3 octaves up
  // but its last echo plays "d", 1 octave up, so 2 are missing; a single ">" leaves 1 to report
  // and ">>" leaves none. The search for the next note follows the block's channel over later
  // lines and into loops, passes over rests and directives, and gives up without a warning at a
  // command it does not know, such as "k3", or at an absolute octave.
  expectWarnings({
      {"style 1 ends on the last echo",
       std::string(kDefinition) + "EK1 c d > e EKOF v12@1 f\n",
       {octaveWarning("2:17", "1 octave lower", "\"f\" at line 2, column 24", "\">\"")}},
      {"no note follows", std::string(kDefinition) + "EK1 c d > e EKOF r r\n", {}},
      {"already made up for", std::string(kDefinition) + "EK1 c d > e EKOF  > v12@1 f\n", {}},
      // Steps right after the closing that undo the echo's octave make up
      // for it, as many as it needs; the rest are music.
      {"one step more than needed is music",
       std::string(kDefinition) + "EK1 c d > e EKOF >> v12@1 f\n",
       {}},
      {"a step the other way is music",
       std::string(kDefinition) + "EK1 c d > e EKOF < v12@1 f\n",
       {octaveWarning("2:17", "1 octave lower", "\"f\" at line 2, column 26", "\">\"")}},
      {"a step the other way ends the steps that make up",
       std::string(kDefinition) + "EK1 c d > e EKOF < > v12@1 f\n",
       {octaveWarning("2:17", "1 octave lower", "\"f\" at line 2, column 28", "\">\"")}},
      {"made up for only in part",
       std::string(kDefinition) + "EK1 c > d >> e EKOF > v12@1 f\n",
       {octaveWarning("2:20", "1 octave lower", "\"f\" at line 2, column 29", "\">\"")}},
      {"made up for by steps with spaces between",
       std::string(kDefinition) + "EK1 c > d >> e EKOF > > v12@1 f\n",
       {}},
      {"two steps made up for and one of music",
       std::string(kDefinition) + "EK1 c > d >> e EKOF >>> v12@1 f\n",
       {}},
      {"an echo above made up for", std::string(kDefinition) + "EK1 c < d EKOF << v12@1 e\n", {}},
      {"an echo above",
       std::string(kDefinition) + "EK1 c < d EKOF v12@1 e\n",
       {octaveWarning("2:15", "1 octave higher", "\"e\" at line 2, column 22", "\"<\"")}},
      {"steps after the last note",
       std::string(kDefinition) + "EK1 c d >> EKOF v12@1 a+\n",
       {octaveWarning("2:16", "2 octaves lower", "\"a+\" at line 2, column 23", "\">>\"")}},
      {"style 3 ends on the last note",
       "@EK1 = { 8 16 v12 v6 @1 @2 3 }\nEK1 c d > e EKOF v12@1 f\n",
       {}},
      {"style 2 ends on the last echo",
       "@EK1 = { 8 16 v12 v6 @1 @2 2 }\nEK1 c < d EKOF v12@1 e\n",
       {octaveWarning("2:15", "1 octave higher", "\"e\" at line 2, column 22", "\"<\"")}},
      // After "o4" the rendering still steps up from where its last echo
      // left it, so "e" and all that follows sound an octave higher.
      {"an octave command",
       std::string(kDefinition) + "EK1 c > d o4 e EKOF v12@1 f\n",
       {octaveWarning("2:20", "1 octave higher", "\"f\" at line 2, column 27", "\"<\"")}},
      {"counted from an octave command",
       std::string(kDefinition) + "EK1 c > d < o4 e EKOF v12@1 f\n",
       {}},
      {"many octaves",
       std::string(kDefinition) + "EK1 c" + std::string(12, '>') + " EKOF v12@1 d\n",
       {octaveWarning("2:23", "12 octaves lower", "\"d\" at line 2, column 30", "12 \">\"")}},
      {"an absolute octave first",
       "A o4 EK1 c > c EKOF o4 v12 @1 d\n@EK1 = { 8 16 v12 v6 @1 @2 }\n",
       {}},
      {"the channel's next line",
       "A EK1 c > c EKOF\nB c\nA v12@1 d\n" + std::string(kDefinition),
       {octaveWarning("1:17", "1 octave lower", "\"d\" at line 3, column 9", "\">\"")}},
      {"the channel's next block",
       "A EK1 c > c EKOF\nA EK1 d EKOF\n" + std::string(kDefinition),
       {octaveWarning("1:17", "1 octave lower", "\"d\" at line 2, column 7", "\">\"")}},
      {"several channels on a line",
       "AB EK1 c > c EKOF\nB v12@1 d\n" + std::string(kDefinition),
       {octaveWarning("1:18", "1 octave lower", "\"d\" at line 2, column 9", "\">\"")}},
      {"another channel plays", "A EK1 c > c EKOF\nB v12@1 d\n" + std::string(kDefinition), {}},
      {"a loop follows",
       "A EK1 c > c EKOF\nA [v12@1 d]2\n" + std::string(kDefinition),
       {octaveWarning("1:17", "1 octave lower", "\"d\" at line 2, column 10", "\">\"")}},
      {"a loop without a count follows",
       "A EK1 c > c EKOF\nA [v12@1 d]\n" + std::string(kDefinition),
       {octaveWarning("1:17", "1 octave lower", "\"d\" at line 2, column 10", "\">\"")}},
      {"a command the model does not know",
       "A EK1 c > c EKOF\nA k3 v12@1 d\n" + std::string(kDefinition),
       {}},
      {"a directive between",
       "A EK1 c > c EKOF\n#TITLE x\nA v12@1 d\n" + std::string(kDefinition),
       {octaveWarning("1:17", "1 octave lower", "\"d\" at line 3, column 9", "\">\"")}},
  });
}

// Definition numbers run from 0 to 127, and anything else is reported and ignored. The number is
// printed as the song has it, even when it does not fit in 32 bits: 99999999999 appears whole. Of
// two definitions with one number the later one counts, and the warning stands at the later one
// while naming the place of the earlier.
TEST(SongWarningsTest, Definitions) {
  // A line end does not separate fields, only a space does. Without its "}" the definition "{ 8 16
  // v12 v6" followed by "EK1 c d e" reads its fourth field as "v6", the line end and "EK1", then
  // takes "c" and "d" as timbres and "e" as the echo mode. One missing brace so gives three
  // warnings: the brace, the mode that is not 1, 2 or 3, and the "EK1" that every echo now writes.
  expectWarnings({
      {"a number outside the table", "; top\n  @EK128 = { 8 }\n",
       {"2:3: definition number 128 is outside 0 to 127; the definition is ignored [definition-number]"}},
      {"a negative number", "@EK-1 = { 8 }\n",
       {"1:1: definition number -1 is outside 0 to 127; the definition is ignored [definition-number]"}},
      {"a number too long for 32 bits", "@EK99999999999 = { 8 }\n",
       {"1:1: definition number 99999999999 is outside 0 to 127; the definition is ignored [definition-number]"}},
      {"no closing brace", "@EK1 = { 8 16 v12 v6\nA c d\n",
       {"1:1: definition 1 has no \"}\" on its line, so its field echovol took in a line end and "
        "what follows: \"v6\\nA\"; end the definition with \"}\" [missing-brace]"}},
      {"no closing brace, with an echo mode taken from the next line",
       "@EK1 = { 8 16 v12 v6\nEK1 c d e EKOF\n",
       {"1:1: definition 1 has no \"}\" on its line, so its field echovol took in a line end and "
        "what follows: \"v6\\nEK1\"; end the definition with \"}\" [missing-brace]",
        "1:1: definition 1: echo mode \"e\" is not 1, 2 or 3; style 1 is used [echo-mode]",
        "2:1: the expansion of echo block EK1 writes \"EK1\", which is left as it stands: an "
        "expansion is never expanded again [written-opening]"}},
      {"an echo mode of 0", "@EK1 = { 8 16 v12 v6 @1 @2 0 }\n",
       {"1:1: definition 1: echo mode \"0\" is not 1, 2 or 3; style 1 is used [echo-mode]"}},
      {"echo modes 1, 2 and 3", "@EK1 = { 8 16 v12 v6 @1 @2 1 }\n@EK2 = { 8 16 v12 v6 @1 @2 2 }\n"
                                "@EK3 = { 8 16 v12 v6 @1 @2 3 }\n",
       {}},
      {"defined twice", "@EK1 = { 8 }\n; again\n@EK1 = { 4 }\n",
       {"3:1: definition 1 is defined again; it replaces the one at line 1, column 1 [redefinition]"}},
  });
}

// An opening inside a field is treated in two ways, depending on where its bytes stand. Written by
// the rendering of block 1, "EK2" is left alone and reported at that block, 1:1. In the definition
// line it belongs to the song itself, so at 2:19 it opens a block, which then finds no closing.
// The block stands before its definition here, which makes no difference to the expansion.
TEST(SongWarningsTest, ExpansionsThatWriteAnOpening) {
  expectWarnings({
      {"an opening in an echo volume", "EK1 c EKOF\n@EK1 = { 8 16 v12 EK2 }\n",
       {"1:1: the expansion of echo block EK1 writes \"EK2\", which is left as it stands: an "
        "expansion is never expanded again [written-opening]",
        "2:19: echo block EK2 is never closed: no \"EKOF\" follows it; it is left as written [unfinished-block]"}},
  });
}

// A column is a count of bytes, not of what an editor shows: a tab is one column, so "EK0" after
// "A" and a tab is at column 3. A line ends at its line feed, so the carriage return before it
// adds no line, and an empty CR LF line counts as one.
TEST(SongWarningsTest, PlacesCountBytesAndLineFeeds) {
  expectWarnings({
      {"CR LF line ends", "@EK1 = { 8 16 v12 v6 @1 @2 }\r\n\r\nA\tEK0 r\r\n",
       {"3:3: \"EK0\" opens no echo block (block numbers start at 1); it is left as written [zero-block]"}},
      {"the last line without a line end", std::string(kDefinition) + "A c\nA EK5 c EKOF",
       {"3:3: echo block EK5 uses definition 5, which no \"@EK\" defines; it is expanded with "
        "empty fields; define it on a line of its own, such as \"@EK5 = { 8 16 v12 v6 }\" "
        "[undefined-definition]"}},
      {"in the order of the file", "EK2 c EKOF\n@EK1 = { 8 }\n@EK1 = { 8 }\n",
       {"1:1: echo block EK2 uses definition 2, which no \"@EK\" defines; it is expanded with "
        "empty fields; define it on a line of its own, such as \"@EK2 = { 8 16 v12 v6 }\" "
        "[undefined-definition]",
        "3:1: definition 1 is defined again; it replaces the one at line 2, column 1 [redefinition]"}},
      {"places named back across lines and within one",
       "@EK1 = { 8 }\n\n\n  @EK1 = { 4 } @EK1 = { 2 }\n\n@EK1 = { 1 }\n",
       {"4:3: definition 1 is defined again; it replaces the one at line 1, column 1 [redefinition]",
        "4:16: definition 1 is defined again; it replaces the one at line 4, column 3 [redefinition]",
        "6:1: definition 1 is defined again; it replaces the one at line 4, column 16 [redefinition]"}},
  });
}

// Definitions whose echo and main notes share volume and timbre, so that the
// rows below show no warning about the notes after a block.
constexpr const char* kPlainDefinition = "@EK1 = { 8 16 v12 v12 @1 @1 }\n";

// Within a block a kind of slip is reported once, at its first place, with the number of further
// ones in brackets. "c8 d8 e4." therefore gives one warning at the "8" in column 6 and "2 more".
TEST(SongWarningsTest, LengthsAndSharpsAfterNotes) {
  // Only a length that touches its note counts as the slip. After a rest, in an "l" command or
  // apart from the note by a space it is a token of its own anyway, so those rows stay silent. For
  // "c+16" the sign belongs to the note, which puts the length at column 7, while "#" is no part
  // of a note and leaves "c" as it is.
  expectWarnings({
      {"lengths after notes", std::string(kPlainDefinition) + "EK1 c8 d8 e4. EKOF\n",
       {"2:6: in echo block EK1 the length \"8\" after the note \"c\" is copied as a token of its "
        "own, and the note takes the definition's length (and 2 more in this block); set lengths "
        "in the definition, not after the notes [length-after-note]"}},
      {"a length after a sharp note", std::string(kPlainDefinition) + "EK1 c+16 EKOF\n",
       {"2:7: in echo block EK1 the length \"16\" after the note \"c+\" is copied as a token of "
        "its own, and the note takes the definition's length; set lengths in the definition, not "
        "after the notes [length-after-note]"}},
      {"a length after a rest or apart from its note",
       std::string(kPlainDefinition) + "EK1 c r8 l8 d 8 EKOF\n", {}},
      {"a sharp", std::string(kPlainDefinition) + "EK1 c# d f# EKOF\n",
       {"2:6: in echo block EK1 the \"#\" after the note \"c\" is copied as a token of its own, and "
        "the note stays \"c\" (and 1 more in this block); write sharps as \"c+\" [sharp]"}},
      {"a sharp in a comment outside any block",
       std::string(kPlainDefinition) + "; c# is a sharp\nEK1 c d EKOF\n", {}},
  });
}

// The text of a block's number goes on to the next space, whatever bytes it holds. In "EK1c e g"
// it is "1c": the block is number 1, and the "c" is lost with the header. The place is the first
// byte that does not belong to the number, column 4.
TEST(SongWarningsTest, NumberTextsThatRunOn) {
  // A tab does not end the number, so it and the note behind it are dropped together and shown as
  // "\tc". The row with "EK12" keeps a second digit from being taken for text that runs on; it
  // defines number 12 so that no undefined-definition warning appears instead.
  expectWarnings({
      {"a note after the number", std::string(kPlainDefinition) + "EK1c e g EKOF\n",
       {"2:4: the number of echo block EK1 runs on into \"c\", which is dropped with the header; "
        "put a space after the number [number-runs-on]"}},
      {"a tab after the number", std::string(kPlainDefinition) + "EK1\tc e EKOF\n",
       {"2:4: the number of echo block EK1 runs on into \"\\tc\", which is dropped with the "
        "header; put a space after the number [number-runs-on]"}},
      {"digits only", std::string(kPlainDefinition) + "EK12 c EKOF\n@EK12 = { 8 }\n", {}},
  });
}

// A "|" or a tab does not divide fields. "{8|16|v12|v6}" holds one single field, the length, and
// leaves the others unset. The place is the separator itself, so in that row it is column 10, one
// past the "8". A bar with spaces around it is worse hidden: it becomes length2, and "16" moves on
// to the next field. Behind the "}" a bar is no part of the definition.
TEST(SongWarningsTest, FieldSeparators) {
  expectWarnings({
      {"the usage line's bars", "@EK1 = {8|16|v12|v6}\n",
       {"1:10: definition 1: field length is \"8|16|v12|v6\": only a space separates fields, so "
        "the \"|\" stays in the field and the fields after it shift; separate the fields with "
        "spaces [field-separator]"}},
      {"a tab", "@EK2 = { 8\t16 v12 v6 }\n",
       {"1:11: definition 2: field length is \"8\\t16\": only a space separates fields, so the "
        "tab stays in the field and the fields after it shift; separate the fields with spaces "
        "[field-separator]"}},
      {"a bar between spaces", "@EK3 = { 8 | 16 }\n",
       {"1:12: definition 3: field length2 is \"|\": only a space separates fields, so the \"|\" "
        "stays in the field and the fields after it shift; separate the fields with spaces "
        "[field-separator]"}},
      {"a bar after the fields", "@EK1 = { 8 16 v12 v6 } | lead\n", {}},
  });
}

// What "EKOF" is followed by joins the end of the expansion: in styles 1
// and 2, the last echo note and its length.
TEST(SongWarningsTest, LengthsDotsAndTiesAfterTheClosing) {
  // Builds the expected text for whatever follows "EKOF" directly. The echo is fixed as "c"
  // because the rows that warn all play "c d": in styles 1 and 2 the echo after "d" repeats the
  // note before it.
  const auto warning = [](const char* place, const char* what, const char* text, const char* effect,
                          const char* advice) {
    return std::string(place) + ": the " + what + " \"" + text +
           "\" right after \"EKOF\" follows the expansion of echo block EK1, whose last note is "
           "the echo \"c\", so it " +
           effect + ", not a note of yours; " + advice + " [length-after-closing]";
  };
  // Main and echo notes share volume and timbre here, so that the "e" after the closing in several
  // rows does not add a volume-after-block warning of its own.
  const std::string definition = "@EK1 = { 8 16 v12 v12 @1 @1 }\n";
  // Each of the three pieces of advice goes with what the text after the closing starts with: this
  // one with a length, the next with dots, the last with ties. "4." starts with a digit, so it is
  // a length and gets this advice, despite its dot.
  const char* const kDelete = "delete it, or write the note it belongs to before it";
  const char* const kDotAdvice =
      "delete it, or set dotted lengths in the definition, such as \"8.\"";
  // A slur is reported as a tie as well. In "EKOF&a12" just the "&" is quoted, since the "a12"
  // after it is a note with its own length.
  const char* const kTieAdvice = "write tied notes outside the block";
  // The place is the byte after the closing: in "A EK1 c d EKOF" the "EKOF" ends at column 14, so
  // the text starts at 2:15. The silent rows show when the echo is not what the bytes join: a rest
  // was copied after it, the block has no notes, or style 3 ends its rendering with the ">" that
  // takes back the octave step of its echo.
  expectWarnings({
      {"a tie",
       definition + "A EK1 c d EKOF^8 e\n",
       {warning("2:15", "tie", "^8", "ties that echo", kTieAdvice)}},
      {"a slur",
       definition + "A EK1 c d EKOF&a12\n",
       {warning("2:15", "tie", "&", "ties that echo", kTieAdvice)}},
      {"dots",
       definition + "A EK1 c d EKOF.. e\n",
       {warning("2:15", "dot", "..", "lengthens that echo", kDotAdvice)}},
      {"a dotted length",
       definition + "A EK1 c d EKOF4. e\n",
       {warning("2:15", "length", "4.", "joins the length of that echo", kDelete)}},
      {"after steps that end the block",
       definition + "A EK1 c d > EKOF4 e\n",
       {warning("2:17", "length", "4", "joins the length of that echo", kDelete)}},
      {"style 2 ends on an echo too",
       "@EK1 = { 8 16 v12 v12 @1 @1 2 }\nA EK1 c d EKOF^8\n",
       {warning("2:15", "tie", "^8", "ties that echo", kTieAdvice)}},
      // After a space the dialects differ; a rest or a step after the echo
      // takes what follows; an unknown closing takes its bytes away.
      {"after a space", definition + "A EK1 c d EKOF ^8 e\n", {}},
      {"a block that ends with a rest", definition + "A EK1 c d r EKOF4 e\n", {}},
      {"style 3 ends on a step", "@EK1 = { 8 16 v12 v12 @1 @1 3 }\nA EK1 c d EKOF^8\n", {}},
      {"an empty block", definition + "A EK1 EKOF4 e\n", {}},
      {"a note after the closing", definition + "A EK1 c d EKOFe4\n", {}},
  });
}

// An opening in a title runs on over the lines after it: one warning, at
// the slip, and none at what the runaway block takes in.
TEST(SongWarningsTest, OpeningsInDirectives) {
  expectWarnings({
      {"over a definition, into the real block",
       "#TITLE EK1 demo\n@EK1 = { 8 16 v12 v6 @1 @2 }\nA o4 l8 c d e f\nA EK1 c d EKOF\n",
       {"1:8: \"EK1\" inside a \"#\" directive opens echo block EK1 all the same: it runs on up "
        "to \"EK1 \" at line 4, column 3 and is expanded in its place, and the block that "
        "\"EK1 \" opened stays unexpanded; keep \"EK\" and a digit out of directives, such as "
        "\"EK 1\" [opening-in-directive]"}},
      {"up to a closing, with notes after it",
       std::string(kDefinition) + "  #TITLE EK12 demo\nA o4 c d EKOF c\n",
       {"2:10: \"EK12\" inside a \"#\" directive opens echo block EK12 all the same: it runs "
        "on up to \"EKOF\" at line 3, column 10 and is expanded in its place; keep \"EK\" and "
        "a digit out of directives, such as \"EK 12\" [opening-in-directive]"}},
      {"after UTF-8's mark",
       "\xEF\xBB\xBF#TITLE EK1 x EKOF\n" + std::string(kDefinition),
       {"1:11: \"EK1\" inside a \"#\" directive opens echo block EK1 all the same: it runs on "
        "up to \"EKOF\" at line 1, column 17 and is expanded in its place; keep \"EK\" and a "
        "digit out of directives, such as \"EK 1\" [opening-in-directive]"}},
      {"a \"#\" inside a line is no directive",
       std::string(kDefinition) + "A c# EK1 c d < EKOF\n",
       {}},
  });
}

// A comma or semicolon at the edge of a field is reported once per definition, at the first one,
// with the rest counted: "8," then "16," and "v12," gives one warning and "2 more". The wording
// depends on that first one. If it clings to a field it is written into the song with it; if it
// stands alone it is a field, and those after it shift.
TEST(SongWarningsTest, CommasBetweenFields) {
  // In "{ 8 , 16 ,v12 v6 }" the fields are "8", ",", "16", ",v12" and "v6", so length2 is a comma
  // and the one in ",v12" is the "1 more". In the last row the fields run on into the next line,
  // where "c," is music; the missing brace alone is reported, as the comma is no slip in a field
  // list.
  expectWarnings({
      {"after every field",
       "@EK1 = { 8, 16, v12, v6 }\n",
       {"1:11: definition 1: field length is \"8,\": only a space separates fields, so the "
        "\",\" stays in the field and is written into the song with it (and 2 more in this "
        "definition); separate the fields with spaces only [field-comma]"}},
      {"standing as fields of their own",
       "@EK2 = { 8 , 16 ,v12 v6 }\n",
       {"1:12: definition 2: field length2 is \",\": only a space separates fields, so the "
        "\",\" is a field of its own and the fields after it shift (and 1 more in this "
        "definition); separate the fields with spaces only [field-comma]"}},
      {"semicolons, which begin a comment where they are written",
       "@EK1 = { 8; 16; v12 v6 }\n",
       {"1:11: definition 1: field length is \"8;\": only a space separates fields, so the "
        "\";\" stays in the field and is written into the song with it, where the rest of the "
        "line after it is a comment (and 1 more in this definition); separate the fields with "
        "spaces only [field-comma]"}},
      {"a semicolon alone, then a comma",
       "@EK1 = { 8 ; 16, v12 v6 }\n",
       {"1:12: definition 1: field length2 is \";\": only a space separates fields, so the "
        "\";\" is a field of its own and the fields after it shift (and 1 more in this "
        "definition); separate the fields with spaces only [field-comma]"}},
      // A comma inside a field is a command's own in some dialects.
      {"inside a field", "@EK1 = { 8 16 v12 v6 @1 y20,15 }\n", {}},
      {"after the closing brace", "@EK1 = { 8 16 v12 v6 }, 2\n", {}},
      {"in a field that took in a line end",
       "@EK1 = { 8 16 v12\nA c, d\n",
       {"1:1: definition 1 has no \"}\" on its line, so its field notevol took in a line end "
        "and what follows: \"v12\\nA\"; end the definition with \"}\" [missing-brace]"}},
  });
}

// Style 2 reads the number at the start of length2, doubles it and writes just the result: "8."
// becomes "16" and so does "8^16". The place is the first byte that gets lost, column 13 in both
// rows, one after the "8" at column 12.
TEST(SongWarningsTest, DoubledLengths) {
  // Style 1 copies length2 as it is written, so its dot survives and the same fields give no
  // warning there.
  expectWarnings({
      {"a dotted length", "@EK1 = { 8 8. v12 v6 @1 @2 2 }\n",
       {"1:13: definition 1 has echo style 2, which writes twice the number of length2 \"8.\" as "
        "\"16\": the \".\" is lost; write length2 as a plain number [doubled-length]"}},
      {"a tie", "@EK1 = { 8 8^16 v12 v6 @1 @2 2 }\n",
       {"1:13: definition 1 has echo style 2, which writes twice the number of length2 \"8^16\" "
        "as \"16\": the \"^16\" is lost; write length2 as a plain number [doubled-length]"}},
      {"style 1 keeps the dot", "@EK1 = { 8 8. v12 v6 @1 @2 }\n", {}},
      {"a plain number", "@EK1 = { 8 16 v12 v6 @1 @2 2 }\n", {}},
  });
}

// The closing takes four bytes from its "EK" on, right or wrong. "EK0F" therefore disappears
// whole, while "EK OF" loses "EK O" and leaves an "F" behind in the song. When the bytes come this
// close to "EKOF" the warning asks whether that was meant, in place of the general advice to close
// the block.
TEST(SongWarningsTest, ClosingsThatMissEKOF) {
  // In lower case there is no "EK" to close anything, so "ekof" is read as part of the music and
  // the block goes on to the real "EKOF" behind it. Once the block has ended the same word is not
  // reported as a misspelled closing.
  expectWarnings({
      {"a zero for the O", std::string(kPlainDefinition) + "EK1 c d EK0F\n",
       {"2:9: echo block EK1 is closed by \"EK0F\" rather than \"EKOF\": those bytes are removed "
        "with the block, and what follows them stays unexpanded; did you mean \"EKOF\"? "
        "[closed-early]"}},
      {"a space inside", std::string(kPlainDefinition) + "EK1 c d EK OF\n",
       {"2:9: echo block EK1 is closed by \"EK O\" rather than \"EKOF\": those bytes are removed "
        "with the block, and what follows them stays unexpanded; did you mean \"EKOF\"? "
        "[closed-early]"}},
      {"lower case", std::string(kPlainDefinition) + "EK1 c d ekof e EKOF\n",
       {"2:9: echo block EK1 holds \"ekof\", which is read as notes, not as the closing; write "
        "\"EKOF\" in capitals and without a space [misspelled-closing]"}},
      {"lower case after the block", std::string(kPlainDefinition) + "EK1 c d EKOF\nekof\n", {}},
  });
}

// A ";" does not stop the expansion from reading the rest of the line, so blocks and definitions
// behind it work as they do elsewhere. What decides is a ";" earlier on the same line, in the song
// as it was written.
TEST(SongWarningsTest, OpeningsAndDefinitionsInComments) {
  // A second definition in a comment is wrong in two ways and gets two warnings at one place, the
  // redefinition first. The in-comment warning then also names the definition it replaces; for a
  // first definition that part is left out.
  expectWarnings({
      {"an opening after a semicolon", std::string(kPlainDefinition) + "A c ; EK1 c EKOF\n",
       {"2:7: echo block EK1 opens after a \";\" on its line and is expanded all the same; write "
        "\"EK\" and a digit in a comment only where a block begins [in-comment]"}},
      {"a definition after a semicolon", "@EK1 = { 8 }\n; @EK1 = { 4 }\n",
       {"2:3: definition 1 is defined again; it replaces the one at line 1, column 1 "
        "[redefinition]",
        "2:3: definition 1 stands after a \";\" on its line and counts all the same; it replaces "
        "the one at line 1, column 1; delete it if it should not count [in-comment]"}},
      {"a first definition after a semicolon", "; @EK2 = { 4 }\n",
       {"1:3: definition 2 stands after a \";\" on its line and counts all the same; delete it if "
        "it should not count [in-comment]"}},
      {"a semicolon after the opening", std::string(kPlainDefinition) + "EK1 c EKOF ; lead\n", {}},
      {"definitions on one line", "@EK1 = { 8 } @EK2 = { 4 }\n", {}},
      // The definitions before it read ";;;" by then, but the file held none.
      {"a block after definitions on its line",
       "@EK1 = { 8 16 v12 v12 @1 @1 } @EK2 = { 4 } EK1 c EKOF\n", {}},
      {"a semicolon between definitions on one line", "@EK1 = { 8 } ; @EK2 = { 4 } @EK3 = { 2 }\n",
       {"1:16: definition 2 stands after a \";\" on its line and counts all the same; delete it "
        "if it should not count [in-comment]",
        "1:29: definition 3 stands after a \";\" on its line and counts all the same; delete it "
        "if it should not count [in-comment]"}},
  });
}

// The place is the line end itself: "A EK1 c d" is 9 bytes long, so its line feed is column 10. A
// block over three lines is still reported once, at its first line end.
TEST(SongWarningsTest, LineEndsInsideBlocks) {
  // A lone line feed vanishes and joins the lines, which leaves a channel name such as "B" among
  // the notes; the warning names it if there is one. With CR LF the carriage return is copied into
  // the expansion as a token, so that row has another text, placed at the carriage return in
  // column 6.
  expectWarnings({
      {"a channel name joined", std::string(kPlainDefinition) + "A EK1 c d\nB e f EKOF\n",
       {"2:10: echo block EK1 runs over a line end, which is dropped: the next line is joined to "
        "this one, and its channel name \"B\" now stands in the middle of a line; end the block "
        "with \"EKOF\" before the line end [line-end]"}},
      {"notes joined, once per block", std::string(kPlainDefinition) + "EK1 c\nd\ne EKOF\n",
       {"2:6: echo block EK1 runs over a line end, which is dropped: the next line is joined to "
        "this one; end the block with \"EKOF\" before the line end [line-end]"}},
      {"a carriage return copied", std::string(kPlainDefinition) + "EK1 c\r\nd EKOF\r\n",
       {"2:6: echo block EK1 runs over a CR LF line end, whose carriage return is copied as a "
        "token between spaces; end the block with \"EKOF\" before the line end [line-end]"}},
      {"the closing on the next line", std::string(kPlainDefinition) + "EK1 c d\nEKOF\n",
       {"2:8: echo block EK1 runs over a line end, which is dropped: the next line is joined to "
        "this one; end the block with \"EKOF\" before the line end [line-end]"}},
      {"a block on one line", std::string(kPlainDefinition) + "EK1 c d EKOF\nB e\n", {}},
  });
}

// Style 1 ends on an echo, so the channel is left at "v6@2" until something sets it again. The
// first note that follows on the same channel is the one to be named, on a later line if need be.
// In the row with two blocks the rendering of the second starts with "v12@1" by itself, so nothing
// has to be written between them.
TEST(SongWarningsTest, VolumeAndTimbreAfterABlock) {
  // The advice lists just what is still missing: after "EKOF v12" that is "@1", and where both
  // timbres are equal it is "v12". The place stays right after the closing, where the commands
  // belong, however far away the note is.
  expectWarnings({
      {"both", std::string(kDefinition) + "EK1 c d EKOF e\n",
       {"2:13: after echo block EK1 the note \"e\" at line 2, column 14 plays at the echo's volume "
        "\"v6\" and timbre \"@2\"; write \"v12@1\" after \"EKOF\" to play it as the block's main "
        "notes [volume-after-block]"}},
      {"the timbre only", std::string(kDefinition) + "EK1 c d EKOF v12 e\n",
       {"2:13: after echo block EK1 the note \"e\" at line 2, column 18 plays at the echo's timbre "
        "\"@2\"; write \"@1\" after \"EKOF\" to play it as the block's main notes "
        "[volume-after-block]"}},
      {"the volume only, timbres equal", "@EK1 = { 8 16 v12 v6 @1 @1 }\nEK1 c d EKOF r e\n",
       {"2:13: after echo block EK1 the note \"e\" at line 2, column 16 plays at the echo's volume "
        "\"v6\"; write \"v12\" after \"EKOF\" to play it as the block's main notes "
        "[volume-after-block]"}},
      {"set again", std::string(kDefinition) + "EK1 c d EKOF v12@1 e\n", {}},
      {"on the channel's next line", "A o4 l8 EK1 c d e EKOF\nA f g a\n" + std::string(kDefinition),
       {"1:23: after echo block EK1 the note \"f\" at line 2, column 3 plays at the echo's volume "
        "\"v6\" and timbre \"@2\"; write \"v12@1\" after \"EKOF\" to play it as the block's main "
        "notes [volume-after-block]"}},
      {"the channel plays no more", "A EK1 c d EKOF\nB e\n" + std::string(kDefinition), {}},
      {"a block without notes", std::string(kDefinition) + "EK1 r EKOF e\n", {}},
      {"the next block sets both", "A EK1 c EKOF\nA EK1 d EKOF v12@1\n" + std::string(kDefinition), {}},
      {"a block that sets them after its last note", std::string(kDefinition) + "EK1 c v12 @1 EKOF e\n", {}},
      {"a main volume left empty", "@EK1 = { 8 16 \"\" v6 }\nEK1 c d EKOF e\n", {}},
  });
}

// Blocks write fields next to each other and next to the song's own bytes, so "@EK" can come about
// without standing in any one field. With length2 "x@" the rendering of "c" ends in "@", and the
// "EKx" directly behind "EKOF" completes the keyword. One space between them is enough to prevent
// it.
TEST(SongWarningsTest, ExpansionsThatWriteADefinition) {
  // In the first row the echo volume "@EK2" holds an opening and a keyword at once, so the block
  // gets both warnings, each at its own opening, 2:1.
  expectWarnings({
      {"@EK in a field", "@EK1 = { 8 16 v12 @EK2 }\nEK1 c EKOF\n",
       {"2:1: the expansion of echo block EK1 writes \"EK2\", which is left as it stands: an "
        "expansion is never expanded again [written-opening]",
        "2:1: the expansion of echo block EK1 writes \"@EK\", which a second run would read as a "
        "definition; keep \"@EK\" out of the definition's fields [written-definition]"}},
      {"an \"@\" written before the file's own \"EK\"", "@EK1 = { 8 x@ }\nEK1 c EKOFEKx\n",
       {"2:1: the expansion of echo block EK1 writes \"@EK\", which a second run would read as a "
        "definition; keep \"@EK\" out of the definition's fields [written-definition]"}},
      {"\"@\" and \"EK\" apart", "@EK1 = { 8 x@ }\nEK1 c EKOF EKx\n", {}},
  });
}

// Habits of MML written outside blocks that a block does not keep.
TEST(SongWarningsTest, HabitsInsideABlock) {
  // The prefix sets the octave the block starts in, without which nothing could be said about an
  // "o" inside it. It is 5 bytes long, so "EK1" is at column 6 and the first note at column 10.
  const std::string song = std::string(kDefinition) + "A o4 ";
  // With "c o5 d o5 e" the channel starts in octave 4, so "c" is played there, but its echo comes
  // after the first "o5" and sounds in octave 5: that one is reported. The echo after the second
  // "o5" repeats "d", which was played in octave 5 already, so it is not counted and the text has
  // no "1 more".
  expectWarnings({
      {"a dot after a note", song + "EK1 c. d e. EKOF\n",
       {"2:11: in echo block EK1 the dot \".\" after the note \"c\" is copied after its echo, so "
        "it lengthens the echo, not the note (and 1 more in this block); set dotted lengths in "
        "the definition, such as \"8.\" [dot-after-note]"}},
      {"ties after notes", song + "EK1 c d^8 e&e EKOF\n",
       {"2:13: in echo block EK1 the tie \"^8\" after the note \"d\" is copied after its echo, so "
        "it ties the echo, not the note (and 1 more in this block); write tied notes outside the "
        "block [tie]"}},
      {"a tie after a space", song + "EK1 c & d EKOF\n",
       {"2:12: in echo block EK1 the tie \"&\" after the note \"c\" is copied after its echo, so "
        "it ties the echo, not the note; write tied notes outside the block [tie]"}},
      {"an octave command between notes", song + "EK1 c o5 d EKOF\n",
       {"2:12: in echo block EK1 the echo after \"o5\" repeats \"c\" in the octave \"o5\" sets, "
        "not in the one it was played in; change octaves inside a block with \"<\" and \">\" "
        "[octave-command]"}},
      {"an octave command after steps", song + "EK1 c > o5 d EKOF <\n",
       {"2:14: in echo block EK1 the echo after \"o5\" repeats \"c\" in the octave \"o5\" sets, "
        "not in the one it was played in; change octaves inside a block with \"<\" and \">\" "
        "[octave-command]"}},
      {"only the octave command an echo crosses into another octave", song + "EK1 c o5 d o5 e EKOF\n",
       {"2:12: in echo block EK1 the echo after \"o5\" repeats \"c\" in the octave \"o5\" sets, "
        "not in the one it was played in; change octaves inside a block with \"<\" and \">\" "
        "[octave-command]"}},
      {"a volume command before a note", song + "EK1 c v8 d EKOF\n",
       {"2:12: in echo block EK1 the volume \"v8\" does not hold: the notes after it play at the "
        "definition's \"v12\"; set the volume in the definition, or before the block [volume-command]"}},
      {"a timbre command before a note", song + "EK1 c @3 d @4 e EKOF\n",
       {"2:12: in echo block EK1 the timbre \"@3\" does not hold: the notes after it play at the "
        "definition's \"@1\" (and 1 more in this block); set the timbre in the definition, or "
        "before the block [timbre-command]"}},
      {"a length command before a note", song + "EK1 l16 c d EKOF\n",
       {"2:10: in echo block EK1 the default length \"l16\" does not hold: every note takes the "
        "definition's length \"8\"; set lengths in the definition, or write \"l16\" after the block "
        "[length-command]"}},
      {"notes in capitals", song + "EK1 C D E+ c EKOF\n",
       {"2:10: in echo block EK1 \"C\" is not read as a note: only \"a\" to \"g\" in lower case are, "
        "so it is copied with no echo (and 2 more in this block); write notes in lower case, such "
        "as \"c\" [upper-case-note]"}},
      {"a doubled sign", song + "EK1 c d++ e-- EKOF\n",
       {"2:12: in echo block EK1 \"d++\" is read as \"d+\": the second \"+\" is dropped (and 1 more "
        "in this block); write the note it stands for with one sign at most [double-accidental]"}},
      {"a comment inside a block", song + "EK1 c d ; bar 1 EKOF\n",
       {"2:14: in echo block EK1 the \";\" begins no comment: the block runs on to its closing, "
        "the text after the \";\" is expanded as notes, and the \";\" comments out the rest of the "
        "expansion; close the block with \"EKOF\" before the comment [comment-in-block]"}},
  });
}

// The octave where a block opens, as the channel's music sets it on any
// earlier line, decides where the echo after an "o" plays; where the model
// cannot be sure of it, nothing is said.
TEST(SongWarningsTest, OctaveCommandsJudgedByTheChannelsOctave) {
  // Equal volumes and timbres again, so that the rows with several blocks or later notes show the
  // octave-command warning and nothing else.
  const std::string definition = "@EK1 = { 8 16 v12 v12 @1 @1 }\n";
  // The rows that warn each play "c" before the command, so the echoed note is fixed in the text
  // and only the place and the command vary.
  const auto warning = [](const char* place, const char* command) {
    return std::string(place) + ": in echo block EK1 the echo after \"" + command +
           "\" repeats \"c\" in the octave \"" + command +
           "\" sets, not in the one it was played in; change octaves inside a block with \"<\" "
           "and \">\" [octave-command]";
  };
  // Each channel has its own octave: in the second row A goes from "o4" by ">" to 5, and B's "o3"
  // on the line between does not touch it, so "c" is played in 5 and "o6" moves its echo. The
  // octave counts as unknown, and the row is silent, when none was set, when a loop moves it or
  // the block stands inside one, when the channels of a line differ, and after "k3" or a block
  // with an octave command.
  expectWarnings({
      {"set on an earlier line", definition + "A o4\nA EK1 c o5 d EKOF\n", {warning("3:9", "o5")}},
      {"moved by steps, another channel between",
       definition + "A o4 c d\nB o3\nA > EK1 c o6 d EKOF\n",
       {warning("4:11", "o6")}},
      // The rendering ends an octave below "d", where the step after it
      // makes up for it: the next block opens in octave 5.
      {"after an earlier block's rendering and the step that makes up for it",
       definition + "A o4\nA EK1 c > d EKOF >\nA EK1 c o6 d EKOF\n",
       {warning("4:9", "o6")}},
      {"the octave an earlier block's rendering and its steps leave",
       definition + "A o4\nA EK1 c > d EKOF >\nA EK1 c o5 d EKOF\n",
       {}},
      {"after a loop that leaves the octave",
       definition + "A o4\nA [c d]2 EK1 c o5 d EKOF\n",
       {warning("3:16", "o5")}},
      {"lines of one voice", definition + "o4\nEK1 c o5 d EKOF\n", {warning("3:7", "o5")}},
      {"channels that agree",
       definition + "A o4\nB o4\nAB EK1 c o5 d EKOF\n",
       {warning("4:10", "o5")}},
      {"the same octave", definition + "A o5\nA EK1 c o5 d EKOF\n", {}},
      {"no octave set before", definition + "A c\nA EK1 c o5 d EKOF\n", {}},
      {"a loop that moves the octave", definition + "A o4\nA [c >]2 EK1 c o5 d EKOF\n", {}},
      {"inside a loop", definition + "A o4\nA [EK1 c o5 d EKOF]2\n", {}},
      {"channels that differ", definition + "A o4\nAB EK1 c o5 d EKOF\n", {}},
      {"a command the model does not know", definition + "A o4 k3\nA EK1 c o5 d EKOF\n", {}},
      {"after a block with an octave command",
       definition + "A o4\nA EK1 c o4 d EKOF\nA EK1 c o5 d EKOF\n",
       {}},
  });
}

// What the same bytes do where the block keeps them, or where they act as
// written: no warning.
TEST(SongWarningsTest, HabitsThatABlockKeeps) {
  // Same prefix as in the tests that warn, so "c o4 d" is silent because the octave before the
  // block really is 4 and the echo stays where the note was. Rows with definitions of their own
  // need other fields or no octave on the line.
  const std::string song = std::string(kDefinition) + "A o4 ";
  // A command is reported when a later note of the block overrides it. A volume after the last
  // note, or one where the definition has no volume to write, does hold and is left alone. Style 3
  // echoes the note just played, so an "o5" before "d" cannot come between a note and its echo.
  // The last row does warn, but about the opening and the line end, not about the words that the
  // block takes in.
  expectWarnings({
      {"a tidy block", song + "EK1 c d+ e- f EKOF\n", {}},
      {"a dotted length is a length", song + "EK1 c d EKOF v12@1 c8.\n", {}},
      {"a dot and a tie after a rest", song + "EK1 c r. r^8 d EKOF\n", {}},
      {"a tie before any note", song + "EK1 ^8 c EKOF\n", {}},
      {"an octave before the first note", song + "EK1 o5 c d EKOF\n", {}},
      {"an octave after the last note", song + "EK1 c d o5 EKOF\n", {}},
      {"the octave the note was played in", song + "EK1 c o4 d EKOF\n", {}},
      {"the octave reached by steps before the block", "@EK1 = { 8 16 }\nA o3 > EK1 c o4 d EKOF\n", {}},
      {"the same octave again", song + "EK1 o5 c o5 d EKOF\n", {}},
      {"no octave before the block on its line", "@EK1 = { 8 16 }\nA EK1 c o5 d EKOF\n", {}},
      {"a loop before the block", "@EK1 = { 8 16 }\nA o4 [c d >]2 EK1 c o5 d EKOF\n", {}},
      {"style 3 echoes the note just played", "@EK1 = { 8 16 v12 v6 @1 @2 3 }\nEK1 c o5 d EKOF\n", {}},
      {"a volume after the last note", song + "EK1 c d v8 EKOF\n", {}},
      {"a volume where the definition sets none", "@EK1 = { 8 16 }\nEK1 c v8 d EKOF\n", {}},
      {"a timbre where both timbres are the same", "@EK1 = { 8 16 v12 v6 @1 @1 }\nEK1 c @3 d EKOF\n", {}},
      {"a timbre where the definition sets none", "@EK1 = { 8 16 v12 v6 }\nEK1 c @3 d EKOF\n", {}},
      {"an envelope is no timbre", song + "EK1 c @v1 d EKOF\n", {}},
      {"a length where the definition sets none", "@EK1 = {}\nEK1 l16 c d EKOF\n", {}},
      {"commands in capitals", song + "EK1 c D10 EP1 d EKOF\n", {}},
      {"a comment after the block", song + "EK1 c d EKOF ; bar 1\n", {}},
      {"words in a block opened in a comment", std::string(kDefinition) + "; EK1 is the lead\nc o4 d EKOF\n",
       {"2:3: echo block EK1 opens after a \";\" on its line and is expanded all the same; write "
        "\"EK\" and a digit in a comment only where a block begins [in-comment]",
        "2:18: echo block EK1 runs over a line end, which is dropped: the next line is joined to "
        "this one; end the block with \"EKOF\" before the line end [line-end]"}},
  });
}

TEST(SongWarningsTest, DefinitionsNoBlockCanUse) {
  // Number 0 lies inside the table, so it is stored and gets no definition-number warning, but
  // "EK0" opens no block and nothing can use it. Without a "{" nothing is stored, and the row is
  // silent. Behind a ";" only the in-comment warning is given.
  expectWarnings({
      {"no space before the brace", "@EK1={8 16 v12 v6 @1 @2}\n@EK2 = { 4 8 v10 v5 }\n",
       {"1:6: definition 1 has no space before its \"{\": its number runs on up to the next "
        "space, and it takes the fields after the \"{\" at line 2, column 8; write a space before "
        "the \"{\", as \"@EK1= {\" [space-before-brace]"}},
      {"no space before the only brace", "@EK3{8 16 v12}\n",
       {"1:5: definition 3 has no space before its \"{\": its number runs on up to the next "
        "space, and it defines nothing; write a space before the \"{\", as \"@EK3 {\" "
        "[space-before-brace]"}},
      {"no number", "@EK = { 8 16 }\n",
       {"1:4: this definition has no number, so it is stored as definition 0, which no block can "
        "use: blocks are numbered from 1; number it from 1 to 127, as \"@EK1 = {\" "
        "[unusable-definition]"}},
      {"number 0", "@EK0 = { 8 16 }\n",
       {"1:4: definition 0 is stored, which no block can use: blocks are numbered from 1; number "
        "it from 1 to 127, as \"@EK1 = {\" [unusable-definition]"}},
      {"spaces where they belong", "@EK1 ={8 16}\n@EK2= {8 16}\n  @EK3 = { 8 }\n", {}},
      {"number 0 without a brace stores nothing", "@EK0 = 8 16\n", {}},
      {"number 0 in a comment", "; @EK0 = { 8 }\n",
       {"1:3: definition 0 stands after a \";\" on its line and counts all the same; delete it if "
        "it should not count [in-comment]"}},
  });
}

// "@EK" is replaced wherever it stands, also where no number or brace follows, which damages a
// title. The warning shows the line as it will read, without its carriage return. Three bytes
// replace three, so the columns of everything behind it stay the same.
TEST(SongWarningsTest, KeywordInOtherText) {
  // Three things may come before the keyword without a warning: blanks, a UTF-8 mark and another
  // definition on the line. The mark still counts as three columns, which is why "@EK" after the
  // mark and "#TITLE " is at column 11.
  expectWarnings({
      {"in a title", "#TITLE My @EK song\n",
       {"1:11: this \"@EK\" stands inside a \"#\" directive and is turned into \";;;\" all the "
        "same: the line reads \"#TITLE My ;;; song\"; keep \"@EK\" out of other text, and write it "
        "only where a definition begins its line [keyword-in-text]"}},
      {"straight after a word, with CR LF", "Song@EK1 = { 8 }\r\n",
       {"1:5: this \"@EK\" stands inside other text and is turned into \";;;\" all the same: the "
        "line reads \"Song;;;1 = { 8 }\"; keep \"@EK\" out of other text, and write it only where "
        "a definition begins its line [keyword-in-text]"}},
      {"two definitions on a line", "@EK1 = { 8 } @EK2 = { 4 }\n", {}},
      {"indented", "\t @EK1 = { 8 }\n", {}},
      {"after UTF-8's mark", "\xEF\xBB\xBF@EK1 = { 8 }\n", {}},
      {"in a title after UTF-8's mark", "\xEF\xBB\xBF#TITLE @EK",
       {"1:11: this \"@EK\" stands inside a \"#\" directive and is turned into \";;;\" all the "
        "same: the line reads \"#TITLE ;;;\"; keep \"@EK\" out of other text, and write it only "
        "where a definition begins its line [keyword-in-text]"}},
  });
}

// Covers text that is left as it stands but looks like part of a block. One slip should give one
// warning: the "EKOF" behind a misspelled "ek1" is not reported as stray as well, and neither is
// the one left over when "EK2 " has already closed the block. The suggested spelling is built from
// the number found, so "EK 1" and "ek1" both lead to "EK1".
TEST(SongWarningsTest, TextAroundBlocks) {
  // Letters before "ek" make it the end of a word, as in "Geek1", and without a number it is no
  // opening either. Comments and directives are skipped for misspelled openings and stray
  // closings. Text behind a trailer is reported even in a song without any definition, so this
  // check does not depend on there being something to expand.
  expectWarnings({
      {"openings in other letters",
       std::string(kDefinition) + "A ek1 c EKOF\nB Ek12 c EKOF\nC EK 1 c ekof\n",
       {"2:3: \"ek1\" opens no echo block: only \"EK\" in capitals directly followed by the number "
        "does, so it goes to the compiler as it stands; write \"EK1\" [misspelled-opening]",
        "3:3: \"Ek12\" opens no echo block: only \"EK\" in capitals directly followed by the "
        "number does, so it goes to the compiler as it stands; write \"EK12\" [misspelled-opening]",
        "4:3: \"EK 1\" opens no echo block: only \"EK\" in capitals directly followed by the "
        "number does, so it goes to the compiler as it stands; write \"EK1\" "
        "[misspelled-opening]"}},
      {"a closing that closes nothing",
       "@EK1 = { 8 16 }\nA EK1 c EKOF d EKOF\nB e EKOF\n",
       {"2:16: \"EKOF\" closes no echo block and goes to the compiler as it stands; delete it, or "
        "open the block before it with \"EK\" and the number of its definition [stray-closing]",
        "3:5: \"EKOF\" closes no echo block and goes to the compiler as it stands; delete it, or "
        "open the block before it with \"EK\" and the number of its definition [stray-closing]"}},
      {"text after an earlier run's trailer",
       std::string(kDefinition) + "A c;" + std::string(kTrailer).substr(1) + " d e\n",
       {"2:63: this text follows the trailer of an earlier run on its line, so the compiler "
        "reads it as part of that comment; start it on a line of its own [after-trailer]"}},
      // Notes appended to an expanded song, which holds no definition.
      {"text after the trailer of a song with no definition left",
       "A c d\n" + std::string(kTrailer) + " e f\n",
       {"2:60: this text follows the trailer of an earlier run on its line, so the compiler "
        "reads it as part of that comment; start it on a line of its own [after-trailer]"}},
      {"a song with no definition and its trailer alone", "A c d\n" + std::string(kTrailer), {}},
      {"an opening ends a word", std::string(kDefinition) + "A Geek1 c\n", {}},
      {"an opening with no number after it", std::string(kDefinition) + "A ek c\n", {}},
      {"in a comment or a directive",
       std::string(kDefinition) + "A c ; ek1 d EKOF\n#TITLE EK 1 EKOF\n",
       {}},
      {"a directive after UTF-8's mark",
       "\xEF\xBB\xBF#TITLE EK 1 EKOF\n" + std::string(kDefinition),
       {}},
      {"an opening after UTF-8's mark",
       "\xEF\xBB\xBF"
       "ek1 c EKOF\n" +
           std::string(kDefinition),
       {"1:4: \"ek1\" opens no echo block: only \"EK\" in capitals directly followed by the number "
        "does, so it goes to the compiler as it stands; write \"EK1\" [misspelled-opening]"}},
      {"after a block closed by other bytes",
       std::string(kDefinition) + "A EK1 c EK2 d EKOF\n",
       {"2:9: echo block EK1 is closed by \"EK2 \" rather than \"EKOF\": those bytes are removed "
        "with the block, and what follows them stays unexpanded; close the block with \"EKOF\" "
        "[closed-early]",
        "2:13: after echo block EK1 the note \"d\" at line 2, column 13 plays at the echo's "
        "volume \"v6\" and timbre \"@2\"; "
        "write \"v12@1\" after \"EKOF\" to play it as the block's main notes "
        "[volume-after-block]"}},
      {"a closing in a block's joined line",
       std::string(kDefinition) + "A EK1 c\nd EKOF e\n",
       {"2:8: echo block EK1 runs over a line end, which is dropped: the next line is joined to "
        "this one; end the block with \"EKOF\" before the line end [line-end]",
        "3:7: after echo block EK1 the note \"e\" at line 3, column 8 plays at the echo's "
        "volume \"v6\" and timbre \"@2\"; "
        "write \"v12@1\" after \"EKOF\" to play it as the block's main notes "
        "[volume-after-block]"}},
      {"the trailer on a line of its own",
       std::string(kDefinition) + "A c\n" + kTrailer + "\r\nB d\n",
       {}},
      {"the trailer at the end", std::string(kDefinition) + "A c\n" + kTrailer, {}},
      {"a later trailer after an earlier one",
       std::string(kDefinition) + "A c\n" + kTrailer + kTrailer,
       {}},
  });
}

TEST(SongWarningsTest, SilencedKindsAreNotCollected) {
  ExpansionSettings settings;
  settings.collectWarnings = true;
  // The song below has slips of both kinds, "c#" for the sharp and "d > e" for the octave, beside
  // an undefined block, so the list shows whether silencing drops these two and keeps the third.
  settings.silencedWarnings = {WarningKind::octave, WarningKind::sharp};
  const Result<SongExpansion> expansion =
      expandSong(std::string(kDefinition) + "EK1 c# d > e EKOF\nEK5 c EKOF\n", settings);
  // Has to stop the test when it fails, because the next line reads the first element, which an
  // empty list does not have.
  ASSERT_EQ(expansion->warnings.size(), 1u);
  EXPECT_EQ(expansion->warnings[0].kind, WarningKind::undefinedDefinition);
}

// The list of names follows the order of the WarningKind values, so a name's index is the value of
// its kind. Going from name to kind and back also shows that no name occurs twice: a lookup gives
// one kind, and the index of the second copy would not match it. A new kind needs its name at the
// position of its value.
TEST(SongWarningsTest, EveryKindHasItsOwnName) {
  const std::vector<std::string_view>& names = warningKindNames();
  for (size_t index = 0; index < names.size(); ++index) {
    const std::optional<WarningKind> kind = warningKindNamed(names[index]);
    // The lines after this use the value inside the optional, so an unknown name has to end the
    // test here.
    ASSERT_TRUE(kind.has_value()) << names[index];
    EXPECT_EQ(static_cast<size_t>(*kind), index) << names[index];
    EXPECT_EQ(warningKindName(*kind), names[index]);
  }
  // Names are matched with their case: the octave warning is called "octave", so a capital letter
  // makes it unknown.
  EXPECT_FALSE(warningKindNamed("Octave").has_value());
  EXPECT_FALSE(warningKindNamed("").has_value());
}

// Guards the rule that collecting warnings only observes. Code that looks for slips must not alter
// what is written, or a song would compile differently depending on a setting about messages.
TEST(SongWarningsTest, WarningsChangeNothingInTheResult) {
  // Chosen to set off several checks at once: a definition without its "}", a block closed by
  // another opening, and a definition number above 127.
  const std::string song = "@EK1 = { 8 16 v12 v6\nEK1 c d EK0 EK2 e EKOF\n@EK300 = {}\n";
  ExpansionSettings settings;
  settings.collectWarnings = true;
  const Result<SongExpansion> warned = expandSong(song, settings);
  const Result<SongExpansion> silent = expandSong(song);
  // Without this the comparison of the texts could pass on a song that gave no warnings and would
  // show nothing about collecting them.
  EXPECT_FALSE(warned->warnings.empty());
  EXPECT_TRUE(silent->warnings.empty());
  EXPECT_EQ(warned->text, silent->text);
}

}  // namespace
}  // namespace quilvane

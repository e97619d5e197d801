// The ranges and fixes of the warnings, as analyzeSong records them, and the
// edits that apply them to a song.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/song_expansion.h"
#include "common/text_fixes.h"
#include "expansion/song_trailer.h"
#include "reference/song_generator.h"
#include "support/text_dump.h"

namespace quilvane {
namespace {

// "line:column" of a file offset, counted here from the song itself.
std::string placeOf(const std::string& song, int64_t offset) {
  // Lines and columns count from 1, and columns count bytes. The scan stops before the offset
  // itself, so a newline still belongs to the line it ends. For "ab\ncd", offset 2 gives 1:3,
  // while offset 3 gives 2:1 because lineStart has moved to 3.
  int line = 1;
  int64_t lineStart = 0;
  for (int64_t at = 0; at < offset; ++at) {
    if (song[static_cast<size_t>(at)] == '\n') {
      ++line;
      lineStart = at + 1;
    }
  }
  return std::to_string(line) + ":" + std::to_string(offset - lineStart + 1);
}

// Writes the same form as placeOf, so a recorded position and one counted from the song can be
// compared as strings.
std::string positionText(const TextPosition& position) {
  return std::to_string(position.line) + ":" + std::to_string(position.column);
}

// One diagnostic as a line: its range, its kind and its fix's edits, each as
// the range it replaces and the text it writes:
//   2:6-2:7 [sharp] fix 2:6-2:7 "+", 2:11-2:12 "+"
std::string dumpOf(const std::string& song, const SongDiagnostic& diagnostic) {
  // Both ends are offsets into the song before any edit, with the end exclusive. A diagnostic
  // about a spot between two bytes therefore has equal ends, as in "2:17-2:17".
  std::string dump = placeOf(song, diagnostic.start) + "-" + placeOf(song, diagnostic.end) + " [" +
                     std::string(warningKindName(diagnostic.kind)) + "]";
  // The record's own lines and columns agree with the song's.
  EXPECT_EQ(positionText(diagnostic.startPosition), placeOf(song, diagnostic.start)) << dump;
  EXPECT_EQ(positionText(diagnostic.endPosition), placeOf(song, diagnostic.end)) << dump;
  // The expected strings of the tables end in "no fix" for these, so a fix that appears where none
  // is expected changes the dump and fails the row.
  if (diagnostic.fix.empty()) return dump + " no fix";
  dump += " fix";
  for (size_t index = 0; index < diagnostic.fix.size(); ++index) {
    const TextReplacement& edit = diagnostic.fix[index];
    // An insertion shows as an empty range and a deletion as an empty text. Edits are written in
    // the order the fix holds them, so the expected strings fix that order too.
    dump += std::string(index == 0 ? " " : ", ") + placeOf(song, edit.start) + "-" +
            placeOf(song, edit.end) + " \"" + testing::visible(edit.text) + "\"";
  }
  return dump;
}

// One row of a table for expectFixes. The song may raise warnings of other kinds as well, since
// only those of `kind` are looked at, and there must be exactly one of them.
struct FixCase {
  const char* name;
  std::string song;
  WarningKind kind;
  std::string diagnostic;  // as dumpOf writes it
  std::string fixedSong;   // the song with that diagnostic's fix made; empty: it has none
};

// Runs each row twice: once on the song as given, to compare the range and the fix, and once on
// the song with the fix applied, to see that the kind is gone. An ASSERT that fails leaves this
// function, so the rows after it do not run.
void expectFixes(const std::vector<FixCase>& cases) {
  for (const FixCase& row : cases) {
    SCOPED_TRACE(std::string(row.name) + ": " + testing::visible(row.song));
    const Result<SongExpansion> analysis = analyzeSong(row.song);
    ASSERT_TRUE(analysis) << analysis.failure().reason;
    // The pointers reach into `analysis`, which lives until the end of the row, so no diagnostic
    // is copied.
    std::vector<const SongDiagnostic*> ofKind;
    for (const SongDiagnostic& diagnostic : analysis->diagnostics) {
      if (diagnostic.kind == row.kind) ofKind.push_back(&diagnostic);
    }
    // Must stop the row here: the lines below read the first element, which an empty list does not
    // have.
    ASSERT_EQ(ofKind.size(), 1u);
    EXPECT_EQ(dumpOf(row.song, *ofKind[0]), row.diagnostic);
    // An empty fixedSong stands for "no fix", so a row cannot expect a fix that leaves an empty
    // song.
    if (row.fixedSong.empty()) {
      EXPECT_TRUE(ofKind[0]->fix.empty());
      continue;
    }
    // Only this diagnostic's edits are applied; fixes of other kinds in the same song are left
    // out, so the fixed song shows the effect of one fix.
    const Result<FixedText> fixed = applyTextReplacements(row.song, ofKind[0]->fix);
    ASSERT_TRUE(fixed) << fixed.failure().reason;
    EXPECT_EQ(testing::visible(fixed->text), testing::visible(row.fixedSong));
    // The song fixed warns no more of the kind. (The result is held: a
    // loop over a member of a temporary reads it after its end.)
    const Result<SongExpansion> afterFixes = analyzeSong(fixed->text);
    ASSERT_TRUE(afterFixes) << afterFixes.failure().reason;
    for (const SongDiagnostic& after : afterFixes->diagnostics) {
      // Other kinds may still be reported after the fix. For example, correcting an octave may
      // leave a volume warning standing without failing the row.
      EXPECT_NE(after.kind, row.kind) << dumpOf(fixed->text, after) << ": " << after.message;
    }
  }
}

// Main notes play at v12@1 and echo notes at v6@2, so a block that ends on an echo note leaves the
// channel at v6@2. The fixes below that write "v12@1" bring it back.
constexpr const char* kDefinition = "@EK1 = { 8 16 v12 v6 @1 @2 }\n";
// Main and echo notes share v12 and @1, so a block leaves volume and timbre as its main notes had
// them, and rows about other kinds are not mixed with warnings about those.
constexpr const char* kPlainDefinition = "@EK1 = { 8 16 v12 v12 @1 @1 }\n";
std::string withDefinition(const char* notes) { return kDefinition + std::string(notes); }
std::string withPlainDefinition(const char* notes) { return kPlainDefinition + std::string(notes); }

// A fix of several edits covers the whole block, while the range marks the first place only. In
// "EK1 C D E+ c EKOF" the range is the C at 2:5, but the edits reach C, D and E; the "+" and the
// lower-case c stay untouched.
TEST(WarningFixesTest, InsideBlocks) {
  expectFixes({
      {"every sharp of the block", withPlainDefinition("EK1 c# d f# EKOF\n"), WarningKind::sharp,
       "2:6-2:7 [sharp] fix 2:6-2:7 \"+\", 2:11-2:12 \"+\"",
       withPlainDefinition("EK1 c+ d f+ EKOF\n")},
      // Fixes that would make other text notes, or notes music after a
      // block, are left to the composer: other warnings would judge that
      // text for the first time.
      {"a number that runs on", withPlainDefinition("EK1c e g EKOF\n"), WarningKind::numberRunsOn,
       "2:4-2:5 [number-runs-on] no fix", ""},
      {"a number that runs on over a tab", withPlainDefinition("EK1\tc e EKOF\n"),
       WarningKind::numberRunsOn, "2:4-2:6 [number-runs-on] no fix", ""},
      {"a closing with a space", withPlainDefinition("EK1 c d ek of e EKOF\n"),
       WarningKind::misspelledClosing, "2:9-2:14 [misspelled-closing] no fix", ""},
      {"every note in capitals", withPlainDefinition("EK1 C D E+ c EKOF\n"),
       WarningKind::upperCaseNote,
       "2:5-2:6 [upper-case-note] fix 2:5-2:6 \"c\", 2:7-2:8 \"d\", 2:9-2:10 \"e\"",
       withPlainDefinition("EK1 c d e+ c EKOF\n")},
      {"a closing by other bytes has no certain fix", withDefinition("EK1 c d EK2 e f EKOF\n"),
       WarningKind::closedEarly, "2:9-2:13 [closed-early] no fix", ""},
      {"a tie after the closing has no certain fix", withPlainDefinition("EK1 c d EKOF^8 e\n"),
       WarningKind::lengthAfterClosing, "2:13-2:15 [length-after-closing] no fix", ""},
      {"a length after a note has no certain fix", withPlainDefinition("EK1 c8 d EKOF\n"),
       WarningKind::lengthAfterNote, "2:6-2:7 [length-after-note] no fix", ""},
  });
}

// Fixes here are insertions, and where they go matters. "EK1 c d > e EKOF" is 16 bytes long, so
// 2:17 is right after the closing. Octave steps go there, but with "EKOF > e" the volume fix goes
// to 2:19, past the step that makes up for the octave, though the range stays at 2:17. With "EKOF
// > > e" it stays at 2:19, before the second step, which is music.
TEST(WarningFixesTest, AfterBlocks) {
  expectFixes({
      {"an octave lower", withDefinition("EK1 c d > e EKOF v12@1 f\n"), WarningKind::octave,
       "2:17-2:17 [octave] fix 2:17-2:17 \">\"", withDefinition("EK1 c d > e EKOF> v12@1 f\n")},
      {"made up for only in part", withDefinition("EK1 c > d >> e EKOF > v12@1 f\n"),
       WarningKind::octave, "2:20-2:20 [octave] fix 2:20-2:20 \">\"",
       withDefinition("EK1 c > d >> e EKOF> > v12@1 f\n")},
      {"a step the other way stays music", withDefinition("EK1 c d > e EKOF < v12@1 f\n"),
       WarningKind::octave, "2:17-2:17 [octave] fix 2:17-2:17 \">\"",
       withDefinition("EK1 c d > e EKOF> < v12@1 f\n")},
      {"an octave higher", withDefinition("EK1 c < d EKOF v12@1 e\n"), WarningKind::octave,
       "2:15-2:15 [octave] fix 2:15-2:15 \"<\"", withDefinition("EK1 c < d EKOF< v12@1 e\n")},
      {"volume and timbre", withDefinition("EK1 c d EKOF e\n"), WarningKind::volumeAfterBlock,
       "2:13-2:13 [volume-after-block] fix 2:13-2:13 \"v12@1\"",
       withDefinition("EK1 c d EKOFv12@1 e\n")},
      {"the timbre only", withDefinition("EK1 c d EKOF v12 e\n"), WarningKind::volumeAfterBlock,
       "2:13-2:13 [volume-after-block] fix 2:13-2:13 \"@1\"",
       withDefinition("EK1 c d EKOF@1 v12 e\n")},
      {"after the steps that follow the closing", withDefinition("EK1 c d > e EKOF > e\n"),
       WarningKind::volumeAfterBlock, "2:17-2:17 [volume-after-block] fix 2:19-2:19 \"v12@1\"",
       withDefinition("EK1 c d > e EKOF >v12@1 e\n")},
      {"after the steps that make up, before the music's own",
       withDefinition("EK1 c d > e EKOF > > e\n"), WarningKind::volumeAfterBlock,
       "2:17-2:17 [volume-after-block] fix 2:19-2:19 \"v12@1\"",
       withDefinition("EK1 c d > e EKOF >v12@1 > e\n")},
  });
}

TEST(WarningFixesTest, TextAroundBlocksAndDefinitions) {
  // Adding 1 to the pointer drops the trailer's first character, and "A c;" stands before the
  // rest. That makes this line three bytes longer than one holding the whole trailer, which is why
  // the text after it starts at 2:63 here and at 2:60 in the row that uses kTrailer alone.
  const std::string trailerLine = std::string("A c;") + (kTrailer + 1);
  // The line break a trailer fix inserts follows the line's own ending: "\r\n" on a CR LF line,
  // "\n" on an LF line. It goes after the space and before the text, so that space stays on the
  // trailer's line.
  expectFixes({
      {"an opening in lower case", withDefinition("A ek1 c EKOF\n"), WarningKind::misspelledOpening,
       "2:3-2:6 [misspelled-opening] fix 2:3-2:6 \"EK1\"", withDefinition("A EK1 c EKOF\n")},
      {"an opening with a space", withDefinition("C EK 12 c ekof\n@EK12 = { 8 }\n"),
       WarningKind::misspelledOpening, "2:3-2:8 [misspelled-opening] fix 2:3-2:8 \"EK12\"",
       withDefinition("C EK12 c ekof\n@EK12 = { 8 }\n")},
      {"text after a trailer, on a line ended by CR LF",
       withDefinition("") + trailerLine + " d e\r\n", WarningKind::afterTrailer,
       "2:63-2:66 [after-trailer] fix 2:63-2:63 \"\\r\\n\"",
       withDefinition("") + trailerLine + " \r\nd e\r\n"},
      {"text after a trailer, on a line ended by LF", withDefinition("") + trailerLine + " d e\n",
       WarningKind::afterTrailer, "2:63-2:66 [after-trailer] fix 2:63-2:63 \"\\n\"",
       withDefinition("") + trailerLine + " \nd e\n"},
      {"text after a trailer in a song with no definition left",
       std::string("A c\n") + kTrailer + " d e\n", WarningKind::afterTrailer,
       "2:60-2:63 [after-trailer] fix 2:60-2:60 \"\\n\"",
       std::string("A c\n") + kTrailer + " \nd e\n"},
      {"every comma between fields", "@EK1 = { 8, 16 ,v12 , v6 }\nA EK1 c EKOF\n",
       WarningKind::fieldComma,
       "1:11-1:12 [field-comma] fix 1:11-1:12 \"\", 1:16-1:17 \"\", 1:21-1:22 \"\"",
       "@EK1 = { 8 16 v12  v6 }\nA EK1 c EKOF\n"},
      {"every semicolon and comma between fields", "@EK1 = { 8; 16 ,v12 ; v6 }\nA EK1 c EKOF\n",
       WarningKind::fieldComma,
       "1:11-1:12 [field-comma] fix 1:11-1:12 \"\", 1:16-1:17 \"\", 1:21-1:22 \"\"",
       "@EK1 = { 8 16 v12  v6 }\nA EK1 c EKOF\n"},
      {"no space before a brace", "@EK3{8 16 v12}\n", WarningKind::spaceBeforeBrace,
       "1:5-1:6 [space-before-brace] fix 1:5-1:5 \" \"", "@EK3 {8 16 v12}\n"},
      {"a closing that closes nothing has two fixes, so none",
       "@EK1 = { 8 16 }\nA EK1 c EKOF d EKOF\n", WarningKind::strayClosing,
       "2:16-2:20 [stray-closing] no fix", ""},
      {"an opening in a directive: what the title says is the composer's",
       withDefinition("#TITLE EK1 demo\nA EK1 c EKOF\n"), WarningKind::openingInDirective,
       "2:8-2:11 [opening-in-directive] no fix", ""},
      {"EK0 opens no block, and its number is unknown", withDefinition("A EK0 c EKOF\n"),
       WarningKind::zeroBlock, "2:3-2:6 [zero-block] no fix", ""},
  });
}

// The text after a trailer is covered up to its line end, not past it.
TEST(WarningFixesTest, RangeStopsAtTheLineEnd) {
  const std::string song = withDefinition("A c;") + (kTrailer + 1) + " d\ne\n";
  const Result<SongExpansion> analysis = analyzeSong(song);
  // The diagnostic is read by index next, so the test has to stop if there is none.
  ASSERT_EQ(analysis->diagnostics.size(), 1u);
  // Covers the rest of its line only: " d" up to the line end.
  EXPECT_EQ(dumpOf(song, analysis->diagnostics[0]),
            "2:63-2:64 [after-trailer] fix 2:63-2:63 \"\\n\"");
}

// One row of edits made to "abcdef". An edit replaces the bytes from its start up to, but not
// including, its end, so equal numbers mean an insertion.
struct EditCase {
  const char* name;
  std::vector<TextReplacement> edits;
  std::string result;  // or the failure's message, after "failed: "
};

// Touching is allowed and overlapping is not. Replacing 1 to 3 with "X" and inserting "<" at 1 and
// ">" at 3 gives "a<X>def" whatever order they are listed in, while an insertion at 2 inside a
// replacement of 1 to 4 is refused. Insertions at the same place keep the order they were listed
// in.
TEST(WarningFixesTest, AppliesEditsAndRefusesOverlaps) {
  const std::string text = "abcdef";
  const std::vector<EditCase> cases = {
      {"none", {}, "abcdef"},
      {"a replacement", {{1, 3, "X"}}, "aXdef"},
      {"in any order", {{4, 5, "Y"}, {0, 1, ""}}, "bcdYf"},
      {"insertions at one place, in order", {{2, 2, "1"}, {2, 2, "2"}}, "ab12cdef"},
      {"an insertion at the edges of a replacement",
       {{3, 3, ">"}, {1, 3, "X"}, {1, 1, "<"}},
       "a<X>def"},
      {"at the very end", {{6, 6, "!"}}, "abcdef!"},
      {"overlapping replacements",
       {{1, 3, "X"}, {2, 4, "Y"}},
       "failed: the edits of bytes 1 to 3 and of bytes 2 to 4 overlap"},
      {"an insertion inside a replacement",
       {{1, 4, "X"}, {2, 2, "Y"}},
       "failed: the edits of bytes 1 to 4 and of bytes 2 to 2 overlap"},
      {"past the end",
       {{5, 7, ""}},
       "failed: the edit of bytes 5 to 7 reaches outside the text of 6 bytes"},
      {"backwards",
       {{3, 2, ""}},
       "failed: the edit of bytes 3 to 2 reaches outside the text of 6 bytes"},
  };
  // Success and failure are folded into one string, so a row checks either the fixed text or the
  // exact failure message.
  for (const EditCase& row : cases) {
    const Result<FixedText> fixed = applyTextReplacements(text, row.edits);
    EXPECT_EQ(fixed ? fixed->text : "failed: " + fixed.failure().reason, row.result) << row.name;
    if (!fixed) continue;
    // The kept stretches are the bytes no edit replaced, each where it
    // stands in the fixed text, in order: all but the replaced ones.
    int64_t keptBytes = 0;
    // Where the previous stretch ended in the original text. A stretch may start exactly there:
    // after insertions at 2, "ab" and "cdef" touch in the original but stand at 0 and 4 in the
    // fixed text.
    int64_t lastEnd = 0;
    for (const KeptStretch& stretch : fixed->kept) {
      EXPECT_GT(stretch.length, 0) << row.name;
      EXPECT_GE(stretch.fileStart, lastEnd) << row.name;
      EXPECT_EQ(fixed->text.substr(stretch.textStart, stretch.length),
                text.substr(stretch.fileStart, stretch.length))
          << row.name;
      keptBytes += stretch.length;
      lastEnd = stretch.fileStart + stretch.length;
    }
    // Insertions add nothing to this sum, and accepted edits do not overlap, so no byte is counted
    // twice. With the edits 4 to 5 and 0 to 1, two bytes are replaced and four kept, which makes
    // the six of the text.
    int64_t replacedBytes = 0;
    for (const TextReplacement& edit : row.edits) replacedBytes += edit.end - edit.start;
    EXPECT_EQ(keptBytes + replacedBytes, static_cast<int64_t>(text.size())) << row.name;
  }
  // Each entry gives the start in the fixed text, the start in the original and the length. In
  // "a<X>def" the "a" stays at 0, while "def" moves from 3 to 4 because two bytes became three.
  const std::vector<KeptStretch> aroundReplacement = {{0, 0, 1}, {4, 3, 3}};
  EXPECT_EQ(applyTextReplacements(text, {{3, 3, ">"}, {1, 3, "X"}, {1, 1, "<"}}).value().kept,
            aroundReplacement);
}

// Applies every fix of a run of `song` and checks that the next run warns
// no more of the kinds fixed than the first run left without a fix.
void expectFixesHold(const std::string& song, const std::string& label) {
  const Result<SongExpansion> first = analyzeSong(song);
  if (!first) return;  // a song refused warns of nothing
  std::vector<TextReplacement> edits;
  // Counts what the second run is still allowed to report: a warning without a fix is expected to
  // come back.
  std::map<WarningKind, int> unfixed;  // of the kinds that have fixes
  std::map<WarningKind, int> fixed;
  for (const SongDiagnostic& diagnostic : first->diagnostics) {
    if (diagnostic.fix.empty()) {
      ++unfixed[diagnostic.kind];
      continue;
    }
    ++fixed[diagnostic.kind];
    // All edits are gathered before any is applied, since their offsets refer to the song as it
    // was; applying one fix at a time would shift the places of those after it.
    edits.insert(edits.end(), diagnostic.fix.begin(), diagnostic.fix.end());
  }
  if (edits.empty()) return;
  const Result<FixedText> fixedSong = applyTextReplacements(song, edits);
  // This also fails when the fixes of two diagnostics overlap, because applyTextReplacements
  // refuses overlapping edits.
  ASSERT_TRUE(fixedSong) << label << ": " << fixedSong.failure().reason << "\n"
                                   << testing::visible(song);
  std::map<WarningKind, int> after;
  std::string shown;
  const Result<SongExpansion> second = analyzeSong(fixedSong->text);
  for (const SongDiagnostic& diagnostic : second->diagnostics) {
    // A kind that had no fix in the first run is not judged, even if it turns up only after the
    // edits.
    if (fixed.count(diagnostic.kind) == 0) continue;
    ++after[diagnostic.kind];
    shown += "\n  " + dumpOf(fixedSong->text, diagnostic) + ": " + diagnostic.message;
  }
  for (const auto& [kind, count] : after) {
    // For a kind with two fixed warnings and one unfixed, the second run may report one at most. A
    // kind whose warnings all had fixes has no entry in `unfixed`, and the lookup then gives 0, so
    // none may remain.
    EXPECT_LE(count, unfixed[kind])
        << label << ": [" << warningKindName(kind) << "] after the fixes of\n"
        << testing::visible(song) << "\nin\n"
        << testing::visible(fixedSong->text) << shown;
  }
}

// The fixes a run writes at once: each warning's whole fix, in the
// warnings' order, but for one that overlaps a fix taken before it, which
// waits for the next run.
TEST(WarningFixesTest, FixesOfWarningsTakenTogether) {
  // The fixes taken are X over 1 to 3, "<" at 3, P over 5 to 6 and Q at 8, which gives
  // "aX<dePghQij".
  const std::string song = "abcdefghij";
  WarningList list(song);
  list.add(WarningKind::sharp, 1, std::string("first"), {1, {{1, 3, "X"}}});
  list.add(WarningKind::sharp, 2, std::string("overlaps the first"), {1, {{2, 4, "Y"}}});
  // Place 3 also lies inside the 2 to 4 edit of the warning before it. Taking this fix shows that
  // a fix passed over does not block later ones.
  list.add(WarningKind::sharp, 3, std::string("at the first's edge"), {1, {{3, 3, "<"}}});
  list.add(WarningKind::sharp, 5, std::string("two edits"), {1, {{5, 6, "P"}, {8, 8, "Q"}}});
  // Its range holds the insertion at 8, the second edit of the warning before it, so every edit of
  // a taken fix has to be compared, not just its first.
  list.add(WarningKind::sharp, 6, std::string("inside the last"), {1, {{7, 9, "Z"}}});
  list.add(WarningKind::sharp, 7, std::string("no fix"));
  const PlacedWarnings warnings = list.takeSorted();
  const WarningFixes fixes = fixesOfWarnings(warnings);
  // Counts warnings, not edits: the three taken bring four edits, and the warning without a fix
  // does not count.
  EXPECT_EQ(fixes.fixedWarnings, 3u);
  const Result<FixedText> fixed = applyTextReplacements(song, fixes.edits);
  ASSERT_TRUE(fixed) << fixed.failure().reason;
  EXPECT_EQ(fixed->text, "aX<dePghQij");
}

TEST(WarningFixesTest, FixesOfEveryExampleHold) {
  int songs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(QUILVANE_EXAMPLES)) {
    const std::string name = entry.path().filename().string();
    // The expected results lie in the same directory with the same extension, so they are told
    // apart by name.
    if (entry.path().extension() != ".mml" || name.find(".expected") != std::string::npos) continue;
    // Read as binary so that line endings reach the analysis as they are in the file and byte
    // offsets match it.
    std::ifstream file(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    // expectFixesHold returns quietly when a song is refused, so without this check an example
    // that no longer analyzes would pass.
    ASSERT_TRUE(analyzeSong(bytes.str())) << name;
    expectFixesHold(bytes.str(), name);
    ++songs;
  }
  // A wrong or emptied examples directory would otherwise let the test pass without checking
  // anything.
  EXPECT_GE(songs, 6);
}

TEST(WarningFixesTest, FixesOfGeneratedSongsHold) {
  int songsWithFixes = 0;
  for (std::uint32_t seed = 0; seed < 3000; ++seed) {
    const std::string song = reference::generateSong(seed);
    // The seed goes into the label so that a failure names the song that caused it.
    expectFixesHold(song, "seed " + std::to_string(seed));
    // A song refused (one that begins with a UTF-16 mark) has no fixes.
    const Result<SongExpansion> analysis = analyzeSong(song);
    // A named empty list, so that both sides of the conditional below are const vectors that
    // already exist and the loop refers to one of them without a copy.
    const std::vector<SongDiagnostic> none;
    for (const SongDiagnostic& diagnostic : analysis ? analysis->diagnostics : none) {
      if (!diagnostic.fix.empty()) {
        ++songsWithFixes;
        // Counts a song once, however many of its diagnostics have fixes.
        break;
      }
    }
    // A failed ASSERT inside expectFixesHold leaves only that function. Without this check the
    // loop would go on through the remaining seeds.
    if (HasFatalFailure()) return;
  }
  // The songs reach the fixes at all.
  EXPECT_GE(songsWithFixes, 100);
}

}  // namespace
}  // namespace quilvane

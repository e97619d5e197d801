/*
 * Runs the whole program in memory through runQuilvane and compares its exit status, both output
 * streams and the folder's files with what a table row expects. Most tests build an array of
 * RunCase rows and pass each to check(), which fills a fresh fake file system, runs once and
 * compares. The texts near the top are shared by the rows, so a change in how blocks are expanded
 * or warnings are worded is made there once. The JSON tests call runQuilvane directly, because
 * they parse the report instead of comparing its text. One of them does several runs on the same
 * file system, and there the order of steps matters.
 */
#include "driver/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "driver/fake_file_system.h"

namespace quilvane {
namespace {

// Printed to standard output once per run, however many songs are named. With -q it is left out,
// and a command line that is refused as mistaken shows none even without -q.
constexpr const char* kBanner =
    "quilvane v0.1 by Dornhelm\n"
    "\n"
    "@EK(num) = {length | length2 | notevol | echovol | (timbre) | (timebre2)}\n"
    "EK(num) <notes> EKOF\n";
// Printed once for each song that cannot be found, and also when no song is named. It normally
// goes to standard output, but under --diff it moves to the error stream, so that standard output
// holds nothing but the diff.
constexpr const char* kPlease = "Please type a valid filename.\n";

// A song without warnings and what a run makes of it.
constexpr const char* kSong = "@EK1 = { 8 16 v12 v6 }\nEK1 c d EKOF\n";
// With "8 16 v12 v6", each note is written at length 8 and volume v12, followed by an echo at
// length 16 and volume v6. The echo repeats the note before: "c d" gives v12c8 v6c16 and then
// v12d8 v6c16, where the first note, having none before it, echoes itself. The text ends without a
// line end, which the diff below relies on.
constexpr const char* kSongResult =
    ";;;1 = { 8 16 v12 v6 }\nv12c8v6c16v12d8v6c16\n"
    ";buffer zone, due to unknown circumstances, this is needed";
// The hunk header counts two old lines and three new ones. The last line, about the missing line
// end, is there because kSongResult ends without one.
constexpr const char* kSongDiff =
    "--- s.mml\n+++ s.mml\n@@ -1,2 +1,3 @@\n-@EK1 = { 8 16 v12 v6 }\n-EK1 c d EKOF\n"
    "+;;;1 = { 8 16 v12 v6 }\n+v12c8v6c16v12d8v6c16\n"
    "+;buffer zone, due to unknown circumstances, this is needed\n"
    "\\ No newline at end of file\n";
// A song with two warnings, of the kinds "octave" and "volume-after-block".
constexpr const char* kWarned = "@EK1 = { 8 16 v12 v6 }\nEK1 c > d EKOF e\n";
// The echo after d is again c, which lies an octave below, so "<" is written before it and nothing
// climbs back. The e after the block therefore sounds an octave too low and at v6 instead of v12,
// which is what the two warnings are about.
constexpr const char* kWarnedResult =
    ";;;1 = { 8 16 v12 v6 }\nv12c8v6c16>v12d8<v6c16 e\n"
    ";buffer zone, due to unknown circumstances, this is needed";
// The two warnings of kWarned, as the text form prints them: with the
// source line and a caret by default, and as errors under -Werror forms.
// Under the caret, the text each one's fix writes after "EKOF".
std::string warnedAbout(const std::string& words, const std::string& kind, bool asError,
                        const std::string& fix) {
  // Column 15 is the one right after "EKOF" in "EK1 c > d EKOF e", where the fix is inserted; the
  // note e that the words mention is at column 16. As an error, only the label and the bracketed
  // kind change, for example "error: " and "[-Werror=octave]".
  return std::string("w.mml:2:15: ") + (asError ? "error: " : "warning: ") + words + " [" +
         (asError ? "-Werror=" : "") + kind + "]\n" +
         "    2 | EK1 c > d EKOF e\n"
         "      |               ^\n"
         "      |               " + fix + "\n";
}
// Reported before volume() at the same place, so rows that expect both join them as octave() +
// volume().
std::string octave(bool asError = false) {
  return warnedAbout(
      "after echo block EK1 the music stands 1 octave lower than the block's own notes leave it, "
      "so the note \"e\" at line 2, column 16 sounds 1 octave lower; add \">\" after \"EKOF\" to "
      "keep the notes that follow where they were",
      "octave", asError, ">");
}
std::string volume(bool asError = false) {
  return warnedAbout(
      "after echo block EK1 the note \"e\" at line 2, column 16 plays at the echo's volume \"v6\"; "
      "write \"v12\" after \"EKOF\" to play it as the block's main notes",
      "volume-after-block", asError, "v12");
}
// A text that a run leaves as it is.
constexpr const char* kPlain = "cdefg\n";

using Files = std::map<std::string, std::string>;

// One row of a table: the run's input and everything it may change. The rows are filled by
// position, so a new field belongs at the end with a default, or each row has to be rewritten.
struct RunCase {
  const char* name;
  Files before;  // the folder's files before the run
  std::vector<std::string> arguments;
  int status;
  std::string out;
  std::string errors;
  // Compared in full, so a row must also list the files that the run leaves alone, and an
  // unexpected extra file fails it.
  Files after;  // the folder's files after it
  // Last and with a default, so that only rows about terminals, backup variables or a closed
  // output need to give one.
  RunEnvironment environment = {};
};

// Each case runs on a file system of its own, in memory: the run's every
// file step goes through it, on every system.
class RunTest : public ::testing::Test {
 protected:
  void fill(const Files& files) {
    // A new object instead of an emptied one, so no file of an earlier row can reach the next.
    files_ = std::make_unique<testing::FakeFileSystem>();
    for (const auto& [name, text] : files) files_->put(name, text);
  }

  Files contents() const { return files_->contentsByName(); }

  void check(const RunCase& test) {
    // Adds the row's name to each failure message below, since the failing line is the same for
    // all rows.
    SCOPED_TRACE(test.name);
    fill(test.before);
    std::ostringstream out;
    std::ostringstream errors;
    // These are EXPECT and not ASSERT checks, so one wrong row still reports its status, streams
    // and files together, and the rows after it still run.
    EXPECT_EQ(runQuilvane(test.arguments, out, errors, *files_, test.environment), test.status);
    EXPECT_EQ(out.str(), test.out);
    EXPECT_EQ(errors.str(), test.errors);
    EXPECT_EQ(contents(), test.after);
  }

  // Made at once, so that a test which never calls fill() can still pass *files_ to a run.
  std::unique_ptr<testing::FakeFileSystem> files_ = std::make_unique<testing::FakeFileSystem>();
};

// What follows the banner on standard output is passed in; two missing songs, for example, expect
// banner(kPlease) + kPlease.
std::string banner(const std::string& after = "") { return kBanner + after; }

TEST_F(RunTest, EverySongNamedInOrder) {
  // Songs are handled in the order named, and one that fails makes the status 1 without stopping
  // the rest. With "missing.mml w.mml gone.mml s.mml", the errors come as missing, the warnings of
  // w.mml, then gone, while both existing songs are still written. Fatal warnings likewise hold
  // back only the song that has them.
  const RunCase cases[] = {
      {"one song", {{"s.mml", kSong}}, {"s.mml"}, 0, banner(), "", {{"s.mml", kSongResult}}},
      {"two songs, one banner",
       {{"s.mml", kSong}, {"w.mml", kWarned}},
       {"s.mml", "w.mml"},
       0,
       banner(),
       octave() + volume(),
       {{"s.mml", kSongResult}, {"w.mml", kWarnedResult}}},
      {"a missing song stops none of the others",
       {{"s.mml", kSong}, {"w.mml", kWarned}},
       {"missing.mml", "w.mml", "gone.mml", "s.mml"},
       1,
       banner(kPlease) + kPlease,
       "quilvane: missing.mml: No such file or directory\n" + octave() + volume() +
           "quilvane: gone.mml: No such file or directory\n",
       {{"s.mml", kSongResult}, {"w.mml", kWarnedResult}}},
      {"-n checks each",
       {{"s.mml", kSong}, {"w.mml", kWarned}},
       {"-n", "w.mml", "s.mml"},
       0,
       banner(),
       octave() + volume(),
       {{"s.mml", kSong}, {"w.mml", kWarned}}},
      {"-W fails one, writes the other",
       {{"s.mml", kSong}, {"w.mml", kWarned}},
       {"-q", "-W", "w.mml", "s.mml"},
       1,
       "",
       octave(true) + volume(true) +
           "quilvane: w.mml: 2 warnings treated as errors; nothing is written\n",
       {{"s.mml", kSongResult}, {"w.mml", kWarned}}},
      {"no song named",
       {},
       {"-q"},
       1,
       kPlease,
       "quilvane: no file name was given\n",
       {}},
  };
  for (const RunCase& test : cases) check(test);
}

TEST_F(RunTest, DiffStatusAsDiffs) {
  // The status is 0 when nothing would change, 1 when something would and 2 on trouble, and with
  // several songs the highest counts. A song whose warnings are fatal gives no diff at all, and no
  // row changes a file.
  const RunCase cases[] = {
      {"nothing would change", {{"p.mml", kPlain}}, {"-q", "--diff", "p.mml"}, 0, "", "",
       {{"p.mml", kPlain}}},
      {"the song would change", {{"s.mml", kSong}}, {"-q", "--diff", "s.mml"}, 1, kSongDiff, "",
       {{"s.mml", kSong}}},
      {"several, the worst",
       {{"s.mml", kSong}, {"p.mml", kPlain}},
       {"-q", "--diff", "p.mml", "s.mml"},
       1,
       kSongDiff,
       "",
       {{"s.mml", kSong}, {"p.mml", kPlain}}},
      {"trouble is 2",
       {{"s.mml", kSong}},
       {"-q", "--diff", "s.mml", "missing.mml"},
       2,
       kSongDiff,
       std::string(kPlease) + "quilvane: missing.mml: No such file or directory\n",
       {{"s.mml", kSong}}},
      {"a fatal warning is trouble",
       {{"w.mml", kWarned}},
       {"-q", "--diff", "-Werror=octave", "w.mml"},
       2,
       "",
       octave(true) + volume() +
           "quilvane: w.mml: 1 warning treated as errors; nothing is written\n",
       {{"w.mml", kWarned}}},
  };
  for (const RunCase& test : cases) check(test);
}

TEST_F(RunTest, WarningOptionsAsGccs) {
  const std::string warnings = octave() + volume();
  // -Werror=octave turns only that kind into an error, so the message counts 1 warning and the
  // other kind keeps its plain form. Kinds switched off by -Wno-KIND are gone before -Werror could
  // count them, and -w silences everything, whether it stands before or after the option that
  // makes warnings fatal.
  const RunCase cases[] = {
      {"-Werror=KIND fails on that kind",
       {{"w.mml", kWarned}},
       {"-q", "-Werror=octave", "w.mml"},
       1,
       "",
       octave(true) + volume() +
           "quilvane: w.mml: 1 warning treated as errors; nothing is written\n",
       {{"w.mml", kWarned}}},
      {"-Werror=KIND passes other kinds",
       {{"w.mml", kWarned}},
       {"-q", "-Werror=sharp", "w.mml"},
       0,
       "",
       warnings,
       {{"w.mml", kWarnedResult}}},
      {"-Werror", {{"w.mml", kWarned}}, {"-q", "-Werror", "w.mml"}, 1, "",
       octave(true) + volume(true) +
           "quilvane: w.mml: 2 warnings treated as errors; nothing is written\n",
       {{"w.mml", kWarned}}},
      {"-Wno-KIND", {{"w.mml", kWarned}}, {"-q", "-Wno-octave", "w.mml"}, 0, "", volume(),
       {{"w.mml", kWarnedResult}}},
      {"-Wno-KIND with -Werror", {{"w.mml", kWarned}},
       {"-q", "-Wno-octave", "-Wno-volume-after-block", "-Werror", "w.mml"}, 0, "", "",
       {{"w.mml", kWarnedResult}}},
      {"-w wins over -W", {{"w.mml", kWarned}}, {"-q", "-W", "-w", "w.mml"}, 0, "", "",
       {{"w.mml", kWarnedResult}}},
      {"-w wins over -Werror=KIND", {{"w.mml", kWarned}}, {"-q", "-w", "-Werror=octave", "w.mml"},
       0, "", "", {{"w.mml", kWarnedResult}}},
      {"-Wall and -Wextra change nothing", {{"w.mml", kWarned}},
       {"-q", "-Wall", "-Wextra", "w.mml"}, 0, "", octave() + volume(), {{"w.mml", kWarnedResult}}},
  };
  for (const RunCase& test : cases) check(test);
}

// The first line of each warning alone, without its source line and caret.
std::string firstLines(const std::string& shown) {
  std::string lines;
  size_t start = 0;
  while (start < shown.size()) {
    // One past the line end, so that it is copied with its line. The text must end in a line end:
    // without one, find() gives npos, adding 1 wraps to 0, and the loop would start over.
    const size_t end = shown.find('\n', start) + 1;
    // Source, caret and fix lines begin with a space, in colour too, while a warning's first line
    // begins with the file name or an escape character.
    if (shown[start] != ' ') lines += shown.substr(start, end - start);
    start = end;
  }
  return lines;
}

// GCC's colours, as a terminal gets them.
std::string coloured(const std::string& words, const std::string& kind) {
  // The place is bold, the label and the kind bold magenta, the caret bold green and the fix plain
  // green; the source line has no colour. The fix is always "v12", so this suits only the volume
  // warning.
  return "\33[01m\33[Kw.mml:2:15:\33[m\33[K \33[01;35m\33[Kwarning: \33[m\33[K" + words +
         " [\33[01;35m\33[K" + kind + "\33[m\33[K]\n" +
         "    2 | EK1 c > d EKOF e\n"
         "      |               \33[01;32m\33[K^\33[m\33[K\n"
         "      |               \33[32m\33[Kv12\33[m\33[K\n";
}

TEST_F(RunTest, CaretAndColourAsGccs) {
  const std::string shownVolume = volume();
  // "w.mml:2:15: warning: " is 21 characters long, so the words start at index 21 and run up to
  // the bracketed kind. Taking them from volume() keeps the plain and the coloured expectation in
  // step.
  const std::string volumeWords =
      shownVolume.substr(21, shownVolume.find(" [volume-after-block]") - 21);
  const std::string colouredVolume = coloured(volumeWords, "volume-after-block");
  RunEnvironment terminal;
  // A width for standard error is what makes it count as a terminal here; the default environment
  // stands for a pipe or a file.
  terminal.terminal.standardErrorWidth = 80;
  // Copied before noColour is set, so that terminal itself still allows colour.
  RunEnvironment terminalWithoutColour = terminal;
  terminalWithoutColour.terminal.noColour = true;
  RunEnvironment pipeWithoutColour;
  pipeWithoutColour.terminal.noColour = true;
  // Left to itself, colour needs a terminal and no noColour, while "always" and "never" override
  // both. The fix-it range 2:15-2:15 is empty, which means an insertion, and that line stays
  // uncoloured even in a coloured report. With -n each song stays as it was.
  const RunCase cases[] = {
      {"-fno-diagnostics-show-caret: one line each", {{"w.mml", kWarned}},
       {"-q", "-n", "-fno-diagnostics-show-caret", "w.mml"}, 0, "", firstLines(octave() + volume()),
       {{"w.mml", kWarned}}},
      {"the last of the caret options counts", {{"w.mml", kWarned}},
       {"-q", "-n", "-fno-diagnostics-show-caret", "-fdiagnostics-show-caret", "-Wno-octave",
        "w.mml"},
       0, "", volume(), {{"w.mml", kWarned}}},
      {"auto: no colour off a terminal", {{"w.mml", kWarned}},
       {"-q", "-n", "-Wno-octave", "w.mml"}, 0, "", volume(), {{"w.mml", kWarned}}},
      {"auto: colour on a terminal", {{"w.mml", kWarned}}, {"-q", "-n", "-Wno-octave", "w.mml"}, 0,
       "", colouredVolume, {{"w.mml", kWarned}}, terminal},
      {"auto: NO_COLOR on a terminal", {{"w.mml", kWarned}},
       {"-q", "-n", "-Wno-octave", "w.mml"}, 0, "", volume(), {{"w.mml", kWarned}},
       terminalWithoutColour},
      {"never, on a terminal", {{"w.mml", kWarned}},
       {"-q", "-n", "-Wno-octave", "-fdiagnostics-color=never", "w.mml"}, 0, "", volume(),
       {{"w.mml", kWarned}}, terminal},
      {"always, with NO_COLOR and no terminal", {{"w.mml", kWarned}},
       {"-q", "-n", "-Wno-octave", "-fdiagnostics-color=always", "w.mml"}, 0, "", colouredVolume,
       {{"w.mml", kWarned}}, pipeWithoutColour},
      {"parseable fix-its after the source lines", {{"w.mml", kWarned}},
       {"-q", "-n", "-Wno-octave", "-fdiagnostics-parseable-fixits", "w.mml"}, 0, "",
       volume() + "fix-it:\"w.mml\":{2:15-2:15}:\"v12\"\n", {{"w.mml", kWarned}}},
      {"parseable fix-its without them, in colour, uncoloured", {{"w.mml", kWarned}},
       {"-q", "-n", "-Wno-octave", "-fdiagnostics-parseable-fixits", "-fno-diagnostics-show-caret",
        "-fdiagnostics-color=always", "w.mml"},
       0, "", firstLines(colouredVolume) + "fix-it:\"w.mml\":{2:15-2:15}:\"v12\"\n",
       {{"w.mml", kWarned}}},
  };
  for (const RunCase& test : cases) check(test);
}

TEST_F(RunTest, BackupsAsGnuToolsMakeThem) {
  // Stand for the two environment variables that the rows below are named after. Both rows still
  // pass -b, so the variables only choose the kind or the suffix of the backup.
  RunEnvironment numbered;
  numbered.commandLine.versionControl = "numbered";
  RunEnvironment tilde;
  tilde.commandLine.simpleBackupSuffix = "~";
  // Plain -b makes a numbered backup if the file already has one, and otherwise a simple one
  // ending in .orig. A new number is one past the highest, not the first gap: with 2 and 9 present
  // it is 10. The kind is chosen for each file on its own, so s.mml gets .orig while w.mml goes
  // from 4 to 5. With -o, the file backed up is the one overwritten, not the song.
  const RunCase cases[] = {
      {"-b: simple with .orig", {{"s.mml", kSong}}, {"-q", "-b", "s.mml"}, 0, "", "",
       {{"s.mml", kSongResult}, {"s.mml.orig", kSong}}},
      {"-b: numbered where numbered backups are",
       {{"s.mml", kSong}, {"s.mml.~1~", "one"}},
       {"-q", "-b", "s.mml"},
       0,
       "",
       "",
       {{"s.mml", kSongResult}, {"s.mml.~1~", "one"}, {"s.mml.~2~", kSong}}},
      {"--backup=numbered: one past the highest",
       {{"s.mml", kSong}, {"s.mml.~2~", "two"}, {"s.mml.~9~", "nine"}},
       {"-q", "--backup=numbered", "s.mml"},
       0,
       "",
       "",
       {{"s.mml", kSongResult}, {"s.mml.~2~", "two"}, {"s.mml.~9~", "nine"}, {"s.mml.~10~", kSong}}},
      {"--backup=t", {{"s.mml", kSong}}, {"-q", "--backup=t", "s.mml"}, 0, "", "",
       {{"s.mml", kSongResult}, {"s.mml.~1~", kSong}}},
      {"--backup=simple ignores numbered backups",
       {{"s.mml", kSong}, {"s.mml.~1~", "one"}},
       {"-q", "--backup=simple", "s.mml"},
       0,
       "",
       "",
       {{"s.mml", kSongResult}, {"s.mml.~1~", "one"}, {"s.mml.orig", kSong}}},
      {"-S", {{"s.mml", kSong}}, {"-q", "-S", ".bak", "s.mml"}, 0, "", "",
       {{"s.mml", kSongResult}, {"s.mml.bak", kSong}}},
      {"--backup=off", {{"s.mml", kSong}}, {"-q", "--backup=off", "s.mml"}, 0, "", "",
       {{"s.mml", kSongResult}}},
      {"VERSION_CONTROL", {{"s.mml", kSong}}, {"-q", "-b", "s.mml"}, 0, "", "",
       {{"s.mml", kSongResult}, {"s.mml.~1~", kSong}}, numbered},
      {"SIMPLE_BACKUP_SUFFIX", {{"s.mml", kSong}}, {"-q", "-b", "s.mml"}, 0, "", "",
       {{"s.mml", kSongResult}, {"s.mml~", kSong}}, tilde},
      {"each song its own backup",
       {{"s.mml", kSong}, {"w.mml", kWarned}, {"w.mml.~4~", "four"}},
       {"-q", "-w", "--backup=existing", "s.mml", "w.mml"},
       0,
       "",
       "",
       {{"s.mml", kSongResult}, {"s.mml.orig", kSong}, {"w.mml", kWarnedResult},
        {"w.mml.~4~", "four"}, {"w.mml.~5~", kWarned}}},
      {"-o FILE: the backup of FILE",
       {{"s.mml", kSong}, {"out.mml", "old"}, {"out.mml.~1~", "one"}},
       {"-q", "-b", "-o", "out.mml", "s.mml"},
       0,
       "",
       "",
       {{"s.mml", kSong}, {"out.mml", kSongResult}, {"out.mml.~1~", "one"}, {"out.mml.~2~", "old"}}},
  };
  for (const RunCase& test : cases) check(test);
}

TEST_F(RunTest, MistakesOnTheCommandLine) {
  // Each mistake gives status 2 and one message, with no banner and no file touched. In the last
  // row "./s.mml" and "s.mml" are taken as the same file although the names differ.
  const RunCase cases[] = {
      {"several songs with -o",
       {{"s.mml", kSong}, {"w.mml", kWarned}},
       {"-o", "out.mml", "s.mml", "w.mml"},
       2,
       "",
       "quilvane: option \"-o\" takes one song, but 2 are named; try \"quilvane --help\"\n",
       {{"s.mml", kSong}, {"w.mml", kWarned}}},
      {"standard input among several",
       {{"s.mml", kSong}},
       {"s.mml", "-"},
       2,
       "",
       "quilvane: standard input (\"-\") can only be the one song; name it alone; try "
       "\"quilvane --help\"\n",
       {{"s.mml", kSong}}},
      {"a -W word is never split",
       {{"s.mml", kSong}},
       {"-Wnosharp", "s.mml"},
       2,
       "",
       "quilvane: unknown option \"-Wnosharp\" (-W takes \"-Wall\", \"-Wextra\", \"-Werror\", "
       "\"-Werror=KIND\" and \"-Wno-KIND\"); try \"quilvane --help\"\n",
       {{"s.mml", kSong}}},
      {"--watch onto the song itself",
       {{"s.mml", kSong}},
       {"--watch", "-o", "./s.mml", "s.mml"},
       2,
       "",
       "quilvane: option \"--watch\" needs \"-o FILE\" other than the song itself; try "
       "\"quilvane --help\"\n",
       {{"s.mml", kSong}}},
  };
  for (const RunCase& test : cases) check(test);
}

TEST_F(RunTest, ClosedStandardOutputFails) {
  RunEnvironment closed;
  closed.standardOutputClosed = true;
  // The status follows the mode: 1 for a song that cannot be written, 2 under --diff, where 1
  // would mean that the song differs. Writing in place does not need standard output, so it still
  // succeeds.
  const RunCase cases[] = {
      {"-o -", {{"s.mml", kSong}}, {"-q", "-o", "-", "s.mml"}, 1, "",
       "quilvane: standard output is closed, so the song cannot be written to it; nothing is "
       "read\n",
       {{"s.mml", kSong}}, closed},
      {"--diff", {{"s.mml", kSong}}, {"-q", "--diff", "s.mml"}, 2, "",
       "quilvane: standard output is closed, so the diff cannot be written to it; nothing is "
       "read\n",
       {{"s.mml", kSong}}, closed},
      // Writing nothing, it loses nothing.
      {"-n -o -", {{"s.mml", kSong}}, {"-q", "-n", "-o", "-", "s.mml"}, 0, "", "",
       {{"s.mml", kSong}}, closed},
      {"in place", {{"s.mml", kSong}}, {"-q", "s.mml"}, 0, "", "", {{"s.mml", kSongResult}},
       closed},
  };
  for (const RunCase& test : cases) check(test);
}

TEST_F(RunTest, JsonModeIsOneDocument) {
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string messages;  // the messages of the document, one per line
  } cases[] = {
      {{"--diagnostics-format=json", "-x"}, 2, "unknown option \"-x\"; try \"quilvane --help\"\n"},
      {{"-q", "--bogus", "s.mml", "--diagnostics-format=json"}, 2,
       "unknown option \"--bogus\"; try \"quilvane --help\"\n"},
      {{"-q", "--diagnostics-format=json", "missing.mml", "s.mml", "gone.mml"}, 1,
       "missing.mml: No such file or directory\ngone.mml: No such file or directory\n"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.arguments.front() + " " + test.arguments.back());
    fill({{"s.mml", kSong}});
    std::ostringstream out;
    std::ostringstream errors;
    EXPECT_EQ(runQuilvane(test.arguments, out, errors, *files_), test.status);
    // parse() throws on any text after the document, so a second array or a stray plain message on
    // the error stream fails the test.
    const nlohmann::json document = nlohmann::json::parse(errors.str());
    // An ASSERT, because the loop below reads each entry as an object with a kind and a message.
    ASSERT_TRUE(document.is_array());
    std::string messages;
    for (const nlohmann::json& entry : document) {
      EXPECT_EQ(entry.at("kind"), "error");
      messages += entry.at("message").get<std::string>() + "\n";
    }
    EXPECT_EQ(messages, test.messages);
  }
}

// The fixits of the JSON report, applied to the song as an editor would
// apply them (each place's line and byte column turned into an offset),
// give the song that --fix writes: with a non-ASCII line before them, fixes
// of several edits, a replacement and one that writes a line end.
TEST_F(RunTest, JsonFixitsMakeWhatFixWrites) {
  // The title holds three characters in nine bytes, so an offset counted in characters would be
  // wrong for each line after it.
  const std::string song =
      "@EK1 = { 8 16 v12 v6 @1 @2 }\n"
      "#TITLE \xE5\xA4\x9C\xE3\x81\xAE\xE6\xB8\xAF\n"
      "A EK1 c d > e EKOF v12@1 f\n"
      "B EK1 C D e EKOF c\n"
      "C ek1 c EKOF\n"
      ";buffer zone, due to unknown circumstances, this is needed r c\n";
  fill({{"s.mml", song}});
  std::ostringstream out;
  std::ostringstream errors;
  // With -n the song stays as it is, so the --fix run further down starts from the same text that
  // these places refer to.
  ASSERT_EQ(runQuilvane({"-q", "-n", "--diagnostics-format=json", "s.mml"}, out, errors, *files_), 0);
  // Line N starts at lineStarts[N - 1]. The first line is 28 bytes and its line end, so the second
  // starts at offset 29. The song's last line end adds one more start, equal to its size, for a
  // place just after the end.
  std::vector<size_t> lineStarts = {0};
  for (size_t at = 0; at < song.size(); ++at) {
    if (song[at] == '\n') lineStarts.push_back(at + 1);
  }
  const auto offsetOf = [&lineStarts](const nlohmann::json& place) {
    EXPECT_EQ(place.at("file"), "s.mml");
    // Holds as long as the text before a place on its own line is ASCII. The offset is built from
    // the byte column, because the song is indexed in bytes.
    EXPECT_EQ(place.at("column"), place.at("byte-column"));
    return lineStarts.at(place.at("line").get<size_t>() - 1) +
           place.at("byte-column").get<size_t>() - 1;
  };
  // Replaces the bytes from start up to, but not including, end. When both are equal, it is an
  // insertion.
  struct Edit {
    size_t start, end;
    std::string text;
  };
  std::vector<Edit> edits;
  int fixedWarnings = 0;
  for (const nlohmann::json& entry : nlohmann::json::parse(errors.str())) {
    if (!entry.contains("fixits")) continue;
    ++fixedWarnings;
    for (const nlohmann::json& fixit : entry.at("fixits")) {
      edits.push_back({offsetOf(fixit.at("start")), offsetOf(fixit.at("next")),
                       fixit.at("string").get<std::string>()});
    }
  }
  // Four warnings give five edits, so the count of edits also shows that a fix of several edits
  // arrives whole.
  EXPECT_EQ(fixedWarnings, 4);
  ASSERT_EQ(edits.size(), 5u);
  // Stable: insertions at one place keep their order.
  std::stable_sort(edits.begin(), edits.end(), [](const Edit& left, const Edit& right) {
    // At the same start, the shorter range goes first, so an insertion comes before a replacement
    // there. The other way round, the insertion would start before the end of what is already
    // copied and fail the overlap check.
    return left.start != right.start ? left.start < right.start : left.end < right.end;
  });
  std::string applied;
  size_t copied = 0;
  for (const Edit& edit : edits) {
    // Offsets refer to the original song, so the new text is built from left to right: the
    // untouched part since the last edit, then the edit's text, then on from its end. An edit that
    // starts before copied would make the subtraction wrap around.
    ASSERT_GE(edit.start, copied) << "the fixits overlap";
    applied += song.substr(copied, edit.start - copied) + edit.text;
    copied = edit.end;
  }
  applied += song.substr(copied);

  std::ostringstream fixOut;
  std::ostringstream fixErrors;
  // -w hides the warnings, but they are still fixed and counted. Writing to another file leaves
  // s.mml intact for the comparison and for the next run.
  ASSERT_EQ(runQuilvane({"-q", "-w", "--fix", "-o", "fixed.mml", "s.mml"}, fixOut, fixErrors, *files_), 0);
  EXPECT_EQ(fixOut.str(), "s.mml: 4 warnings fixed\n");
  EXPECT_EQ(contents(), (Files{{"s.mml", song}, {"fixed.mml", applied}}));

  // A write that fails claims no fix: one line says why, and nothing is made.
  std::ostringstream failedOut;
  std::ostringstream failedErrors;
  // The runs above used this same file system, so the counts are reset first; the 1 below then
  // means the first such step of the next run.
  files_->resetCounts();
  files_->failAt(testing::Step::writeAt, 1,
                 Failure{FailureKind::other, "No space left on device", ""});
  EXPECT_EQ(runQuilvane({"-q", "-w", "--fix", "-o", "other.mml", "s.mml"}, failedOut,
                        failedErrors, *files_),
            1);
  EXPECT_EQ(failedOut.str(), "");
  EXPECT_EQ(failedErrors.str(),
            "quilvane: other.mml: No space left on device while writing the new contents; "
            "nothing is written\n");
  // Neither other.mml nor a half-written or temporary file may be left in the folder.
  EXPECT_EQ(contents(), (Files{{"s.mml", song}, {"fixed.mml", applied}}));
}

TEST_F(RunTest, HelpAndVersionOnly) {
  std::ostringstream out;
  std::ostringstream errors;
  // --help wins over --watch, which on its own would be refused for lacking "-o FILE". The help
  // text is all that is printed, without the banner.
  EXPECT_EQ(runQuilvane({"--watch", "--help"}, out, errors, *files_), 0);
  EXPECT_EQ(out.str(), helpText());
  EXPECT_EQ(errors.str(), "");
}

}  // namespace
}  // namespace quilvane

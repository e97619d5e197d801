#include "driver/run.h"

#include <ctime>
#include <utility>

#include "driver/command_line.h"
#include "driver/diagnostic_report.h"
#include "driver/song_file.h"
#include "driver/song_watch.h"
#include "driver/standard_input.h"
#include "driver/unified_diff.h"
#include "expansion/song_expansion.h"

#ifndef QUILVANE_VERSION
#error "the build defines QUILVANE_VERSION"
#endif

namespace quilvane {

namespace {

constexpr const char* kBanner =
    "quilvane v0.1 by Dornhelm\n"
    "\n"
    "@EK(num) = {length | length2 | notevol | echovol | (timbre) | (timebre2)}\n"
    "EK(num) <notes> EKOF\n";

// Where the parts of a run's output go.
struct Console {
  std::ostream& out;       // the song or the diff, when they go to standard output
  std::ostream& messages;  // the banner, "Please type a valid filename." and watch status lines
  bool showBanner;
  bool showPleaseLine;
};

// What one expansion did, for the status line of --watch.
struct RunSummary {
  bool expanded = false;
  int64_t expandedBlocks = 0;
  size_t warnings = 0;
  bool written = false;
};

// The song's name in messages.
std::string songLabel(const CommandLine& commandLine) {
  if (commandLine.songName != "-") return commandLine.songName;
  return commandLine.hasStdinFilename ? commandLine.stdinFilename : "<stdin>";
}

bool songGoesToStandardOutput(const CommandLine& commandLine) {
  if (commandLine.diff) return false;
  if (commandLine.hasOutput) return commandLine.outputName == "-";
  return commandLine.songName == "-";
}

// What a failed write left of the file, said only where it is true.
std::string fileStateText(FileState state) {
  switch (state) {
    case FileState::unchanged: break;
    case FileState::notWritten: return "nothing is written";
    case FileState::restored: return "its old contents are written back";
    case FileState::damaged: return "the file is damaged";
  }
  return "the file is unchanged";
}

int writeToStandardOutput(std::ostream& out, DiagnosticReport& report, std::string_view first,
                          std::string_view second, const char* what) {
  out << first << second;
  out.flush();
  if (!out) {
    report.error(std::string("standard output: the ") + what + " could not be written");
    return 1;
  }
  return 0;
}

// Reads, expands and writes the song once, as the command line asks.
// Returns the exit status.
int expandOnce(const CommandLine& commandLine, const Console& console, DiagnosticReport& report,
               RunSummary& summary) {
  const bool fromStandardInput = commandLine.songName == "-";
  const std::string name = songLabel(commandLine);
  SongRead song = fromStandardInput ? readStandardInput() : readSongFile(commandLine.songName);
  if (song.status == ReadStatus::cannotOpen) {
    if (console.showPleaseLine) console.messages << "Please type a valid filename.\n";
    report.error(name.empty() ? "no file name was given" : name + ": " + song.message);
    return 1;
  }
  const std::string unchanged = fromStandardInput ? "" : "; the file is unchanged";
  if (song.status == ReadStatus::failed) {
    report.error(name + ": " + song.message + unchanged);
    return 1;
  }

  const bool wantWarnings = !commandLine.noWarnings || commandLine.warningsAsErrors;
  ExpansionSettings settings;
  settings.collectWarnings = wantWarnings;
  settings.mapFileBytes = commandLine.diff;
  settings.silencedWarnings = commandLine.silencedWarnings;
  std::string original;
  if (commandLine.diff) original = song.text;
  SongExpansion expansion = expandSong(std::move(song.text), settings);
  if (!expansion.succeeded) {
    report.error(name + ": " + expansion.message + unchanged);
    return 1;
  }
  summary.expanded = true;
  summary.expandedBlocks = expansion.expandedBlocks;
  summary.warnings = expansion.warnings.size();

  if (wantWarnings) report.warnings(name, expansion.warnings);
  if (commandLine.warningsAsErrors && !expansion.warnings.empty()) {
    const size_t count = expansion.warnings.size();
    report.error(name + ": " + std::to_string(count) + (count == 1 ? " warning" : " warnings") +
                 " treated as errors; nothing is written");
    return 1;
  }

  const std::string_view trailer = expansion.foundDefinition ? kTrailer : "";
  if (commandLine.diff) {
    expansion.text.append(trailer);
    const std::string diff =
        unifiedDiff(original, expansion.text.view(), expansion.fileStretches, name);
    return writeToStandardOutput(console.out, report, diff, "", "diff");
  }
  if (commandLine.checkOnly) return 0;

  if (songGoesToStandardOutput(commandLine)) {
    return writeToStandardOutput(console.out, report, expansion.text.view(), trailer, "song");
  }
  const bool outputIsSong =
      commandLine.hasOutput && !fromStandardInput && isSongFile(song.file, commandLine.outputName);
  if (commandLine.watch && outputIsSong) {
    // Checked at the start too; this is for a song made since then.
    report.error(name + ": the output file is the song itself, which is watched; nothing is written");
    return 1;
  }
  if (commandLine.hasOutput && !outputIsSong) {
    const FileWrite written = writeOutputFile(commandLine.outputName, expansion.text, trailer,
                                              commandLine.backupSuffix);
    if (!written.succeeded) {
      report.error(commandLine.outputName + ": " + written.message + "; " +
                   fileStateText(written.state));
      return 1;
    }
    summary.written = true;
    return 0;
  }
  if (!expansion.foundDefinition) return 0;
  const FileWrite written =
      replaceSongFile(song.file, expansion.text, trailer, commandLine.backupSuffix);
  if (!written.succeeded) {
    report.error(name + ": " + written.message + "; " + fileStateText(written.state));
    return 1;
  }
  summary.written = true;
  return 0;
}

std::string count(int64_t number, const char* one, const char* many) {
  return std::to_string(number) + " " + (number == 1 ? one : many);
}

// "[14:03:07] song.mml: 3 blocks expanded, 1 warning; out.mml written"
std::string statusLine(const CommandLine& commandLine, const RunSummary& summary) {
  char clock[16] = "??:??:??";
  const std::time_t now = std::time(nullptr);
  if (const std::tm* local = std::localtime(&now)) std::strftime(clock, sizeof clock, "%H:%M:%S", local);
  std::string line = std::string("[") + clock + "] " + commandLine.songName + ": ";
  if (!summary.expanded) return line + "not expanded; waiting for the next save\n";
  line += count(summary.expandedBlocks, "block", "blocks") + " expanded, " +
          count(static_cast<int64_t>(summary.warnings), "warning", "warnings") + "; ";
  if (summary.written) return line + commandLine.outputName + " written\n";
  if (commandLine.checkOnly) return line + "nothing written (--check)\n";
  return line + commandLine.outputName + " not written\n";
}

// --watch: expands the song now and after every save, until a stop is asked for.
// `start` is the watch begun before the song was first read.
int watchSong(const CommandLine& commandLine, const SongWatchStart& start, const Console& console,
              DiagnosticReport& report) {
  if (!start.succeeded) {
    report.error(commandLine.songName + ": cannot be watched: " + start.message);
    report.finish();
    return 1;
  }
  for (;;) {
    RunSummary summary;
    expandOnce(commandLine, console, report, summary);
    report.finish();
    console.messages << statusLine(commandLine, summary);
    console.messages.flush();
    const WatchWait wait = start.watch->waitForSave();
    if (wait.wake == WatchWake::stopRequested) return 0;
    if (wait.wake == WatchWake::failed) {
      report.error(commandLine.songName + ": the watch ended: " + wait.message);
      report.finish();
      return 1;
    }
  }
}

}  // namespace

int runQuilvane(const std::vector<std::string>& arguments, std::ostream& out,
                std::ostream& errors) {
  const CommandLineParse parse = parseCommandLine(arguments);
  if (!parse.succeeded) {
    errors << "quilvane: " << parse.message << "; try \"quilvane --help\"\n";
    return 2;
  }
  const CommandLine& commandLine = parse.commandLine;
  if (commandLine.help) {
    out << helpText();
    return 0;
  }
  if (commandLine.version) {
    out << "quilvane " << QUILVANE_VERSION << "\n";
    return 0;
  }
  // The watch starts before the song is first read, here to compare it with
  // -o FILE: a save during any run is not missed, and a stop asked for
  // during any read ends the watch as a stop, never the process by a signal.
  SongWatchStart watchStart;
  if (commandLine.watch) watchStart = startSongWatch(commandLine.songName);
  if (commandLine.watch && isSongFile(readSongFile(commandLine.songName).file, commandLine.outputName)) {
    errors << "quilvane: option \"--watch\" needs \"-o FILE\" other than the song itself; "
              "try \"quilvane --help\"\n";
    return 2;
  }

  // With the song or the diff on standard output, every message goes to
  // standard error; where that carries a JSON document, the banner and the
  // line that only repeats an error are left out, to keep it one document.
  const bool standardOutputTaken = songGoesToStandardOutput(commandLine) || commandLine.diff;
  std::ostream& messages = standardOutputTaken ? errors : out;
  const bool messagesInDocument = standardOutputTaken && commandLine.jsonDiagnostics;
  const Console console{out, messages, !commandLine.quiet && !messagesInDocument,
                        !messagesInDocument};
  DiagnosticReport report(errors, commandLine.jsonDiagnostics);

  if (console.showBanner) messages << kBanner;
  for (const std::string& ignored : commandLine.ignoredNames) {
    report.notice("only the first song is expanded; \"" + ignored + "\" is ignored");
  }
  if (commandLine.watch) return watchSong(commandLine, watchStart, console, report);

  RunSummary summary;
  const int status = expandOnce(commandLine, console, report, summary);
  report.finish();
  return status;
}

}  // namespace quilvane

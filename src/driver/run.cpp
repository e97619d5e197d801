#include "driver/run.h"

#include <algorithm>
#include <ctime>
#include <new>
#include <optional>
#include <utility>

#include "driver/backup_suffix.h"
#include "driver/command_line.h"
#include "driver/diagnostic_report.h"
#include "driver/song_file.h"
#include "driver/song_watch.h"
#include "driver/standard_input.h"
#include "driver/unified_diff.h"
#include "driver/files/message_text.h"
#include "driver/language_server_streams.h"
#include "language_server/language_server.h"
#include "common/text_fixes.h"
#include "analysis/song_expansion.h"

#ifndef QUILVANE_VERSION
#error "the build defines QUILVANE_VERSION"
#endif

namespace quilvane {

namespace {

// The first lines of a plain run, byte for byte whatever the version: the
// "v0.1" in them is part of their wording. The version itself comes from the
// build (QUILVANE_VERSION, from CMake's project()) and --version prints it.
constexpr const char* kBanner =
    "quilvane v0.1 by Dornhelm\n"
    "\n"
    "@EK(num) = {length | length2 | notevol | echovol | (timbre) | (timebre2)}\n"
    "EK(num) <notes> EKOF\n";

// Where the parts of a run's output go.
struct Console {
  FileSystem& files;       // where every file of the run is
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

// The suffix that the backup of the file `name` gets. Numbered backups count
// the names beside the file that its links lead to, where the backup is made.
std::string backupSuffixOf(FileSystem& files, const BackupRequest& request,
                           const std::string& name) {
  if (request.control == BackupControl::none || request.control == BackupControl::simple) {
    return backupSuffix(request, {}, {});
  }
  const NamesBesideFile beside = namesBesideFile(files, name);
  return backupSuffix(request, beside.fileName, beside.backupNames);
}

// The fatal ones among a song's warnings, of those that `counted` picks.
template <typename Counted>
size_t fatalWarnings(const WarningPolicy& policy, const PlacedWarnings& warnings, Counted counted) {
  const auto isFatal = [&policy, &counted](const Warning& warning) {
    return counted(warning) &&
           (policy.allFatal ||
            std::find(policy.fatal.begin(), policy.fatal.end(), warning.kind) != policy.fatal.end());
  };
  return static_cast<size_t>(std::count_if(warnings.begin(), warnings.end(), isFatal));
}
size_t fatalWarnings(const WarningPolicy& policy, const PlacedWarnings& warnings) {
  // Every warning counts: under -W, all of them at once.
  if (policy.allFatal) return warnings.size();
  return fatalWarnings(policy, warnings, [](const Warning&) { return true; });
}

// A song's expansion as the contents of the file it goes to. Written to a
// file, it is made as it is written: each final piece of the expanded text
// is written while the rest is expanded. Once the song is expanded, its
// warnings are reported, and the contents fail (so nothing of them is kept)
// when the expansion fails or warnings are treated as errors.
class ExpansionContents final : public NewContents, private FinalTextSink {
 public:
  // Where the expansion's outcome goes.
  struct Reporting {
    const WarningPolicy& policy;
    const std::string& name;       // of the song, as messages give it
    const std::string& unchanged;  // "; the file is unchanged", where there is a file
    DiagnosticReport& report;
    RunSummary& summary;
  };

  ExpansionContents(std::string songText, ExpansionSettings settings, Reporting reporting)
      : songText_(std::move(songText)), settings_(std::move(settings)), reporting_(reporting) {
    // The lines and places shown with the warnings are read from the text
    // the expansion holds anyway, kept until they are shown.
    settings_.keepSongText =
        reporting_.policy.print && reporting_.report.readsSongText(songText_.size());
  }

  bool make() override { return build(nullptr); }
  std::string_view text() const override { return expansion_.text.view(); }
  std::string_view trailer() const override {
    return expansion_.foundDefinition ? std::string_view(kTrailer) : std::string_view();
  }

  bool writeAsMade(ContentsWriter& writer) override { return build(&writer); }

  bool made() const { return made_; }
  // Why the contents could not be made ("" when they were, or when only
  // their write failed), in words that follow the song's name.
  const std::string& failure() const { return failure_; }
  SongExpansion& expansion() { return expansion_; }

 private:
  // Expands the song, if it is not expanded yet, giving `writer` (if any)
  // the text as it becomes final, then the rest.
  // The text then holds only what the writer was not given yet.
  bool build(ContentsWriter* writer) {
    if (!made_) {
      made_ = true;
      writer_ = writer;
      settings_.finalTextSink = writer ? this : nullptr;
      Result<SongExpansion> expanded = expandSong(std::move(songText_), settings_);
      writer_ = nullptr;
      if (!expand(expanded)) return false;
    }
    if (!failure_.empty() || writeFailed_) return false;
    if (!writer) return true;
    return writer->write(text()) && writer->write(trailer());
  }

  void take(std::string_view piece) override {
    if (writer_ != nullptr && !writeFailed_) writeFailed_ = !writer_->write(piece);
  }

  // Keeps the expansion, reports its warnings and decides whether it failed.
  bool expand(Result<SongExpansion>& expanded) {
    if (!expanded) {
      failure_ = sentenceOf(expanded.failure()) + reporting_.unchanged;
      return false;
    }
    expansion_ = std::move(expanded.value());
    RunSummary& summary = reporting_.summary;
    summary.expanded = true;
    summary.expandedBlocks = expansion_.expandedBlocks;
    summary.warnings = expansion_.warnings.size();
    if (reporting_.policy.print) {
      reporting_.report.warnings(reporting_.name, expansion_.warnings, expansion_.songText);
      std::string().swap(expansion_.songText);
    }
    if (const size_t fatal = fatalWarnings(reporting_.policy, expansion_.warnings); fatal != 0) {
      failure_ = std::to_string(fatal) + (fatal == 1 ? " warning" : " warnings") +
                 " treated as errors; nothing is written";
      return false;
    }
    return true;
  }

  std::string songText_;
  ExpansionSettings settings_;
  Reporting reporting_;
  bool made_ = false;
  SongExpansion expansion_;
  std::string failure_;
  ContentsWriter* writer_ = nullptr;  // while the song is expanded
  bool writeFailed_ = false;
};

std::string count(int64_t number, const char* one, const char* many) {
  return std::to_string(number) + " " + (number == 1 ? one : many);
}

// What a failed write says: the file, why, and what it left of the file.
void reportFailedWrite(DiagnosticReport& report, const std::string& fileLabel,
                       const FileWrite& written) {
  report.error(fileLabel + ": " + sentenceOf(written.failure()) + "; " +
               fileStateText(written.failure().state));
}

// --fix, its first step: the song's warnings reported as a run reports them,
// and the fixes of those that have a certain one. Gives none where the song
// cannot be expanded or a warning without a fix is treated as an error.
std::optional<WarningFixes> fixesReported(const CommandLine& commandLine, const std::string& name,
                                          const SongText& song, DiagnosticReport& report) {
  const WarningPolicy& policy = commandLine.warnings;
  ExpansionSettings settings;
  settings.collectWarnings = true;  // the fixes come with the warnings, -w or not
  settings.silencedWarnings = policy.silenced;
  const Result<SongExpansion> expanded = expandSong(song.text, settings);
  if (!expanded) {
    report.error(name + ": " + sentenceOf(expanded.failure()) + "; the file is unchanged");
    return std::nullopt;
  }
  const SongExpansion& expansion = expanded.value();
  if (policy.print) report.warnings(name, expansion.warnings, song.text);
  if (policy.print) {
    const size_t fatal = fatalWarnings(policy, expansion.warnings, [](const Warning& warning) {
      return warning.relativeFix.empty();
    });
    if (fatal != 0) {
      report.error(name + ": " + std::to_string(fatal) + (fatal == 1 ? " warning" : " warnings") +
                   " without a fix treated as errors; nothing is written");
      return std::nullopt;
    }
  }
  return fixesOfWarnings(expansion.warnings);
}

// --fix, its last step: the fixed song written over the song or to -o's
// file. Returns the exit status.
int writeFixedSong(const CommandLine& commandLine, const std::string& songName,
                   const std::string& name, const SongText& song, const FixedText& fixed,
                   const WarningFixes& fixes, const Console& console, DiagnosticReport& report) {
  // Said once it is true: after the write, which may fail.
  const auto sayWhatIsFixed = [&] {
    if (!console.showPleaseLine) return;
    console.messages << nameForMessage(name) << ": "
                     << (fixes.fixedWarnings == 0
                             ? std::string("nothing to fix")
                             : count(static_cast<int64_t>(fixes.fixedWarnings), "warning", "warnings") +
                                   " fixed")
                     << "\n";
  };
  // A song with nothing to fix is kept as it is, unopened for writing.
  const bool toOutputFile = commandLine.destination == Destination::outputFile &&
                            !isSongFile(console.files, song.file, commandLine.outputName);
  if (fixes.edits.empty() && !toOutputFile) {
    sayWhatIsFixed();
    return 0;
  }
  const std::string& fileName = toOutputFile ? commandLine.outputName : songName;
  const std::string suffix = backupSuffixOf(console.files, commandLine.backup, fileName);
  const FileWrite written =
      toOutputFile
          ? writeOutputFile(console.files, commandLine.outputName, fixed.text, "", suffix, song.file)
          : replaceSongFile(console.files, song.file, fixed.text, "", suffix);
  if (!written) {
    reportFailedWrite(report, toOutputFile ? commandLine.outputName : name, written);
    return 1;
  }
  sayWhatIsFixed();
  return 0;
}

// --fix: the fixes of the song's warnings written into the song as it was
// read (definitions and blocks kept, nothing expanded), through the same
// safe replacement and backups as a run; with --diff, shown as a diff.
int fixOnce(const CommandLine& commandLine, const std::string& songName, const SongText& song,
            const Console& console, DiagnosticReport& report) {
  const bool diff = commandLine.destination == Destination::diff;
  const int failed = diff ? 2 : 1;
  const std::string name = commandLine.songLabel(songName);
  const std::optional<WarningFixes> fixes = fixesReported(commandLine, name, song, report);
  if (!fixes) return failed;
  const Result<FixedText> madeFixes = applyTextReplacements(song.text, fixes->edits);
  if (!madeFixes) {
    report.error(name + ": the fixes could not be made: " + sentenceOf(madeFixes.failure()) +
                 "; the file is unchanged");
    return failed;
  }
  const FixedText& fixed = madeFixes.value();
  if (diff) {
    std::vector<SourceBuffer::FileStretch> kept;
    for (const KeptStretch& stretch : fixed.kept) {
      kept.push_back({stretch.textStart, stretch.fileStart, stretch.length});
    }
    const std::string changes = unifiedDiff(song.text, fixed.text, kept, name);
    if (writeToStandardOutput(console.out, report, changes, "", "diff") != 0) return failed;
    return changes.empty() ? 0 : 1;
  }
  if (commandLine.destination == Destination::standardOutput) {
    return writeToStandardOutput(console.out, report, fixed.text, "", "song");
  }
  return writeFixedSong(commandLine, songName, name, song, fixed, *fixes, console, report);
}

// A song expanded to be shown or checked, or kept as it is: the diff or the
// song on standard output, or nothing written at all. Returns the exit status.
int finishWithoutFile(const CommandLine& commandLine, ExpansionContents& contents,
                      const std::string& original, const std::string& name, bool outputIsSong,
                      const Console& console, DiagnosticReport& report) {
  const bool diff = commandLine.destination == Destination::diff;
  const int failed = diff ? 2 : 1;
  if (!contents.make()) {
    report.error(name + ": " + contents.failure());
    return failed;
  }
  SongExpansion& expansion = contents.expansion();
  const std::string_view trailer = contents.trailer();
  if (diff) {
    expansion.text.append(trailer);
    const std::string changes =
        unifiedDiff(original, expansion.text.view(), expansion.fileStretches, name);
    if (writeToStandardOutput(console.out, report, changes, "", "diff") != 0) return failed;
    return changes.empty() ? 0 : 1;
  }
  if (commandLine.checkOnly) return 0;
  if (commandLine.destination == Destination::standardOutput) {
    return writeToStandardOutput(console.out, report, expansion.text.view(), trailer, "song");
  }
  if (commandLine.watch && outputIsSong) {
    // Checked at the start too; this is for a song made since then.
    report.error(name + ": the output file is the song itself, which is watched; nothing is written");
    return 1;
  }
  return 0;  // a song with no definition, kept as it is
}

// Reads the song named `songName` ("-": standard input), reporting a song
// that cannot be read. Gives no song then.
std::optional<SongText> readSongReported(const std::string& songName, const std::string& name,
                                         const Console& console, DiagnosticReport& report) {
  const bool fromStandardInput = songName == "-";
  Result<SongText> read = fromStandardInput ? readStandardInput() : readSongFile(console.files, songName);
  if (read) return std::move(read.value());
  const std::string why = sentenceOf(read.failure());
  if (read.kind() == FailureKind::notOpened) {
    if (console.showPleaseLine) console.messages << "Please type a valid filename.\n";
    report.error(name.empty() ? "no file name was given" : name + ": " + why);
  } else {
    report.error(name + ": " + why + (fromStandardInput ? "" : "; the file is unchanged"));
  }
  return std::nullopt;
}

// Where a run's result goes, decided once the song is read.
struct WritePlan {
  bool toFile = false;        // to the song or to -o's file, not only shown or checked
  bool outputIsSong = false;  // -o names the song itself
  bool toSong = false;        // the song is replaced
};

WritePlan planWrite(const CommandLine& commandLine, const Console& console, const SongFile& song) {
  WritePlan plan;
  plan.toFile = commandLine.destination != Destination::diff && !commandLine.checkOnly &&
                commandLine.destination != Destination::standardOutput;
  const bool toOutputFile = plan.toFile && commandLine.destination == Destination::outputFile;
  plan.outputIsSong = toOutputFile && isSongFile(console.files, song, commandLine.outputName);
  plan.toSong = plan.toFile && (!toOutputFile || plan.outputIsSong);
  return plan;
}

ExpansionSettings expansionSettingsOf(const CommandLine& commandLine) {
  const WarningPolicy& policy = commandLine.warnings;
  ExpansionSettings settings;
  settings.collectWarnings = policy.print;
  settings.mapFileBytes = commandLine.destination == Destination::diff;
  settings.restore = commandLine.restore;
  settings.silencedWarnings = policy.silenced;
  return settings;
}

// Writes the song's expansion to the song or to -o's file, expanding it
// while its result is written, so that the disk works meanwhile.
// Returns the exit status.
int writeExpansion(const CommandLine& commandLine, const std::string& songName,
                   const std::string& name, const WritePlan& plan, const SongFile& song,
                   ExpansionContents& contents, const Console& console, DiagnosticReport& report,
                   RunSummary& summary) {
  const std::string& fileName = plan.toSong ? songName : commandLine.outputName;
  const std::string suffix = backupSuffixOf(console.files, commandLine.backup, fileName);
  const FileWrite written =
      plan.toSong ? replaceSongFile(console.files, song, contents, suffix)
                  : writeOutputFile(console.files, commandLine.outputName, contents, suffix, song);
  // A write that stopped before the song was expanded (or the null device,
  // which takes nothing): the song is expanded all the same, for its
  // warnings and its own failures, which come first, as they do in the song.
  if (!contents.made()) contents.make();
  if (!contents.failure().empty()) {
    report.error(name + ": " + contents.failure());
    return 1;
  }
  if (!written) {
    reportFailedWrite(report, plan.toSong ? name : commandLine.outputName, written);
    return 1;
  }
  summary.written = true;
  return 0;
}

// Reads, expands and writes one song, as the command line asks.
// Returns the exit status.
int expandOnce(const CommandLine& commandLine, const std::string& songName,
               const Console& console, DiagnosticReport& report, RunSummary& summary) {
  const bool diff = commandLine.destination == Destination::diff;
  // diff's trouble is 2: 1 says that something would change.
  const int failed = diff ? 2 : 1;
  const std::string name = commandLine.songLabel(songName);
  std::optional<SongText> song = readSongReported(songName, name, console, report);
  if (!song) return failed;
  if (commandLine.fix) return fixOnce(commandLine, songName, *song, console, report);

  std::string original;
  if (diff) original = song->text;
  const WritePlan plan = planWrite(commandLine, console, song->file);
  // A song with no definition is kept as it is: nothing of it is opened for
  // writing, which editors that watch the file would notice.
  const bool songKeptAsItIs = plan.toSong && !holdsDefinitionKeyword(song->text);
  const std::string unchanged = songName == "-" ? "" : "; the file is unchanged";
  ExpansionContents contents(std::move(song->text), expansionSettingsOf(commandLine),
                             ExpansionContents::Reporting{commandLine.warnings, name, unchanged,
                                                          report, summary});
  if (!plan.toFile || songKeptAsItIs || (commandLine.watch && plan.outputIsSong)) {
    return finishWithoutFile(commandLine, contents, original, name, plan.outputIsSong, console,
                             report);
  }
  return writeExpansion(commandLine, songName, name, plan, song->file, contents, console, report,
                        summary);
}

// The name a song is reported by, taking no memory.
std::string_view songLabelOf(const CommandLine& commandLine, const std::string& songName) noexcept {
  if (songName != "-") return songName;
  return commandLine.stdinFilename ? std::string_view(*commandLine.stdinFilename) : "<stdin>";
}

// One song, where running out of memory is the failure of that song alone:
// what it held is freed on the way here, and a new file half made is
// removed, so the song and its output are as they were, and the next song
// (or the next save of a watched song) goes on.
int runSong(const CommandLine& commandLine, const std::string& songName,
            const Console& console, DiagnosticReport& report, RunSummary& summary) {
  try {
    return expandOnce(commandLine, songName, console, report, summary);
  } catch (const std::bad_alloc&) {
    report.outOfMemory(songLabelOf(commandLine, songName));
    return commandLine.destination == Destination::diff ? 2 : 1;
  }
}

// "[14:03:07] song.mml: 3 blocks expanded, 1 warning; out.mml written"
std::string statusLine(const CommandLine& commandLine, const RunSummary& summary) {
  char clock[16] = "??:??:??";
  const std::time_t now = std::time(nullptr);
  if (const std::tm* local = std::localtime(&now)) std::strftime(clock, sizeof clock, "%H:%M:%S", local);
  std::string line = std::string("[") + clock + "] " + commandLine.songNames.front() + ": ";
  if (!summary.expanded) return line + "not expanded; waiting for the next save\n";
  line += count(summary.expandedBlocks, "block", "blocks") + " expanded, " +
          count(static_cast<int64_t>(summary.warnings), "warning", "warnings") + "; ";
  if (summary.written) return line + commandLine.outputName + " written\n";
  if (commandLine.checkOnly) return line + "nothing written (--check)\n";
  return line + commandLine.outputName + " not written\n";
}

// --watch: expands the song now and after every save, until a stop is asked for.
int watchSong(const CommandLine& commandLine, const Console& console, DiagnosticReport& report) {
  const std::string& songName = commandLine.songNames.front();
  // Started before the first run, so that a save during it is not missed.
  const Result<std::unique_ptr<SongWatch>> watch = startSongWatch(console.files, songName);
  if (!watch) {
    report.error(songName + ": cannot be watched: " + sentenceOf(watch.failure()));
    report.finish();
    return 1;
  }
  for (;;) {
    RunSummary summary;
    runSong(commandLine, songName, console, report, summary);
    report.finish();
    console.messages << statusLine(commandLine, summary);
    console.messages.flush();
    const Result<WatchWake> wake = watch.value()->waitForSave();
    if (!wake) {
      report.error(songName + ": the watch ended: " + sentenceOf(wake.failure()));
      report.finish();
      return 1;
    }
    if (wake.value() == WatchWake::stopRequested) return 0;
  }
}

// Carries out the checked plan. Returns the exit status.
int carryOut(const CommandLine& commandLine, std::ostream& out, std::ostream& errors,
             FileSystem& files, const RunEnvironment& environment) {
  // With the song or the diff on standard output, every message goes to
  // standard error; where that carries a JSON document, the banner and the
  // line that only repeats an error are left out, to keep it one document.
  const bool standardOutputTaken = commandLine.standardOutputTaken();
  std::ostream& messages = standardOutputTaken ? errors : out;
  const bool messagesInDocument = standardOutputTaken && commandLine.jsonDiagnostics;
  const Console console{files, out, messages, !commandLine.quiet && !messagesInDocument,
                        !messagesInDocument};
  DiagnosticReport report(errors, commandLine.jsonDiagnostics,
                          diagnosticDisplay(commandLine, environment.terminal));
  const bool diff = commandLine.destination == Destination::diff;

  if (console.showBanner) messages << kBanner;
  if (environment.standardOutputClosed && standardOutputTaken && (diff || !commandLine.checkOnly)) {
    // Whatever went there would be lost without a word.
    report.error(std::string("standard output is closed, so the ") + (diff ? "diff" : "song") +
                 " cannot be written to it; nothing is read");
    report.finish();
    return diff ? 2 : 1;
  }
  // Out of memory is a failure like the others, in the report's form: in
  // json form the document may be open already, and the failure closes it.
  // Nothing is replaced before the whole result is in memory, and a file
  // half made is removed on the way here.
  try {
    if (commandLine.watch) return watchSong(commandLine, console, report);

    int status = 0;
    for (const std::string& songName : commandLine.songNames) {
      RunSummary summary;
      status = std::max(status, runSong(commandLine, songName, console, report, summary));
    }
    if (commandLine.songNames.empty()) {
      RunSummary summary;
      status = runSong(commandLine, "", console, report, summary);
    }
    report.finish();
    return status;
  } catch (const std::bad_alloc&) {
    report.outOfMemory();
    report.finish();
    return diff ? 2 : 1;
  }
}

}  // namespace

int runQuilvane(const std::vector<std::string>& arguments, std::ostream& out,
                std::ostream& errors, FileSystem& files, const RunEnvironment& environment) {
  const CommandLineParse parse = parseCommandLine(arguments, environment.commandLine);
  if (!parse) {
    DiagnosticReport report(errors, parse.failure().jsonDiagnostics);
    report.error(sentenceOf(parse.failure()) + "; try \"quilvane --help\"");
    report.finish();
    return 2;
  }
  const CommandLine& commandLine = parse.value();
  if (commandLine.help) {
    out << helpText();
    return 0;
  }
  if (commandLine.version) {
    out << "quilvane " << QUILVANE_VERSION << "\n";
    return 0;
  }
  if (commandLine.languageServer) {
    StandardMessageInput input;
    StandardMessageOutput output;
    try {
      return runLanguageServer(input, output, QUILVANE_VERSION);
    } catch (const std::bad_alloc&) {
      // Only where even an error response could not be made.
      DiagnosticReport report(errors, false);
      report.outOfMemory();
      report.finish();
      return 1;
    }
  }
  if (commandLine.watch && leadToOneFile(files, commandLine.songNames.front(), commandLine.outputName)) {
    DiagnosticReport report(errors, commandLine.jsonDiagnostics);
    report.error("option \"--watch\" needs \"-o FILE\" other than the song itself; "
                 "try \"quilvane --help\"");
    report.finish();
    return 2;
  }
  try {
    return carryOut(commandLine, out, errors, files, environment);
  } catch (const std::bad_alloc&) {
    // Before any report was made: a report of this failure alone, which
    // takes no memory.
    DiagnosticReport report(errors, commandLine.jsonDiagnostics);
    report.outOfMemory();
    report.finish();
    return commandLine.destination == Destination::diff ? 2 : 1;
  }
}

}  // namespace quilvane

#include "driver/run.h"

#include <utility>

#include "driver/command_line.h"
#include "driver/song_file.h"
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

int fail(std::ostream& errors, const std::string& name, const std::string& message,
         FileState state = FileState::unchanged) {
  // Said only of what is true of the file: "unchanged" only of a file that is.
  const char* what = "the file is unchanged";
  switch (state) {
    case FileState::unchanged: break;
    case FileState::notWritten: what = "nothing is written"; break;
    case FileState::restored: what = "its old contents are written back"; break;
    case FileState::damaged: what = "the file is damaged"; break;
  }
  errors << "quilvane: " << name << ": " << message << "; " << what << "\n";
  return 1;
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

  // With the song on standard output, every message goes to standard error.
  const bool songToStandardOutput = commandLine.hasOutput && commandLine.outputName == "-";
  std::ostream& messages = songToStandardOutput ? errors : out;
  if (!commandLine.quiet) messages << kBanner;

  const std::string& name = commandLine.songName;
  SongRead song = readSongFile(name);
  if (song.status == ReadStatus::cannotOpen) {
    messages << "Please type a valid filename.\n";
    return 1;
  }
  if (song.status == ReadStatus::failed) return fail(errors, name, song.message);

  ExpansionSettings settings;
  settings.collectWarnings = !commandLine.noWarnings || commandLine.warningsAsErrors;
  SongExpansion expansion = expandSong(std::move(song.text), settings);
  if (!expansion.succeeded) return fail(errors, name, expansion.message);

  if (!commandLine.noWarnings || commandLine.warningsAsErrors) {
    // Standard error is unbuffered, and a song can have thousands of
    // warnings: write them in large pieces.
    std::string lines;
    for (const Warning& warning : expansion.warnings) {
      lines += name + ":" + std::to_string(warning.line) + ":" + std::to_string(warning.column) +
               ": warning: " + warning.message + " [" + std::string(warning.kindName) + "]\n";
      if (lines.size() >= 65536) {
        errors << lines;
        lines.clear();
      }
    }
    errors << lines;
  }
  if (commandLine.warningsAsErrors && !expansion.warnings.empty()) {
    const size_t count = expansion.warnings.size();
    errors << "quilvane: " << name << ": " << count << (count == 1 ? " warning" : " warnings")
           << " treated as errors; nothing is written\n";
    return 1;
  }
  if (commandLine.checkOnly) return 0;

  const std::string_view trailer = expansion.foundDefinition ? kTrailer : "";
  if (songToStandardOutput) {
    out << expansion.text << trailer;
    out.flush();
    if (!out) {
      errors << "quilvane: standard output: the song could not be written\n";
      return 1;
    }
    return 0;
  }
  if (commandLine.hasOutput && !isSongFile(song.file, commandLine.outputName)) {
    const FileWrite written = writeOutputFile(commandLine.outputName, expansion.text, trailer,
                                              commandLine.backupSuffix);
    if (!written.succeeded) {
      return fail(errors, commandLine.outputName, written.message, written.state);
    }
    return 0;
  }
  if (!expansion.foundDefinition) return 0;
  const FileWrite written = replaceSongFile(song.file, expansion.text, trailer, commandLine.backupSuffix);
  if (!written.succeeded) return fail(errors, name, written.message, written.state);
  return 0;
}

}  // namespace quilvane

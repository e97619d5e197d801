#include "driver/run.h"

#include <utility>

#include "driver/song_file.h"
#include "expansion/song_expansion.h"

namespace quilvane {

namespace {

constexpr const char* kBanner =
    "quilvane v0.1 by Dornhelm\n"
    "\n"
    "@EK(num) = {length | length2 | notevol | echovol | (timbre) | (timebre2)}\n"
    "EK(num) <notes> EKOF\n";

int fail(std::ostream& errors, const std::string& name, const std::string& reason) {
  errors << "quilvane: " << name << ": " << reason << "; the file is unchanged\n";
  return 1;
}

}  // namespace

int runQuilvane(const std::vector<std::string>& arguments, std::ostream& out,
                std::ostream& errors) {
  out << kBanner;
  const std::string name = arguments.empty() ? std::string() : arguments.front();

  SongRead song = readSongFile(name);
  if (song.status == ReadStatus::cannotOpen) {
    out << "Please type a valid filename.\n";
    return 1;
  }
  if (song.status == ReadStatus::failed) return fail(errors, name, song.reason);

  const SongExpansion expansion = expandSong(std::move(song.text));
  if (!expansion.succeeded) return fail(errors, name, expansion.errorMessage);
  if (!expansion.foundDefinition) return 0;

  const SongWrite written = replaceSongFile(name, expansion.text, kTrailer);
  if (!written.succeeded) return fail(errors, name, written.reason);
  return 0;
}

}  // namespace quilvane

// The song-file interface over the system's file system: the policy itself
// is in files/replace_policy.cpp.

#include "driver/song_file.h"

#include "driver/files/replace_policy.h"

namespace quilvane {

// Passes each call on a song or output file straight to its counterpart in the replace policy and
// hands the result back unchanged, so failures reach the caller as the policy worded them. The
// SongFile members are defined here, where System is a complete type, because the unique_ptr must
// be able to delete it.
SongFile::SongFile() = default;
SongFile::SongFile(std::unique_ptr<System> system) : system_(std::move(system)) {}
// The song moved from is left with a null system().
SongFile::SongFile(SongFile&&) noexcept = default;
SongFile& SongFile::operator=(SongFile&&) noexcept = default;
SongFile::~SongFile() = default;

Result<SongText> readSongFile(FileSystem& files, const std::string& name) { return readSong(files, name); }

FileWrite replaceSongFile(FileSystem& files, const SongFile& song, std::string_view text, std::string_view trailer,
                          std::string_view backupSuffix) {
  return replaceSong(files, song, text, trailer, backupSuffix);
}

FileWrite writeOutputFile(FileSystem& files, const std::string& name, std::string_view text, std::string_view trailer,
                          std::string_view backupSuffix, const SongFile& song) {
  // A caller with no song passes the default SongFile, whose system() is null.
  return writeOutput(files, name, text, trailer, backupSuffix, song);
}

FileWrite replaceSongFile(FileSystem& files, const SongFile& song, NewContents& contents, std::string_view backupSuffix) {
  return replaceSong(files, song, contents, backupSuffix);
}

FileWrite writeOutputFile(FileSystem& files, const std::string& name, NewContents& contents,
                          std::string_view backupSuffix, const SongFile& song) {
  return writeOutput(files, name, contents, backupSuffix, song);
}

bool isSongFile(FileSystem& files, const SongFile& song, const std::string& name) {
  return leadsToSong(files, song, name);
}

bool leadToOneFile(FileSystem& files, const std::string& first, const std::string& second) {
  // Spelling does not matter: "a" and "./a" lead to one file if it exists.
  return namesLeadToOneFile(files, first, second);
}

NamesBesideFile namesBesideFile(FileSystem& files, const std::string& name) {
  // For a file "a", the name "a.~1~" is listed and "a~" is not.
  return backupNamesBeside(files, name);
}

}  // namespace quilvane

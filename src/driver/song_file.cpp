// The song-file interface over the system's file system: the policy itself
// is in files/replace_policy.cpp.

#include "driver/song_file.h"

#include "driver/files/replace_policy.h"

namespace quilvane {

SongFile::SongFile() = default;
SongFile::SongFile(std::unique_ptr<System> system) : system_(std::move(system)) {}
SongFile::SongFile(SongFile&&) noexcept = default;
SongFile& SongFile::operator=(SongFile&&) noexcept = default;
SongFile::~SongFile() = default;

SongRead readSongFile(const std::string& name) { return readSong(systemFileSystem(), name); }

FileWrite replaceSongFile(const SongFile& song, std::string_view text, std::string_view trailer,
                          std::string_view backupSuffix) {
  return replaceSong(systemFileSystem(), song, text, trailer, backupSuffix);
}

FileWrite writeOutputFile(const std::string& name, std::string_view text, std::string_view trailer,
                          std::string_view backupSuffix, const SongFile& song) {
  return writeOutput(systemFileSystem(), name, text, trailer, backupSuffix, song);
}

FileWrite replaceSongFile(const SongFile& song, NewContents& contents, std::string_view backupSuffix) {
  return replaceSong(systemFileSystem(), song, contents, backupSuffix);
}

FileWrite writeOutputFile(const std::string& name, NewContents& contents,
                          std::string_view backupSuffix, const SongFile& song) {
  return writeOutput(systemFileSystem(), name, contents, backupSuffix, song);
}

bool isSongFile(const SongFile& song, const std::string& name) {
  return leadsToSong(systemFileSystem(), song, name);
}

bool leadToOneFile(const std::string& first, const std::string& second) {
  return namesLeadToOneFile(systemFileSystem(), first, second);
}

NamesBesideFile namesBesideFile(const std::string& name) {
  return backupNamesBeside(systemFileSystem(), name);
}

}  // namespace quilvane

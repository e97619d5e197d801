#ifndef QUILVANE_DRIVER_FILES_REPLACE_POLICY_H
#define QUILVANE_DRIVER_FILES_REPLACE_POLICY_H

#include <memory>
#include <string>
#include <string_view>

#include "driver/files/file_system.h"
#include "driver/files/message_text.h"
#include "driver/files/new_contents.h"
#include "driver/song_file.h"

namespace quilvane {

// What quilvane does to files, on every system: how the song is read, how it
// or an output file is replaced (a new file renamed over it, or a rewrite in
// place where the folder allows no new file), how backups are made, when the
// song must still be the one read, which leftovers are removed, and every
// message about it. It works through `FileSystem` alone; song_file.cpp hands
// it the system's, the tests a fake one. The promises are song_file.h's.

// What a read song keeps for its write: its folder, held, its name there, and
// what it was when it was read.
struct SongFile::System {
  std::unique_ptr<Folder> folder;
  std::string name;
  FileIdentity identity;
};

Result<SongText> readSong(FileSystem& files, const std::string& name);

FileWrite replaceSong(FileSystem& files, const SongFile& song, NewContents& contents,
                      std::string_view backupSuffix);
FileWrite replaceSong(FileSystem& files, const SongFile& song, std::string_view text,
                      std::string_view trailer, std::string_view backupSuffix);

FileWrite writeOutput(FileSystem& files, const std::string& name, NewContents& contents,
                      std::string_view backupSuffix, const SongFile& song = SongFile());
FileWrite writeOutput(FileSystem& files, const std::string& name, std::string_view text,
                      std::string_view trailer, std::string_view backupSuffix,
                      const SongFile& song = SongFile());

bool leadsToSong(FileSystem& files, const SongFile& song, const std::string& name);
bool namesLeadToOneFile(FileSystem& files, const std::string& first, const std::string& second);
NamesBesideFile backupNamesBeside(FileSystem& files, const std::string& name);


}  // namespace quilvane

#endif

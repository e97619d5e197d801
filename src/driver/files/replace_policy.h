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
// message about it. It works through `FileSystem` alone: the program gives it
// the system's, the tests a fake one. Its functions are song_file.h's, and
// so are their promises; this header adds what the song keeps for its write.

// What a read song keeps for its write: its folder, held, its name there, and
// what it was when it was read.
struct SongFile::System {
  std::unique_ptr<Folder> folder;
  std::string name;
  FileIdentity identity;
};

}  // namespace quilvane

#endif

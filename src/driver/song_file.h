#ifndef QUILVANE_DRIVER_SONG_FILE_H
#define QUILVANE_DRIVER_SONG_FILE_H

#include <string>
#include <string_view>

namespace quilvane {

// The song file on disk: read whole, and replaced without ever being lost.
// Every failure comes back as a value with a reason fit for a message.

enum class ReadStatus {
  read,        // `text` holds the whole file
  cannotOpen,  // missing, not readable, or not a regular file (a folder, device or pipe);
               // `reason` says which
  failed,      // opened, but not read whole, or too large; see `reason`
};

struct SongRead {
  ReadStatus status = ReadStatus::failed;
  std::string reason;
  std::string text;
};

// Opens `name` for reading; it must be a regular file or a link to one. Pipes
// and devices are never waited on. A file of 2^31 bytes or more is refused.
SongRead readSongFile(const std::string& name);

struct SongWrite {
  bool succeeded = false;
  std::string reason;  // what went wrong, when it did; the file is then unchanged
};

// Replaces the contents of `name` with `text` followed by `trailer`, so that no
// failure leaves it truncated or half written: the new contents go to a
// temporary file in the same folder, which is flushed to disk, given the
// original's permission bits (and owner, where the process may) and renamed
// over it. A symbolic link is followed: the file it names is replaced and the
// link stays. A file its user may not write is never replaced, whatever its
// folder allows. Where the folder takes no temporary file but the file itself
// is writable, the file is rewritten in place, with room for the new contents
// set aside first.
SongWrite replaceSongFile(const std::string& name, std::string_view text, std::string_view trailer);

// The same for a file that need not exist yet: a new file is made in its
// folder the same way, with the permission bits that new files get.
SongWrite writeOutputFile(const std::string& name, std::string_view text, std::string_view trailer);

// True when both names lead to the same existing file.
bool isSameFile(const std::string& first, const std::string& second);

}  // namespace quilvane

#endif

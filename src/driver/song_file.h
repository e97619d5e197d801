#ifndef QUILVANE_DRIVER_SONG_FILE_H
#define QUILVANE_DRIVER_SONG_FILE_H

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "driver/files/file_system.h"
#include "driver/files/new_contents.h"

namespace quilvane {

// The song and output files on disk: read once, and replaced without ever
// being lost or being turned against the user who runs the program. Every
// failure comes back as a value with a message fit for one line.
//
// What quilvane does to files is written once (files/replace_policy.cpp)
// over small steps that each system implements in a folder of its own
// (linux/, windows/); nothing else in the program knows which one it runs on.
// Every function works through the `FileSystem` it is given: the program
// gives the system's (systemFileSystem()), the tests a fake one.

// The song as it was read: the folder that holds it, kept for the whole run
// (open, on Linux), and what the file was (its identity, size and time of the
// last write), so that the file that is replaced at the end is the file that
// was read, however its name or folders change meanwhile. The song itself is
// closed once read, since Windows lets no editor save over an open file; a
// save made meanwhile is noticed and nothing is written.
class SongFile {
 public:
  struct System;  // what is kept; defined in files/replace_policy.h
  SongFile();
  explicit SongFile(std::unique_ptr<System> system);
  SongFile(SongFile&&) noexcept;
  SongFile& operator=(SongFile&&) noexcept;
  ~SongFile();
  const System* system() const { return system_.get(); }

 private:
  std::unique_ptr<System> system_;
};

// A song read whole: its bytes, and the file they came from, held open from
// here on (none for standard input).
struct SongText {
  std::string text;
  SongFile file;
};

// Opens `name` for reading; it must be a regular file or a link to one.
// Links are followed to the end of their chain, however deep the folders, but
// never a link in a shared sticky folder that belongs to neither the user nor
// the folder's owner (such a name fails with a message). Pipes and devices are
// never waited on. A file of 2^31 bytes or more is refused. A song that
// cannot be opened (missing, not readable, or not a regular file: a folder,
// device or pipe) fails with the kind `notOpened`; one found but not read
// whole, too large, or refused, with `other`. Either reason is the sentence.
Result<SongText> readSongFile(FileSystem& files, const std::string& name);

// What a failed write left of the file it was meant to replace or create.
enum class FileState {
  unchanged,   // not touched: exactly as it was
  notWritten,  // nothing was written to it, but it is not as it was read (it
               // changed on disk meanwhile) or it never existed
  restored,    // a rewrite in place failed part-way, and the old contents were written back
  damaged,     // a rewrite in place failed part-way, and the old contents could not be written back
};

// Why a write failed, and what it left of the file: the user is told both
// ("...; the file is unchanged"), so a failed write carries the state beside
// its sentence. A write that succeeded has nothing to tell.
struct WriteFailure : Failure {
  FileState state = FileState::unchanged;
};

using FileWrite = Result<void, WriteFailure>;

// Replaces the contents of the song that `song` read with `text` followed by
// `trailer`, atomically wherever the system allows: the new contents are
// written to a new file in the song's folder (one that has no name until it is
// complete, where the file system offers that), flushed to disk, given the
// song's owner where allowed, its permission bits, access control list and
// extended attributes, and renamed over the song. If the owner or group cannot
// be kept, the set-user-ID and set-group-ID bits are dropped; if the access
// control list or an extended attribute cannot be kept, nothing is replaced.
// A song its user may not write is never replaced, whatever its folder allows.
//
// After every step that takes time (the backup copy included) and just before
// the rename, the song's name must still lead to the very file that was read,
// unchanged; otherwise nothing is written. A save that lands in the rename's
// own instant is the one moment left.
//
// Only where the folder refuses a new file for lack of permission (or the
// rename, for the sticky bit or an append-only folder) is the song rewritten
// in place: room for the new
// contents is set aside first, and a write that fails part-way puts the old
// contents back. Any other failure (a full disk, no free inodes, a size limit)
// writes nothing.
//
// With a non-empty `backupSuffix`, the old contents are kept as the song's
// name followed by the suffix, in the same folder, replacing an older file of
// that name: as a second name of the old file (made just before the rename),
// else as a copy flushed to disk. A backup that cannot be made stops the
// write before anything is replaced, and none is made for a rename known to
// fail (a song that is a mount point). A backup name that already is a second
// name of the song is left as it is: it keeps the old contents.
//
// A song without an access control list comes out without one, whatever its
// folder gives new files. Extended attributes that the user cannot read
// (Linux's trusted.*, for anyone but root) cannot be kept.
FileWrite replaceSongFile(FileSystem& files, const SongFile& song, std::string_view text, std::string_view trailer,
                          std::string_view backupSuffix = {});
// The same with contents that may still be in the making: they are written
// as they are made, and where the song is rewritten in place, made whole
// first. Contents that cannot be made leave the song unchanged, with a
// failure whose message the contents replace with their own reason.
FileWrite replaceSongFile(FileSystem& files, const SongFile& song, NewContents& contents,
                          std::string_view backupSuffix = {});

// The same for a file that need not exist yet, its name looked up as the
// song's is (a chain of links to a missing file makes the file at its end). An
// existing file is replaced as the song is (and backed up the same way), but
// never another user's file in a shared sticky folder; a new one is made in
// its folder, with the permission bits that new files get there. The null
// device (/dev/null, NUL) takes the output and discards it.
//
// `song`, where there is one, is the song being read: no file this run
// leaves (the backup) may replace it, nor may the clean-up of leftovers
// remove it, whatever their names; a backup that would is refused before
// anything is written.
FileWrite writeOutputFile(FileSystem& files, const std::string& name, std::string_view text, std::string_view trailer,
                          std::string_view backupSuffix = {}, const SongFile& song = SongFile());
// The same with contents that may still be in the making, as for the song.
// The null device takes nothing, so the contents are not made for it.
FileWrite writeOutputFile(FileSystem& files, const std::string& name, NewContents& contents,
                          std::string_view backupSuffix = {}, const SongFile& song = SongFile());

// True when `name` leads to the file that `song` read.
bool isSongFile(FileSystem& files, const SongFile& song, const std::string& name);
// True when both names lead to one existing file (by its identity, links
// followed as a write follows them).
bool leadToOneFile(FileSystem& files, const std::string& first, const std::string& second);

// Where numbered backups of the file `name` are counted: its own name in the
// folder that holds it (links followed as a write follows them), and the
// names there that start with that name and ".~". A name that cannot be
// looked up gives none: the write that follows says what is wrong.
struct NamesBesideFile {
  std::string fileName;
  std::vector<std::string> backupNames;
};
NamesBesideFile namesBesideFile(FileSystem& files, const std::string& name);

// Makes the process fit to run: standard input, output and error open (on
// /dev/null where they were closed, so that no file opened later takes their
// place), and writing to a closed pipe or past a file-size limit an error that
// is reported rather than a signal that ends the run.
void prepareProcess();

}  // namespace quilvane

#endif

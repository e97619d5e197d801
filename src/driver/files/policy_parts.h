#ifndef QUILVANE_DRIVER_FILES_POLICY_PARTS_H
#define QUILVANE_DRIVER_FILES_POLICY_PARTS_H

// The parts of the replacement policy that its units share (reading,
// backups, replacing): never used outside src/driver/files.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "driver/files/file_system.h"
#include "driver/files/new_contents.h"
#include "driver/files/file_result.h"
#include "driver/files/temporary_names.h"
#include "driver/song_file.h"

namespace quilvane::policy_parts {

// How often a name is drawn again when the one drawn is taken.
inline constexpr int kNameAttempts = 100;

// The reasons that read the same on every system.
inline constexpr const char* kNoSuchFile = "No such file or directory";
inline constexpr const char* kNameTaken = "File exists";

// Draws temporary names (temporary_names.h) and hands each to `attempt`,
// an Outcome of one name, until one is not taken: the name it took, or the
// first failure other than nameTaken, or nameTaken after kNameAttempts
// draws. The name is made before the attempt, so that keeping it once the
// attempt has made a file takes no memory that could run out.
template <typename Attempt>
Result<std::string> underTemporaryName(Attempt attempt) {
  for (int drawn = 0; drawn < kNameAttempts; ++drawn) {
    std::string name = randomTemporaryName();
    const Outcome tried = attempt(name);
    if (tried) return name;  // moved, as a returned local is
    if (tried.kind() != FailureKind::nameTaken) return tried.failure();
  }
  return failed(kNameTaken, FailureKind::nameTaken);
}

// A write that did what it was asked, and one that did not, with the reason
// and what it left of the file.
FileWrite writeSucceeded();
FileWrite writeFailed(std::string message, FileState state = FileState::unchanged);

// An existing file about to be replaced: where it is, and what it was when
// it was read (or looked at).
struct ExistingFile {
  const Folder* folder = nullptr;
  std::string name;
  FileIdentity identity;
  bool isSong = false;
};

// "the song changed on disk…", nothing written.
FileWrite changed(const ExistingFile& existing);
// The new contents could not be made: nothing was written, and the
// contents know why (the caller asks them).
FileWrite notMade(FileState state = FileState::unchanged);

// Checks that the name still leads to the file that was read, unchanged.
FileWrite checkStillThere(FileSystem& files, const ExistingFile& existing);

// Reads exactly `size` bytes from the start of `file`; a failure of kind
// endedEarly when it is shorter.
Outcome readExactly(FileSystem& files, OpenFile& file, char* into, std::size_t size);

// A new file in a folder, removed again unless it is committed. It has no
// name until `giveName` where the file system allows, so that a run that is
// killed leaves nothing behind.
class TemporaryFile {
 public:
  TemporaryFile(FileSystem& files, const Folder& folder) : files_(files), folder_(folder) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    file_.reset();
    if (!name_.empty()) (void)files_.remove(folder_, name_);
  }

  Outcome create(NewFileAccess access);

  // Gives an unnamed file a temporary name, ready to be renamed.
  Outcome giveName();

  OpenFile& file() { return *file_; }
  const std::string& name() const { return name_; }

  // The file now has its final name: nothing is left to remove.
  void commit() { name_.clear(); }

 private:
  FileSystem& files_;
  const Folder& folder_;
  std::unique_ptr<OpenFile> file_;
  std::string name_;
};

// Writes the new contents of a file (its text, then the trailer) from its
// start, each piece as it is made, the disk set to work on each piece at
// once. A failure is the write's, or "the new
// contents could not be made" (FailureKind::notMade) when the contents
// failed.
Outcome writeContents(FileSystem& files, OpenFile& file, NewContents& contents);

// The files a run is about (the song, the output, the backup): by name in
// the folder at hand, and by identity wherever their names lead.
struct RunFiles {
  std::vector<std::string> names;
  std::vector<FileIdentity> files;
};

// Removes what killed runs left in a folder, but never a file this run is
// about, whatever its name: a song may carry a leftover's name and mark.
void removeLeftovers(FileSystem& files, const Folder& folder, const RunFiles& spared);

// Keeps the old contents under `backupName`: a second name for the file that
// was read where the system allows, else a copy. `copyOnly` when the file
// itself is about to be overwritten.
FileWrite makeBackup(FileSystem& files, const ExistingFile& existing, OpenFile& original,
                     const std::string& backupName, bool copyOnly);

}  // namespace quilvane::policy_parts

#endif

#ifndef QUILVANE_DRIVER_FILES_FILE_SYSTEM_H
#define QUILVANE_DRIVER_FILES_FILE_SYSTEM_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "driver/files/file_result.h"

namespace quilvane {

// The small steps that the replacement policy (replace_policy.h) is made of,
// one implementation per system (linux/, windows/) and a fake one in the
// tests. Each step does one thing and says by a Result whether it did; none
// decides anything the policy decides (what to do when a step fails, what to
// tell the user, in what order to go).

enum class FileType { missing, regular, folder, nullDevice, other };

// What a file is and was: which file (its volume and index), its size and the
// time of its last write, to the finest the system keeps. Two looks at a file
// that give the same identity saw the same contents, as far as the system
// can tell.
struct FileIdentity {
  FileType type = FileType::missing;
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  std::int64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedFraction = 0;
};

inline bool sameFile(const FileIdentity& left, const FileIdentity& right) {
  return left.type != FileType::missing && right.type != FileType::missing &&
         left.volume == right.volume && left.index == right.index;
}

inline bool sameContents(const FileIdentity& left, const FileIdentity& right) {
  return sameFile(left, right) && left.size == right.size &&
         left.modifiedSeconds == right.modifiedSeconds &&
         left.modifiedFraction == right.modifiedFraction;
}

// A folder held for the whole run: on Linux an open descriptor, so that a
// folder renamed or replaced meanwhile does not redirect a write; on Windows
// its full name. Each system defines what it holds.
class Folder {
 public:
  virtual ~Folder() = default;
};

// An open file. Closed when it is destroyed.
class OpenFile {
 public:
  virtual ~OpenFile() = default;
};

// Where a name leads: the folder that holds the file, and the file's own name
// in it (never a link). `file.type` is `missing` when no file has the name.
struct Location {
  std::unique_ptr<Folder> folder;
  std::string name;
  FileIdentity file;
};

// What the clean-up of leftovers needs to know of a name (lookAtLeftover).
struct LeftoverLook {
  FileIdentity file;
  bool marked = false;       // carries the mark of quilvane's new files
  bool ownedByUser = false;  // belongs to the user who runs quilvane
  std::int64_t secondsSinceWrite = 0;
};

// How a new file starts out.
enum class NewFileAccess {
  ownerOnly,  // readable by its owner alone, until it is given what guards the file it replaces
  asNewFiles, // the permissions that new files get in its folder
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Looking names up.

  // Where `name` leads, links followed to the end of their chain, but never a
  // link in a shared sticky folder that belongs to neither the user nor the
  // folder's owner (FailureKind::refusedLink).
  virtual Result<Location> locate(const std::string& name) = 0;
  // The names `name` is reached through, as the system's watch takes them:
  // `name` itself, each link met on the way (the link's own name), and the
  // name of where the chain ends, which need not exist (a link may lead to a
  // missing file, or into a missing folder). Links are followed as `locate`
  // follows them: a link it refuses ends the list. Never fails: a name that
  // cannot be followed further ends the list where it stands.
  virtual std::vector<std::string> namesOnTheWay(const std::string& name) = 0;
  // What `name` in `folder` is now, a link not followed; FailureKind::notFound
  // when nothing has the name.
  virtual Result<FileIdentity> identify(const Folder& folder, const std::string& name) = 0;
  virtual Result<FileIdentity> identify(const OpenFile& file) = 0;
  // Whether this user may put a new file in the place of `name` (missing or
  // not) by a rename: refused (FailureKind::refused, with a message) in a
  // sticky folder where neither the file nor the folder is the user's, or in
  // a folder where nothing can be renamed or removed (append-only).
  virtual Outcome mayRenameOver(const Folder& folder, const std::string& name) = 0;
  // Whether the name can be renamed over at all (a mount point cannot).
  virtual Outcome renameWouldWork(const Folder& folder, const std::string& name) = 0;
  // The kernel's protected_regular rule: another user's file in a shared
  // sticky folder may have been planted there to receive the output.
  virtual bool mayWriteInto(const Folder& folder, const std::string& name) = 0;

  // Reading and writing. An open that fails says so by its message.

  // Opens the regular file `name` in `folder` for reading, a link not
  // followed; anything else is refused before it is opened.
  virtual Result<std::unique_ptr<OpenFile>> openToRead(const Folder& folder,
                                                       const std::string& name) = 0;
  // Opens an existing file for writing, which asks the system whether this
  // user may write it. `exclusive`: no one else may write it while it is open
  // (where the system can say so).
  virtual Result<std::unique_ptr<OpenFile>> openToWrite(const Folder& folder,
                                                        const std::string& name,
                                                        bool exclusive) = 0;
  // Reads up to `size` bytes at `offset`; 0 at the end of the file.
  virtual Result<std::size_t> readAt(OpenFile& file, char* into, std::size_t size,
                                     std::int64_t offset) = 0;
  virtual Outcome writeAt(OpenFile& file, std::string_view bytes, std::int64_t offset) = 0;
  virtual Outcome setSize(OpenFile& file, std::int64_t size) = 0;
  // Makes sure `newSize` bytes will fit, without changing the first `oldSize`.
  virtual Outcome reserve(OpenFile& file, std::int64_t oldSize, std::int64_t newSize) = 0;
  // Whether a file of `size` bytes is allowed to this process at all.
  virtual Outcome sizeAllowed(std::int64_t size) = 0;
  virtual Outcome flush(OpenFile& file) = 0;
  // Sets the disk to work on `length` bytes written at `offset`, without
  // waiting, so that a flush later waits for less; may do nothing.
  virtual void startFlush(OpenFile& file, std::int64_t offset, std::int64_t length) = 0;
  // Done writing a flushed new file, which is about to be renamed: Windows
  // renames no file that is still open and closes it here; Linux keeps it
  // open, and its lock, until it is destroyed.
  virtual Outcome finishWriting(OpenFile& file) = 0;
  virtual void flushFolder(const Folder& folder) = 0;

  // New files and names. Every new file carries a mark that says quilvane
  // made it, until `unmark`; only marked files are ever removed as leftovers.

  // A new file with no name yet; FailureKind::unsupported where the file
  // system has none.
  virtual Result<std::unique_ptr<OpenFile>> createUnnamed(const Folder& folder,
                                                          NewFileAccess access) = 0;
  // A new file named `name`; FailureKind::nameTaken when the name is taken.
  virtual Result<std::unique_ptr<OpenFile>> createNamed(const Folder& folder,
                                                        const std::string& name,
                                                        NewFileAccess access) = 0;
  // Gives `file` one more name; FailureKind::nameTaken, or
  // FailureKind::unsupported where the file system or the system gives none.
  virtual Outcome addName(OpenFile& file, const Folder& folder, const std::string& name) = 0;
  // Gives `copy` the owner, permissions, access control list and attributes
  // of `original` (`cp -a`), and no more: nothing the folder would have given
  // a new file stays.
  virtual Outcome keepWhatGuards(OpenFile& original, OpenFile& copy) = 0;
  // Removes the mark, just before the file takes its final name.
  virtual Outcome unmark(OpenFile& file) = 0;
  // Puts `from` in the place of `to`, both in `folder`. With `replacing`, `to`
  // is the file being replaced; a failure of kind changed there means the old
  // file is gone and `from` holds all that is left.
  virtual Outcome renameOver(const Folder& folder, const std::string& from, const std::string& to,
                             bool replacing) = 0;
  virtual Outcome remove(const Folder& folder, const std::string& name) = 0;

  // Leftovers of killed runs. Which names are leftovers is decided by the
  // policy (policy_parts.h), once for every system; these steps only look
  // and remove.

  // The names in `folder` that start with `prefix`.
  virtual std::vector<std::string> namesStartingWith(const Folder& folder,
                                                     std::string_view prefix) = 0;
  // What `name` in `folder` is, a link not followed, and for a regular file
  // whether it carries the mark, is this user's, and how long ago it was
  // last written. Opens nothing but a regular file.
  virtual Result<LeftoverLook> lookAtLeftover(const Folder& folder, const std::string& name) = 0;
  // Removes `name` if it still leads to `file` and no running quilvane holds
  // that file (as every quilvane holds the new files it writes).
  virtual void removeUnlessHeld(const Folder& folder, const std::string& name,
                                const FileIdentity& file) = 0;
};

// The file system quilvane runs on; each system's folder defines it.
FileSystem& systemFileSystem();

}  // namespace quilvane

#endif

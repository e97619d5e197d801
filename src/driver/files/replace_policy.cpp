// The replacement policy, written once for every system over the steps of
// FileSystem. The order of the steps is the point of this file:
//
//   - A new file is written, given what guards the old one, flushed, and
//     named, all before anything the user has is touched.
//   - The backup is made next, complete and flushed, before the song is
//     replaced, and only when nothing already known stops the rename.
//   - The song must still be the very file that was read, unchanged, after
//     every step that takes time (the backup copy included) and immediately
//     before the rename. What remains is the rename's own instant.
//   - Only files that carry quilvane's mark are removed as leftovers, and
//     never the names this run is about.

#include "driver/files/replace_policy.h"

#include <new>
#include <vector>

#include "driver/files/temporary_names.h"

namespace quilvane {

namespace {

constexpr std::int64_t kMaximumFileSize = 2147483647;
// How often a name is drawn again when the one drawn is taken.
constexpr int kNameAttempts = 100;
// A leftover is removed only when it is older than this, which covers the
// moment between making a file and marking or locking it.
constexpr std::int64_t kLeftoverAgeSeconds = 60;
// The longest file name that file systems take.
constexpr std::size_t kLongestName = 255;
// How often a song that changes while it is read is read again.
constexpr int kReadAttempts = 4;

// The reasons that read the same on every system.
constexpr const char* kNoSuchFile = "No such file or directory";
constexpr const char* kNameTaken = "File exists";
constexpr const char* kNameTooLong = "File name too long";
constexpr const char* kIsAFolder = "Is a directory";

FileWrite succeeded() { return FileWrite{true, {}, FileState::unchanged}; }

FileWrite failure(std::string message, FileState state = FileState::unchanged) {
  return FileWrite{false, std::move(message), state};
}

// An existing file about to be replaced: where it is, and what it was when
// it was read (or looked at).
struct ExistingFile {
  const Folder* folder = nullptr;
  std::string name;
  FileIdentity identity;
  bool isSong = false;
};

FileWrite changed(const ExistingFile& existing) {
  return failure(existing.isSong ? "the song changed on disk while it was expanded"
                                 : "the file changed on disk while the song was expanded",
                 FileState::notWritten);
}

// Checks that the name still leads to the file that was read, unchanged.
FileWrite checkStillThere(FileSystem& files, const ExistingFile& existing) {
  const Result<FileIdentity> now = files.identify(*existing.folder, existing.name);
  if (!now || !sameContents(now.value(), existing.identity)) return changed(existing);
  return succeeded();
}

// Reads exactly `size` bytes from the start of `file`; a failure of kind
// endedEarly when it is shorter.
Outcome readExactly(FileSystem& files, OpenFile& file, char* into, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const Result<std::size_t> got =
        files.readAt(file, into + done, size - done, static_cast<std::int64_t>(done));
    if (!got) return got.failure();
    if (got.value() == 0) return failed("the file ended early", FailureKind::endedEarly);
    done += got.value();
  }
  return {};
}

// ---------------------------------------------------------------------------
// New files.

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

  Outcome create(NewFileAccess access) {
    Result<std::unique_ptr<OpenFile>> unnamed = files_.createUnnamed(folder_, access);
    if (unnamed) {
      file_ = std::move(unnamed.value());
      return {};
    }
    // Only a file system without unnamed files is a reason to try a name.
    if (unnamed.kind() != FailureKind::unsupported) return unnamed.failure();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      const std::string name = randomTemporaryName();
      Result<std::unique_ptr<OpenFile>> named = files_.createNamed(folder_, name, access);
      if (named) {
        file_ = std::move(named.value());
        name_ = name;
        return {};
      }
      if (named.kind() != FailureKind::nameTaken) return named.failure();
    }
    return failed(kNameTaken, FailureKind::nameTaken);
  }

  // Gives an unnamed file a temporary name, ready to be renamed.
  Outcome giveName() {
    if (!name_.empty()) return {};
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      const std::string name = randomTemporaryName();
      const Outcome added = files_.addName(*file_, folder_, name);
      if (added) {
        name_ = name;
        return {};
      }
      if (added.kind() != FailureKind::nameTaken) return added;
    }
    return failed(kNameTaken, FailureKind::nameTaken);
  }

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

// The new contents of a file: its text, then the trailer.
Outcome writeContents(FileSystem& files, OpenFile& file, std::string_view text,
                      std::string_view trailer) {
  const Outcome first = files.writeAt(file, text, 0);
  if (!first) return first;
  return files.writeAt(file, trailer, static_cast<std::int64_t>(text.size()));
}

// Removes what killed runs left in a folder, but never a file this run is
// about (the song, the output, the backup), whatever its name.
void removeLeftovers(FileSystem& files, const Folder& folder,
                     const std::vector<std::string>& spared) {
  for (const std::string& name : files.namesStartingWith(folder, kTemporaryPrefix)) {
    if (!isTemporaryName(name)) continue;
    bool isSpared = false;
    for (const std::string& keep : spared) isSpared = isSpared || keep == name;
    if (!isSpared) files.removeIfLeftover(folder, name, kLeftoverAgeSeconds);
  }
}

// ---------------------------------------------------------------------------
// Backups.

// Copies the old contents to a new file, flushed, with what guards the old
// file, and gives it the backup's name. The copy takes time: the song must
// still be as it was read when it is done, or the copy may hold a mix.
FileWrite copyBackup(FileSystem& files, const ExistingFile& existing, OpenFile& original,
                     const std::string& backupName) {
  TemporaryFile copy(files, *existing.folder);
  const Outcome created = copy.create(NewFileAccess::ownerOnly);
  if (!created) return failure(created.message());
  std::vector<char> buffer(1 << 16);
  std::int64_t offset = 0;
  while (true) {
    const Result<std::size_t> got = files.readAt(original, buffer.data(), buffer.size(), offset);
    if (!got) return failure(got.message() + " while reading the old contents");
    if (got.value() == 0) break;
    const Outcome written =
        files.writeAt(copy.file(), std::string_view(buffer.data(), got.value()), offset);
    if (!written) return failure(written.message());
    offset += static_cast<std::int64_t>(got.value());
  }
  if (offset != existing.identity.size) return changed(existing);
  const Outcome kept = files.keepWhatGuards(original, copy.file());
  if (!kept) return failure(kept.message());
  const Outcome flushed = files.flush(copy.file());
  if (!flushed) return failure(flushed.message() + " while flushing it to disk");
  const Outcome named = copy.giveName();
  if (!named) return failure(named.message());
  const Outcome finished = files.finishWriting(copy.file());
  if (!finished) return failure(finished.message() + " while flushing it to disk");
  const Result<FileIdentity> source = files.identify(original);
  if (!source || !sameContents(source.value(), existing.identity)) return changed(existing);
  const Outcome unmarked = files.unmark(copy.file());
  if (!unmarked) return failure(unmarked.message());
  const Outcome renamed = files.renameOver(*existing.folder, copy.name(), backupName, false);
  if (!renamed) return failure(renamed.message());
  copy.commit();
  return succeeded();
}

// Keeps the old contents under `backupName`: a second name for the file that
// was read where the system allows, else a copy. `copyOnly` when the file
// itself is about to be overwritten.
FileWrite makeBackup(FileSystem& files, const ExistingFile& existing, OpenFile& original,
                     const std::string& backupName, bool copyOnly) {
  auto failedBackup = [&](const FileWrite& why) {
    if (why.state == FileState::notWritten) return why;  // the song changed: say only that
    return failure("the backup " + nameForMessage(backupName) + " cannot be made: " + why.message,
                   why.state);
  };
  if (backupName.size() > kLongestName) return failedBackup(failure(kNameTooLong));
  const Result<FileIdentity> taken = files.identify(*existing.folder, backupName);
  if (taken && taken->type == FileType::folder) return failedBackup(failure(kIsAFolder));
  // Already a second name of the file that was read: after the rename it
  // holds the old contents, and a rename onto it would do nothing at all.
  if (!copyOnly && taken && sameFile(taken.value(), existing.identity)) return succeeded();
  if (!copyOnly) {
    // The second name is made under a temporary name and renamed, since a
    // second name cannot replace an older backup.
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      const std::string name = randomTemporaryName();
      const Outcome added = files.addName(original, *existing.folder, name);
      if (added) {
        const Outcome renamed = files.renameOver(*existing.folder, name, backupName, false);
        if (renamed) return succeeded();
        (void)files.remove(*existing.folder, name);
        return failedBackup(failure(renamed.message()));
      }
      if (added.kind() != FailureKind::nameTaken) break;  // no second names here: copy instead
    }
  }
  const FileWrite copied = copyBackup(files, existing, original, backupName);
  return copied.succeeded ? copied : failedBackup(copied);
}

// ---------------------------------------------------------------------------
// Replacing a file.

// The fallback for a folder that refuses new files: the file is overwritten
// where it is. Room is set aside first without changing the old contents, so
// a full disk is found while the file is still whole; a write that fails
// after that puts the old contents back.
FileWrite rewriteInPlace(FileSystem& files, const ExistingFile& existing, OpenFile& original,
                         std::string_view text, std::string_view trailer,
                         const std::string& backupName) {
  const std::int64_t oldSize = existing.identity.size;
  const std::int64_t newSize = static_cast<std::int64_t>(text.size() + trailer.size());
  const Outcome allowed = files.sizeAllowed(newSize);
  if (!allowed) return failure(allowed.message());
  // Others may go on reading, but no one else writes while it is rewritten.
  Result<std::unique_ptr<OpenFile>> opened =
      files.openToWrite(*existing.folder, existing.name, true);
  if (!opened) {
    if (opened.kind() == FailureKind::changed) return changed(existing);
    return failure(opened.message());
  }
  OpenFile& writable = *opened.value();
  const Result<FileIdentity> writing = files.identify(writable);
  if (!writing) return failure(writing.message());
  if (!sameFile(writing.value(), existing.identity)) return changed(existing);

  std::string oldContents;
  try {
    oldContents.resize(static_cast<std::size_t>(oldSize));
  } catch (const std::bad_alloc&) {
    return failure("out of memory for a copy of the old contents");
  }
  const Outcome read = readExactly(files, original, oldContents.data(), oldContents.size());
  if (!read) {
    if (read.kind() == FailureKind::endedEarly) return changed(existing);
    return failure(read.message() + " while reading the old contents");
  }
  if (!backupName.empty()) {
    const FileWrite backup = makeBackup(files, existing, original, backupName, true);
    if (!backup.succeeded) return backup;
  }
  const FileWrite still = checkStillThere(files, existing);
  if (!still.succeeded) return still;
  const Outcome reserved = files.reserve(writable, oldSize, newSize);
  if (!reserved) return failure(reserved.message());

  Outcome written = writeContents(files, writable, text, trailer);
  if (written) written = files.setSize(writable, newSize);
  if (written) written = files.flush(writable);
  if (written) return succeeded();
  // The old contents go back before any message is made: making one takes
  // memory, which may be what ran out.
  Outcome restored = files.writeAt(writable, oldContents, 0);
  if (restored) restored = files.setSize(writable, oldSize);
  if (restored) restored = files.flush(writable);
  const std::string why = written.message() + " while rewriting it in place";
  if (restored) return failure(why, FileState::restored);
  return failure(why + ", and again while writing the old contents back (" + restored.message() +
                     ")",
                 FileState::damaged);
}

// Writes `text` and `trailer` into a new file in `folder` and renames it to
// `name`. `existing` and `original`, when there are, are the file being
// replaced and that file open for reading, which is closed before the rename.
FileWrite writeAndRename(FileSystem& files, const Folder& folder, const std::string& name,
                         const ExistingFile* existing, std::unique_ptr<OpenFile>* original,
                         std::string_view text,
                         std::string_view trailer, const std::string& backupName) {
  const FileState untouched = existing != nullptr ? FileState::unchanged : FileState::notWritten;
  removeLeftovers(files, folder, {name, backupName});
  const Outcome renamable = files.mayRenameOver(folder, name);
  if (!renamable) {
    if (existing != nullptr && renamable.kind() == FailureKind::refused) {
      return rewriteInPlace(files, *existing, **original, text, trailer, backupName);
    }
    return failure(renamable.message(), untouched);
  }
  if (existing != nullptr) {
    // A rename known to fail must be found before a backup is made for it.
    const Outcome possible = files.renameWouldWork(folder, name);
    if (!possible) return failure(possible.message());
  }
  TemporaryFile temporary(files, folder);
  const Outcome created = temporary.create(existing != nullptr ? NewFileAccess::ownerOnly
                                                               : NewFileAccess::asNewFiles);
  if (!created) {
    if (existing != nullptr && created.kind() == FailureKind::refused) {
      return rewriteInPlace(files, *existing, **original, text, trailer, backupName);
    }
    return failure(created.message(), untouched);
  }
  const Outcome written = writeContents(files, temporary.file(), text, trailer);
  if (!written) return failure(written.message() + " while writing the new contents", untouched);
  if (existing != nullptr) {
    const Outcome kept = files.keepWhatGuards(**original, temporary.file());
    if (!kept) return failure(kept.message());
  }
  const Outcome flushed = files.flush(temporary.file());
  if (!flushed) {
    return failure(flushed.message() + " while flushing the new contents to disk", untouched);
  }
  const Outcome named = temporary.giveName();
  if (!named) return failure(named.message(), untouched);
  const Outcome finished = files.finishWriting(temporary.file());
  if (!finished) {
    return failure(finished.message() + " while flushing the new contents to disk", untouched);
  }
  const Outcome unmarked = files.unmark(temporary.file());
  if (!unmarked) return failure(unmarked.message(), untouched);
  if (existing != nullptr) {
    if (!backupName.empty()) {
      const FileWrite backup = makeBackup(files, *existing, **original, backupName, false);
      if (!backup.succeeded) return backup;
    }
    // Closed before it is replaced: Windows replaces no file that is open.
    original->reset();
    // The last look, with nothing left to do but the rename.
    const FileWrite still = checkStillThere(files, *existing);
    if (!still.succeeded) return still;
  }
  const Outcome renamed = files.renameOver(folder, temporary.name(), name, existing != nullptr);
  if (!renamed) {
    if (renamed.kind() == FailureKind::replacedPartly) {
      // The old file is gone and the new one could not take its place: the
      // new contents are all that is left, so they stay.
      const std::string keptAs = temporary.name();
      temporary.commit();
      return failure(renamed.message() + "; the new contents are kept as " +
                         nameForMessage(keptAs),
                     FileState::damaged);
    }
    return failure(renamed.message(), untouched);
  }
  temporary.commit();
  // Make the rename itself durable; the file is already replaced, so a
  // failure here changes nothing the user can act on.
  files.flushFolder(folder);
  return succeeded();
}

// Replaces an existing regular file, which must be writable by this user
// (opening it for writing asks the system; a writable folder alone is not
// enough) and is open for reading as `original`.
FileWrite replaceExisting(FileSystem& files, const ExistingFile& existing,
                          std::unique_ptr<OpenFile>& original,
                          std::string_view text, std::string_view trailer,
                          std::string_view backupSuffix) {
  {
    Result<std::unique_ptr<OpenFile>> writable =
        files.openToWrite(*existing.folder, existing.name, false);
    if (!writable) {
      if (writable.kind() == FailureKind::changed) return changed(existing);
      return failure(writable.message());
    }
    const Result<FileIdentity> now = files.identify(*writable.value());
    if (!now) return failure(now.message());
    if (!sameFile(now.value(), existing.identity)) return changed(existing);
  }
  const std::string backupName =
      backupSuffix.empty() ? std::string() : existing.name + std::string(backupSuffix);
  return writeAndRename(files, *existing.folder, existing.name, &existing, &original, text,
                        trailer, backupName);
}

}  // namespace

SongRead readSong(FileSystem& files, const std::string& name) {
  SongRead result;
  result.status = ReadStatus::cannotOpen;
  Result<Location> located = files.locate(name);
  if (!located) {
    result.message = located.message();
    if (located.kind() == FailureKind::refusedLink) result.status = ReadStatus::failed;
    return result;
  }
  Location& location = located.value();
  // What the name is, before it is opened: opening a device can have effects.
  switch (location.file.type) {
    case FileType::missing: result.message = kNoSuchFile; return result;
    case FileType::folder: result.message = "is a folder"; return result;
    case FileType::regular: break;
    case FileType::nullDevice:
    case FileType::other: result.message = "is not a regular file"; return result;
  }
  Result<std::unique_ptr<OpenFile>> opened = files.openToRead(*location.folder, location.name);
  if (!opened) {
    result.message = opened.message();
    return result;
  }
  OpenFile& file = *opened.value();
  Result<FileIdentity> identity = files.identify(file);
  if (!identity) {
    result.message = identity.message();
    return result;
  }
  if (identity->type != FileType::regular) {
    result.message = identity->type == FileType::folder ? "is a folder" : "is not a regular file";
    return result;
  }
  result.status = ReadStatus::failed;
  // A save that lands while the song is read is read again, whole.
  for (int attempt = 1;; ++attempt) {
    if (identity->size > kMaximumFileSize) {
      result.message = "the file is 2 GiB or larger";
      return result;
    }
    result.text.resize(static_cast<std::size_t>(identity->size));
    const Outcome whole = readExactly(files, file, result.text.data(), result.text.size());
    const Result<FileIdentity> after = files.identify(file);
    if (!after) {
      result.message = after.message() + " while reading it";
      result.text.clear();
      return result;
    }
    const bool unchanged = sameContents(after.value(), identity.value());
    if (whole && unchanged) break;
    if (attempt == kReadAttempts) {
      result.message = !unchanged ? std::string("the song kept changing on disk while it was read")
                       : whole.kind() == FailureKind::endedEarly
                           ? std::string("it ended before its full size could be read")
                           : whole.message() + " while reading it";
      result.text.clear();
      return result;
    }
    identity = after;
  }
  auto system = std::make_unique<SongFile::System>();
  system->folder = std::move(location.folder);
  system->name = location.name;
  system->identity = identity.value();
  result.status = ReadStatus::read;
  result.file = SongFile(std::move(system));
  return result;
}

FileWrite replaceSong(FileSystem& files, const SongFile& song, std::string_view text,
                      std::string_view trailer, std::string_view backupSuffix) {
  const SongFile::System* system = song.system();
  if (system == nullptr) return failure("the song was not read");
  ExistingFile existing;
  existing.folder = system->folder.get();
  existing.name = system->name;
  existing.identity = system->identity;
  existing.isSong = true;
  Result<std::unique_ptr<OpenFile>> original = files.openToRead(*existing.folder, existing.name);
  if (!original) {
    const FileWrite still = checkStillThere(files, existing);
    return still.succeeded ? failure(original.message()) : still;
  }
  const Result<FileIdentity> now = files.identify(*original.value());
  if (!now) return failure(now.message());
  if (!sameFile(now.value(), existing.identity)) return changed(existing);
  return replaceExisting(files, existing, original.value(), text, trailer, backupSuffix);
}

FileWrite writeOutput(FileSystem& files, const std::string& name, std::string_view text,
                      std::string_view trailer, std::string_view backupSuffix) {
  Result<Location> located = files.locate(name);
  if (!located) {
    // A link that is not followed leaves what it leads to as it was.
    return failure(located.message(), located.kind() == FailureKind::refusedLink
                                          ? FileState::unchanged
                                          : FileState::notWritten);
  }
  const Location& location = located.value();
  switch (location.file.type) {
    case FileType::missing:
      return writeAndRename(files, *location.folder, location.name, nullptr, nullptr, text,
                            trailer, {});
    case FileType::nullDevice: return succeeded();  // what is written there is discarded
    case FileType::regular: break;
    case FileType::folder:
    case FileType::other: return failure("not a regular file");
  }
  if (!files.mayWriteInto(*location.folder, location.name)) {
    return failure("it belongs to another user in a shared sticky folder and is not replaced");
  }
  // What guards a file can only be kept, and its contents backed up, where
  // it can be read.
  Result<std::unique_ptr<OpenFile>> original = files.openToRead(*location.folder, location.name);
  if (!original) return failure(original.message());
  ExistingFile existing;
  existing.folder = location.folder.get();
  existing.name = location.name;
  const Result<FileIdentity> identity = files.identify(*original.value());
  if (!identity) return failure(identity.message());
  existing.identity = identity.value();
  if (!sameFile(existing.identity, location.file)) return changed(existing);
  return replaceExisting(files, existing, original.value(), text, trailer, backupSuffix);
}

bool leadsToSong(FileSystem& files, const SongFile& song, const std::string& name) {
  const SongFile::System* system = song.system();
  if (system == nullptr) return false;
  const Result<Location> located = files.locate(name);
  return located && sameFile(located->file, system->identity);
}

}  // namespace quilvane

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

#include "driver/files/message_text.h"
#include "driver/files/policy_parts.h"

namespace quilvane {

SongFile::SongFile() = default;
SongFile::SongFile(std::unique_ptr<System> system) : system_(std::move(system)) {}
SongFile::SongFile(SongFile&&) noexcept = default;
SongFile& SongFile::operator=(SongFile&&) noexcept = default;
SongFile::~SongFile() = default;

using namespace policy_parts;

namespace {

// The fallback for a folder that refuses new files: the file is overwritten
// where it is. Room is set aside first without changing the old contents, so
// a full disk is found while the file is still whole; a write that fails
// after that puts the old contents back.
FileWrite rewriteInPlace(FileSystem& files, const ExistingFile& existing, OpenFile& original,
                         NewContents& contents, const std::string& backupName) {
  // The size comes first: the contents are made whole before anything is
  // touched.
  if (!contents.make()) return notMade();
  const std::int64_t oldSize = existing.identity.size;
  const std::int64_t newSize = static_cast<std::int64_t>(contents.text().size() + contents.trailer().size());
  const Outcome allowed = files.sizeAllowed(newSize);
  if (!allowed) return writeFailed(sentenceOf(allowed.failure()));
  // Others may go on reading, but no one else writes while it is rewritten.
  Result<std::unique_ptr<OpenFile>> opened =
      files.openToWrite(*existing.folder, existing.name, true);
  if (!opened) {
    if (opened.kind() == FailureKind::changed) return changed(existing);
    return writeFailed(sentenceOf(opened.failure()));
  }
  OpenFile& writable = *opened.value();
  const Result<FileIdentity> writing = files.identify(writable);
  if (!writing) return writeFailed(sentenceOf(writing.failure()));
  if (!sameFile(writing.value(), existing.identity)) return changed(existing);

  std::string oldContents;
  try {
    oldContents.resize(static_cast<std::size_t>(oldSize));
  } catch (const std::bad_alloc&) {
    return writeFailed("out of memory for a copy of the old contents");
  }
  const Outcome read = readExactly(files, original, oldContents.data(), oldContents.size());
  if (!read) {
    if (read.kind() == FailureKind::endedEarly) return changed(existing);
    return writeFailed(sentenceOf(read.failure()) + " while reading the old contents");
  }
  if (!backupName.empty()) {
    const FileWrite backup = makeBackup(files, existing, original, backupName, true);
    if (!backup) return backup;
  }
  const FileWrite still = checkStillThere(files, existing);
  if (!still) return still;
  const Outcome reserved = files.reserve(writable, oldSize, newSize);
  if (!reserved) return writeFailed(sentenceOf(reserved.failure()));

  Outcome written = writeContents(files, writable, contents);
  if (written) written = files.setSize(writable, newSize);
  if (written) written = files.flush(writable);
  if (written) return writeSucceeded();
  // The old contents go back before any message is made: making one takes
  // memory, which may be what ran out.
  Outcome restored = files.writeAt(writable, oldContents, 0);
  if (restored) restored = files.setSize(writable, oldSize);
  if (restored) restored = files.flush(writable);
  const std::string why = sentenceOf(written.failure()) + " while rewriting it in place";
  if (restored) return writeFailed(why, FileState::restored);
  return writeFailed(why + ", and again while writing the old contents back (" + sentenceOf(restored.failure()) +
                     ")",
                 FileState::damaged);
}

// Writes `text` and `trailer` into a new file in `folder` and renames it to
// `name`. `existing` and `original`, when there are, are the file being
// replaced and that file open for reading, which is closed before the rename.
FileWrite writeAndRename(FileSystem& files, const Folder& folder, const std::string& name,
                         const ExistingFile* existing, std::unique_ptr<OpenFile>* original,
                         NewContents& contents, const std::string& backupName,
                         const FileIdentity* song) {
  const FileState untouched = existing != nullptr ? FileState::unchanged : FileState::notWritten;
  RunFiles spared{{name, backupName}, {}};
  if (existing != nullptr) spared.files.push_back(existing->identity);
  if (song != nullptr) spared.files.push_back(*song);
  removeLeftovers(files, folder, spared);
  const Outcome renamable = files.mayRenameOver(folder, name);
  if (!renamable) {
    // A sticky folder of another owner refuses, and so does an append-only
    // one: the file itself may still be written.
    if (existing != nullptr && (renamable.kind() == FailureKind::refused ||
                                renamable.kind() == FailureKind::appendOnly)) {
      return rewriteInPlace(files, *existing, **original, contents, backupName);
    }
    return writeFailed(sentenceOf(renamable.failure()), untouched);
  }
  if (existing != nullptr) {
    // A rename known to fail must be found before a backup is made for it.
    const Outcome possible = files.renameWouldWork(folder, name);
    if (!possible) return writeFailed(sentenceOf(possible.failure()));
  }
  TemporaryFile temporary(files, folder);
  const Outcome created = temporary.create(existing != nullptr ? NewFileAccess::ownerOnly
                                                               : NewFileAccess::asNewFiles);
  if (!created) {
    if (existing != nullptr && created.kind() == FailureKind::refused) {
      return rewriteInPlace(files, *existing, **original, contents, backupName);
    }
    return writeFailed(sentenceOf(created.failure()), untouched);
  }
  const Outcome written = writeContents(files, temporary.file(), contents);
  if (!written) {
    if (written.kind() == FailureKind::notMade) return notMade(untouched);
    return writeFailed(sentenceOf(written.failure()) + " while writing the new contents", untouched);
  }
  if (existing != nullptr) {
    const Outcome kept = files.keepWhatGuards(**original, temporary.file());
    if (!kept) return writeFailed(sentenceOf(kept.failure()));
  }
  const Outcome flushed = files.flush(temporary.file());
  if (!flushed) {
    return writeFailed(sentenceOf(flushed.failure()) + " while flushing the new contents to disk", untouched);
  }
  const Outcome named = temporary.giveName();
  if (!named) return writeFailed(sentenceOf(named.failure()), untouched);
  const Outcome finished = files.finishWriting(temporary.file());
  if (!finished) {
    return writeFailed(sentenceOf(finished.failure()) + " while flushing the new contents to disk", untouched);
  }
  const Outcome unmarked = files.unmark(temporary.file());
  if (!unmarked) return writeFailed(sentenceOf(unmarked.failure()), untouched);
  if (existing != nullptr) {
    if (!backupName.empty()) {
      const FileWrite backup = makeBackup(files, *existing, **original, backupName, false);
      if (!backup) return backup;
    }
    // Closed before it is replaced: Windows replaces no file that is open.
    original->reset();
    // The last look, with nothing left to do but the rename.
    const FileWrite still = checkStillThere(files, *existing);
    if (!still) return still;
  }
  const Outcome renamed = files.renameOver(folder, temporary.name(), name, existing != nullptr);
  if (!renamed) {
    if (renamed.kind() == FailureKind::replacedPartly) {
      // The old file is gone and the new one could not take its place: the
      // new contents are all that is left, so they stay.
      const std::string keptAs = temporary.name();
      temporary.commit();
      return writeFailed(sentenceOf(renamed.failure()) + "; the new contents are kept as " +
                         nameForMessage(keptAs),
                     FileState::damaged);
    }
    return writeFailed(sentenceOf(renamed.failure()), untouched);
  }
  temporary.commit();
  // Make the rename itself durable; the file is already replaced, so a
  // failure here changes nothing the user can act on.
  files.flushFolder(folder);
  return writeSucceeded();
}

// Replaces an existing regular file, which must be writable by this user
// (opening it for writing asks the system; a writable folder alone is not
// enough) and is open for reading as `original`.
FileWrite replaceExisting(FileSystem& files, const ExistingFile& existing,
                          std::unique_ptr<OpenFile>& original, NewContents& contents,
                          std::string_view backupSuffix, const FileIdentity* song,
                          std::string_view songName = {}) {
  {
    Result<std::unique_ptr<OpenFile>> writable =
        files.openToWrite(*existing.folder, existing.name, false);
    if (!writable) {
      if (writable.kind() == FailureKind::changed) return changed(existing);
      return writeFailed(sentenceOf(writable.failure()));
    }
    const Result<FileIdentity> now = files.identify(*writable.value());
    if (!now) return writeFailed(sentenceOf(now.failure()));
    if (!sameFile(now.value(), existing.identity)) return changed(existing);
  }
  const std::string backupName =
      backupSuffix.empty() ? std::string() : existing.name + std::string(backupSuffix);
  if (!backupName.empty() && song != nullptr && !existing.isSong) {
    // The backup of another file renamed over the song would destroy it,
    // definitions and all (cp refuses the same). By identity: a second
    // name, or a name that differs only in case where the system folds it.
    const Result<FileIdentity> taken = files.identify(*existing.folder, backupName);
    if (taken && sameFile(taken.value(), *song)) {
      return writeFailed("its backup " + nameForMessage(backupName) +
                     " would replace the song being read, " + nameForMessage(songName));
    }
  }
  return writeAndRename(files, *existing.folder, existing.name, &existing, &original, contents,
                        backupName, song);
}

}  // namespace

FileWrite replaceSongFile(FileSystem& files, const SongFile& song, NewContents& contents,
                      std::string_view backupSuffix) {
  const SongFile::System* system = song.system();
  if (system == nullptr) return writeFailed("the song was not read");
  ExistingFile existing;
  existing.folder = system->folder.get();
  existing.name = system->name;
  existing.identity = system->identity;
  existing.isSong = true;
  Result<std::unique_ptr<OpenFile>> original = files.openToRead(*existing.folder, existing.name);
  if (!original) {
    const FileWrite still = checkStillThere(files, existing);
    return still ? writeFailed(sentenceOf(original.failure())) : still;
  }
  const Result<FileIdentity> now = files.identify(*original.value());
  if (!now) return writeFailed(sentenceOf(now.failure()));
  if (!sameFile(now.value(), existing.identity)) return changed(existing);
  return replaceExisting(files, existing, original.value(), contents, backupSuffix,
                         &existing.identity);
}

FileWrite writeOutputFile(FileSystem& files, const std::string& name, NewContents& contents,
                      std::string_view backupSuffix, const SongFile& song) {
  const SongFile::System* read = song.system();
  const FileIdentity* songIdentity = read != nullptr ? &read->identity : nullptr;
  Result<Location> located = files.locate(name);
  if (!located) {
    // A link that is not followed leaves what it leads to as it was.
    return writeFailed(sentenceOf(located.failure()), located.kind() == FailureKind::refusedLink
                                          ? FileState::unchanged
                                          : FileState::notWritten);
  }
  const Location& location = located.value();
  switch (location.file.type) {
    case FileType::missing:
      return writeAndRename(files, *location.folder, location.name, nullptr, nullptr, contents, {},
                            songIdentity);
    case FileType::nullDevice: return writeSucceeded();  // what is written there is discarded
    case FileType::regular: break;
    case FileType::folder: return writeFailed(sentenceOf(FailureKind::isFolder));
    case FileType::other: return writeFailed(sentenceOf(FailureKind::notRegularFile));
  }
  if (!files.mayWriteInto(*location.folder, location.name)) {
    return writeFailed("it belongs to another user in a shared sticky folder and is not replaced");
  }
  // What guards a file can only be kept, and its contents backed up, where
  // it can be read.
  Result<std::unique_ptr<OpenFile>> original = files.openToRead(*location.folder, location.name);
  if (!original) return writeFailed(sentenceOf(original.failure()));
  ExistingFile existing;
  existing.folder = location.folder.get();
  existing.name = location.name;
  const Result<FileIdentity> identity = files.identify(*original.value());
  if (!identity) return writeFailed(sentenceOf(identity.failure()));
  existing.identity = identity.value();
  if (!sameFile(existing.identity, location.file)) return changed(existing);
  return replaceExisting(files, existing, original.value(), contents, backupSuffix, songIdentity,
                         read != nullptr ? std::string_view(read->name) : std::string_view());
}

FileWrite replaceSongFile(FileSystem& files, const SongFile& song, std::string_view text,
                      std::string_view trailer, std::string_view backupSuffix) {
  FixedContents contents(text, trailer);
  return replaceSongFile(files, song, contents, backupSuffix);
}

FileWrite writeOutputFile(FileSystem& files, const std::string& name, std::string_view text,
                      std::string_view trailer, std::string_view backupSuffix,
                      const SongFile& song) {
  FixedContents contents(text, trailer);
  return writeOutputFile(files, name, contents, backupSuffix, song);
}

bool leadToOneFile(FileSystem& files, const std::string& first, const std::string& second) {
  const Result<Location> one = files.locate(first);
  if (!one) return false;
  const Result<Location> other = files.locate(second);
  return other && sameFile(one->file, other->file);
}

NamesBesideFile namesBesideFile(FileSystem& files, const std::string& name) {
  NamesBesideFile beside;
  const Result<Location> located = files.locate(name);
  // Without names, no backup number is found, whatever the file's name.
  if (!located) return beside;
  beside.fileName = located->name;
  beside.backupNames = files.namesStartingWith(*located->folder, located->name + ".~");
  return beside;
}

bool isSongFile(FileSystem& files, const SongFile& song, const std::string& name) {
  const SongFile::System* system = song.system();
  if (system == nullptr) return false;
  const Result<Location> located = files.locate(name);
  return located && sameFile(located->file, system->identity);
}

}  // namespace quilvane

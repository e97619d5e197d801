// Backups: the old contents kept under the backup's name, as a second name
// of the file that was read where the system allows, else as a copy.

#include "driver/files/policy_parts.h"
#include "driver/files/message_text.h"

namespace quilvane::policy_parts {

namespace {

// The longest file name that file systems take.
constexpr std::size_t kLongestName = 255;

// The reason that reads the same on every system.
constexpr const char* kNameTooLong = "File name too long";

// Copies the old contents to a new file, flushed, with what guards the old
// file, and gives it the backup's name. The copy takes time: the song must
// still be as it was read when it is done, or the copy may hold a mix.
FileWrite copyBackup(FileSystem& files, const ExistingFile& existing, OpenFile& original,
                     const std::string& backupName) {
  TemporaryFile copy(files, *existing.folder);
  const Outcome created = copy.create(NewFileAccess::ownerOnly);
  if (!created) return writeFailed(sentenceOf(created.failure()));
  std::vector<char> buffer(1 << 16);
  std::int64_t offset = 0;
  while (true) {
    const Result<std::size_t> got = files.readAt(original, buffer.data(), buffer.size(), offset);
    if (!got) return writeFailed(sentenceOf(got.failure()) + " while reading the old contents");
    if (got.value() == 0) break;
    const Outcome written =
        files.writeAt(copy.file(), std::string_view(buffer.data(), got.value()), offset);
    if (!written) return writeFailed(sentenceOf(written.failure()));
    offset += static_cast<std::int64_t>(got.value());
  }
  if (offset != existing.identity.size) return changed(existing);
  const Outcome kept = files.keepWhatGuards(original, copy.file());
  if (!kept) return writeFailed(sentenceOf(kept.failure()));
  const Outcome flushed = files.flush(copy.file());
  if (!flushed) return writeFailed(sentenceOf(flushed.failure()) + " while flushing it to disk");
  const Outcome named = copy.giveName();
  if (!named) return writeFailed(sentenceOf(named.failure()));
  const Outcome finished = files.finishWriting(copy.file());
  if (!finished) return writeFailed(sentenceOf(finished.failure()) + " while flushing it to disk");
  const Result<FileIdentity> source = files.identify(original);
  if (!source || !sameContents(source.value(), existing.identity)) return changed(existing);
  const Outcome unmarked = files.unmark(copy.file());
  if (!unmarked) return writeFailed(sentenceOf(unmarked.failure()));
  const Outcome renamed = files.renameOver(*existing.folder, copy.name(), backupName, false);
  if (!renamed) return writeFailed(sentenceOf(renamed.failure()));
  copy.commit();
  return writeSucceeded();
}

}  // namespace

// Keeps the old contents under `backupName`: a second name for the file that
// was read where the system allows, else a copy. `copyOnly` when the file
// itself is about to be overwritten.
FileWrite makeBackup(FileSystem& files, const ExistingFile& existing, OpenFile& original,
                     const std::string& backupName, bool copyOnly) {
  auto failedBackup = [&](const FileWrite& why) {
    const WriteFailure& failure = why.failure();
    if (failure.state == FileState::notWritten) return why;  // the song changed: say only that
    return writeFailed("the backup " + nameForMessage(backupName) + " cannot be made: " +
                           sentenceOf(failure),
                       failure.state);
  };
  if (backupName.size() > kLongestName) return failedBackup(writeFailed(kNameTooLong));
  const Result<FileIdentity> taken = files.identify(*existing.folder, backupName);
  if (taken && taken->type == FileType::folder) return failedBackup(writeFailed(sentenceOf(FailureKind::isFolder)));
  // Already a second name of the file that was read: after the rename it
  // holds the old contents, and a rename onto it would do nothing at all.
  if (!copyOnly && taken && sameFile(taken.value(), existing.identity)) return writeSucceeded();
  if (!copyOnly) {
    // The second name is made under a temporary name and renamed, since a
    // second name cannot replace an older backup. Where none can be made,
    // a copy is.
    const Result<std::string> second = underTemporaryName([&](const std::string& name) {
      return files.addName(original, *existing.folder, name);
    });
    if (second) {
      const Outcome renamed = files.renameOver(*existing.folder, second.value(), backupName, false);
      if (renamed) return writeSucceeded();
      (void)files.remove(*existing.folder, second.value());
      return failedBackup(writeFailed(sentenceOf(renamed.failure())));
    }
  }
  const FileWrite copied = copyBackup(files, existing, original, backupName);
  return copied ? copied : failedBackup(copied);
}

}  // namespace quilvane::policy_parts

// The parts of the replacement policy that its units share.

#include "driver/files/policy_parts.h"


namespace quilvane::policy_parts {

namespace {

// A leftover is removed only when it is older than this, which covers the
// moment between making a file and marking or locking it.
constexpr std::int64_t kLeftoverAgeSeconds = 60;

}  // namespace

FileWrite writeSucceeded() { return FileWrite(); }

FileWrite writeFailed(std::string message, FileState state) {
  return WriteFailure{failed(std::move(message)), state};
}

namespace {
// Never shown: the contents replace it with their own reason.
constexpr const char* kNotMade = "the new contents could not be made";
}  // namespace

FileWrite notMade(FileState state) { return writeFailed(kNotMade, state); }

FileWrite changed(const ExistingFile& existing) {
  return writeFailed(existing.isSong ? "the song changed on disk while it was expanded"
                                 : "the file changed on disk while the song was expanded",
                 FileState::notWritten);
}

FileWrite checkStillThere(FileSystem& files, const ExistingFile& existing) {
  const Result<FileIdentity> now = files.identify(*existing.folder, existing.name);
  if (!now || !sameContents(now.value(), existing.identity)) return changed(existing);
  return writeSucceeded();
}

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

Outcome TemporaryFile::create(NewFileAccess access) {
  Result<std::unique_ptr<OpenFile>> unnamed = files_.createUnnamed(folder_, access);
  if (unnamed) {
    file_ = std::move(unnamed.value());
    return {};
  }
  // Only a file system without unnamed files is a reason to try a name.
  if (unnamed.kind() != FailureKind::unsupported) return unnamed.failure();
  std::unique_ptr<OpenFile> made;
  Result<std::string> named = underTemporaryName([&](const std::string& name) -> Outcome {
    Result<std::unique_ptr<OpenFile>> created = files_.createNamed(folder_, name, access);
    if (!created) return created.failure();
    made = std::move(created.value());
    return {};
  });
  if (!named) return named.failure();
  name_ = std::move(named.value());
  file_ = std::move(made);
  return {};
}

Outcome TemporaryFile::giveName() {
  if (!name_.empty()) return {};
  Result<std::string> named = underTemporaryName(
      [&](const std::string& name) { return files_.addName(*file_, folder_, name); });
  if (!named) return named.failure();
  name_ = std::move(named.value());
  return {};
}

namespace {

// Writes a new file's contents from its start, a piece at a time, and sets
// the disk to work on each piece at once, so that the flush at the end waits
// only for the last ones. After a failure it writes nothing more.
class FileContentsWriter final : public ContentsWriter {
 public:
  FileContentsWriter(FileSystem& files, OpenFile& file) : files_(files), file_(file) {}

  bool write(std::string_view piece) override {
    if (!outcome_) return false;
    outcome_ = files_.writeAt(file_, piece, offset_);
    if (!outcome_) return false;
    files_.startFlush(file_, offset_, static_cast<std::int64_t>(piece.size()));
    offset_ += static_cast<std::int64_t>(piece.size());
    return true;
  }
  const Outcome& outcome() const { return outcome_; }

 private:
  FileSystem& files_;
  OpenFile& file_;
  std::int64_t offset_ = 0;  // where the next piece goes
  Outcome outcome_;
};

}  // namespace

Outcome writeContents(FileSystem& files, OpenFile& file, NewContents& contents) {
  FileContentsWriter writer(files, file);
  const bool made = contents.writeAsMade(writer);
  if (!writer.outcome()) return writer.outcome();
  if (!made) return failed(kNotMade, FailureKind::notMade);
  return {};
}

void removeLeftovers(FileSystem& files, const Folder& folder, const RunFiles& spared) {
  for (const std::string& name : files.namesStartingWith(folder, kTemporaryPrefix)) {
    if (!isTemporaryName(name)) continue;
    bool isSpared = false;
    for (const std::string& keep : spared.names) isSpared = isSpared || keep == name;
    if (isSpared) continue;
    // A second name of the song (or of the output) is the song: a name is
    // only what the folder calls it. A name that cannot be looked at is
    // not removed either.
    const Result<FileIdentity> found = files.identify(folder, name);
    if (!found) continue;
    for (const FileIdentity& keep : spared.files) isSpared = isSpared || sameFile(keep, found.value());
    if (isSpared) continue;
    // Only quilvane's own new files, of this user, that nothing has written
    // to for a while: a name alone proves nothing, since anyone may take it.
    const Result<LeftoverLook> look = files.lookAtLeftover(folder, name);
    if (!look || look->file.type != FileType::regular || !look->marked || !look->ownedByUser ||
        look->secondsSinceWrite < kLeftoverAgeSeconds) {
      continue;
    }
    files.removeUnlessHeld(folder, name, look->file);
  }
}

}  // namespace quilvane::policy_parts

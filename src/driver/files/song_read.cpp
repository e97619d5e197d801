// Reading the song: once, whole, and again while a save lands meanwhile.

#include "driver/files/policy_parts.h"
#include "driver/files/replace_policy.h"
#include "driver/read_buffer.h"

namespace quilvane {

namespace {

constexpr std::int64_t kMaximumFileSize = 2147483647;
// How often a song that changes while it is read is read again.
constexpr int kReadAttempts = 4;

// A song that could not be opened: missing, not readable, not a regular file.
Failure notOpened(std::string sentence) {
  return failed(std::move(sentence), FailureKind::notOpened);
}

}  // namespace

using policy_parts::kNoSuchFile;
using policy_parts::readExactly;

Result<SongText> readSongFile(FileSystem& files, const std::string& name) {
  Result<Location> located = files.locate(name);
  if (!located) {
    // A planted link is refused, not missing.
    if (located.kind() == FailureKind::refusedLink) return failed(sentenceOf(located.failure()));
    return notOpened(sentenceOf(located.failure()));
  }
  Location& location = located.value();
  // What the name is, before it is opened: opening a device can have effects.
  switch (location.file.type) {
    case FileType::missing: return notOpened(kNoSuchFile);
    case FileType::folder: return notOpened(sentenceOf(FailureKind::isFolder));
    case FileType::regular: break;
    case FileType::nullDevice:
    case FileType::other: return notOpened(sentenceOf(FailureKind::notRegularFile));
  }
  Result<std::unique_ptr<OpenFile>> opened = files.openToRead(*location.folder, location.name);
  if (!opened) return notOpened(sentenceOf(opened.failure()));
  OpenFile& file = *opened.value();
  Result<FileIdentity> identity = files.identify(file);
  if (!identity) return notOpened(sentenceOf(identity.failure()));
  if (identity->type != FileType::regular) {
    return notOpened(sentenceOf(identity->type == FileType::folder ? FailureKind::isFolder
                                                                   : FailureKind::notRegularFile));
  }
  SongText song;
  // A save that lands while the song is read is read again, whole.
  for (int attempt = 1;; ++attempt) {
    if (identity->size > kMaximumFileSize) return failed("the file is 2 GiB or larger");
    sizeForRead(song.text, static_cast<std::size_t>(identity->size));
    const Outcome whole = readExactly(files, file, song.text.data(), song.text.size());
    const Result<FileIdentity> after = files.identify(file);
    if (!after) return failed(sentenceOf(after.failure()) + " while reading it");
    const bool unchanged = sameContents(after.value(), identity.value());
    if (whole && unchanged) break;
    if (attempt == kReadAttempts) {
      return failed(!unchanged ? std::string("the song kept changing on disk while it was read")
                    : whole.kind() == FailureKind::endedEarly
                        ? std::string("it ended before its full size could be read")
                        : sentenceOf(whole.failure()) + " while reading it");
    }
    identity = after;
  }
  auto system = std::make_unique<SongFile::System>();
  system->folder = std::move(location.folder);
  system->name = location.name;
  system->identity = identity.value();
  song.file = SongFile(std::move(system));
  return song;
}

}  // namespace quilvane

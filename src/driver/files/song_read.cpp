// Reading the song: once, whole, and again while a save lands meanwhile.

#include "driver/files/policy_parts.h"
#include "driver/files/replace_policy.h"
#include "driver/read_buffer.h"

namespace quilvane {

namespace {

constexpr std::int64_t kMaximumFileSize = 2147483647;
// How often a song that changes while it is read is read again.
constexpr int kReadAttempts = 4;

}  // namespace

using policy_parts::kNoSuchFile;
using policy_parts::readExactly;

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
    case FileType::folder: result.message = sentenceOf(FailureKind::isFolder); return result;
    case FileType::regular: break;
    case FileType::nullDevice:
    case FileType::other: result.message = sentenceOf(FailureKind::notRegularFile); return result;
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
    result.message = sentenceOf(identity->type == FileType::folder ? FailureKind::isFolder
                                                                   : FailureKind::notRegularFile);
    return result;
  }
  result.status = ReadStatus::failed;
  // A save that lands while the song is read is read again, whole.
  for (int attempt = 1;; ++attempt) {
    if (identity->size > kMaximumFileSize) {
      result.message = "the file is 2 GiB or larger";
      return result;
    }
    sizeForRead(result.text, static_cast<std::size_t>(identity->size));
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

}  // namespace quilvane

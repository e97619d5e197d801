#include "driver/song_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quilvane {

namespace {

constexpr off_t kMaximumFileSize = 2147483647;

std::string lastError() { return std::strerror(errno); }

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  int get() const { return descriptor_; }
  bool valid() const { return descriptor_ >= 0; }
  // Closes now, reporting the result: a failed close can mean lost data.
  bool close() {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return ::close(descriptor) == 0;
  }

 private:
  int descriptor_;
};

bool writeAll(int descriptor, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    const ssize_t written = ::pwrite(descriptor, bytes.data(), bytes.size(), offset);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
    offset += written;
  }
  return true;
}

// The new contents of a song: its text, then the trailer.
bool writeContents(int descriptor, std::string_view text, std::string_view trailer) {
  return writeAll(descriptor, text, 0) &&
         writeAll(descriptor, trailer, static_cast<off_t>(text.size()));
}

std::string resolvedPath(const std::string& name) {
  char* resolved = ::realpath(name.c_str(), nullptr);
  if (resolved == nullptr) return name;
  std::string path(resolved);
  std::free(resolved);
  return path;
}

SongWrite failure(std::string reason) { return SongWrite{false, std::move(reason)}; }

// The fallback for a folder that takes no temporary file. Setting the room
// aside before the first byte is written means a full disk is found while the
// file is still whole.
SongWrite rewriteInPlace(int descriptor, std::string_view text, std::string_view trailer) {
  const off_t size = static_cast<off_t>(text.size() + trailer.size());
  const int reserved = ::posix_fallocate(descriptor, 0, size);
  if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL) {
    return failure(std::strerror(reserved));
  }
  if (!writeContents(descriptor, text, trailer) || ::ftruncate(descriptor, size) != 0 ||
      ::fsync(descriptor) != 0) {
    return failure(lastError() + " while rewriting it in place");
  }
  return SongWrite{true, {}};
}

}  // namespace

SongRead readSongFile(const std::string& name) {
  SongRead result;
  // Without O_NONBLOCK, opening a pipe would wait for a writer.
  Descriptor file(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat status {};
  if (!file.valid() || ::fstat(file.get(), &status) != 0) {
    result.status = ReadStatus::cannotOpen;
    result.reason = lastError();
    return result;
  }
  if (!S_ISREG(status.st_mode)) {
    result.status = ReadStatus::cannotOpen;
    result.reason = S_ISDIR(status.st_mode) ? "is a folder" : "is not a regular file";
    return result;
  }
  if (status.st_size > kMaximumFileSize) {
    result.reason = "the file is 2 GiB or larger";
    return result;
  }
  result.text.resize(static_cast<size_t>(status.st_size));
  size_t done = 0;
  while (done < result.text.size()) {
    const ssize_t got = ::read(file.get(), result.text.data() + done, result.text.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result.reason = lastError() + " while reading it";
      result.text.clear();
      return result;
    }
    if (got == 0) {
      result.reason = "it ended before its full size could be read";
      result.text.clear();
      return result;
    }
    done += static_cast<size_t>(got);
  }
  result.status = ReadStatus::read;
  return result;
}

namespace {

// Writes the new contents beside `path` and renames them over it. `original`
// describes the file being replaced, or is null for a new file.
SongWrite writeBesideAndRename(const std::string& path, const struct stat* original,
                               int inPlaceDescriptor, std::string_view text,
                               std::string_view trailer) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temporaryName = folder + "." + base + ".quilvane-XXXXXX";
  std::vector<char> nameBuffer(temporaryName.begin(), temporaryName.end());
  nameBuffer.push_back('\0');
  Descriptor temporary(::mkstemp(nameBuffer.data()));
  if (!temporary.valid()) {
    if (inPlaceDescriptor >= 0) return rewriteInPlace(inPlaceDescriptor, text, trailer);
    return failure(lastError());
  }
  temporaryName.assign(nameBuffer.data());

  auto abandon = [&](std::string reason) {
    ::unlink(temporaryName.c_str());
    return failure(std::move(reason));
  };
  if (!writeContents(temporary.get(), text, trailer)) {
    return abandon(lastError() + " while writing the new contents");
  }
  mode_t mode = 0;
  if (original != nullptr) {
    // The owner first: changing it may clear set-user-ID bits that the mode
    // then restores. Only a privileged process may give a file away, so a
    // refusal here is expected and harmless.
    if (::fchown(temporary.get(), original->st_uid, original->st_gid) != 0) {
      // The group alone may still be ours to set.
      (void)!::fchown(temporary.get(), static_cast<uid_t>(-1), original->st_gid);
    }
    mode = original->st_mode & 07777;
  } else {
    // A new file gets what the user's file-creation mask leaves of 0666.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(temporary.get(), mode) != 0) {
    return abandon(lastError() + " while setting permissions");
  }
  if (::fsync(temporary.get()) != 0) return abandon(lastError() + " while flushing to disk");
  if (!temporary.close()) return abandon(lastError() + " while closing the new contents");
  if (::rename(temporaryName.c_str(), path.c_str()) != 0) return abandon(lastError());

  // Make the rename itself durable; the file is already replaced, so a
  // failure here changes nothing the user can act on.
  Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.valid()) ::fsync(directory.get());
  return SongWrite{true, {}};
}

}  // namespace

SongWrite replaceSongFile(const std::string& name, std::string_view text,
                          std::string_view trailer) {
  const std::string path = resolvedPath(name);
  struct stat original {};
  if (::stat(path.c_str(), &original) != 0) return failure(lastError());
  if (!S_ISREG(original.st_mode)) return failure("not a regular file");
  // Opening for writing asks the system itself whether this user may write the
  // file; a writable folder alone is not enough.
  Descriptor target(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  if (!target.valid()) return failure(lastError());
  return writeBesideAndRename(path, &original, target.get(), text, trailer);
}

SongWrite writeOutputFile(const std::string& name, std::string_view text,
                          std::string_view trailer) {
  const std::string path = resolvedPath(name);
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) return replaceSongFile(path, text, trailer);
  if (errno != ENOENT) return failure(lastError());
  // A dangling symbolic link names a file to be made where it points.
  char target[PATH_MAX];
  const ssize_t length = ::readlink(name.c_str(), target, sizeof target - 1);
  if (length > 0) {
    target[length] = '\0';
    std::string linked(target);
    if (linked.front() != '/') {
      const size_t slash = name.rfind('/');
      if (slash != std::string::npos) linked = name.substr(0, slash + 1) + linked;
    }
    return writeBesideAndRename(linked, nullptr, -1, text, trailer);
  }
  return writeBesideAndRename(path, nullptr, -1, text, trailer);
}

bool isSameFile(const std::string& first, const std::string& second) {
  struct stat firstStatus {};
  struct stat secondStatus {};
  return ::stat(first.c_str(), &firstStatus) == 0 && ::stat(second.c_str(), &secondStatus) == 0 &&
         firstStatus.st_dev == secondStatus.st_dev && firstStatus.st_ino == secondStatus.st_ino;
}

}  // namespace quilvane

// The song and output files on Linux.
//
// Every name is looked up once, component by component, relative to folders
// held open; everything after that works relative to the held folder
// (openat, linkat, renameat), so that no name is ever resolved a second time
// and nothing another user does to the folders meanwhile can redirect a write.

#include <acl/libacl.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <deque>
#include <random>
#include <vector>

#include "driver/song_file.h"
#include "driver/read_buffer.h"

namespace quilvane {

namespace {

constexpr off_t kMaximumFileSize = 2147483647;
// More links than this in one name is a loop, as the kernel counts.
constexpr int kMaximumLinks = 40;
// The temporary names: short, so that no song name makes them too long, and
// recognisable, so that a later run can remove those of a run that was killed.
constexpr std::string_view kTemporaryPrefix = ".quilvane-";
constexpr size_t kTemporaryRandomLength = 6;
// A leftover is removed only when no process holds its lock and it is older
// than this, which covers the moment between making a file and locking it.
constexpr time_t kLeftoverAge = 60;

std::string errorText(int error) { return std::strerror(error); }
std::string lastError() { return errorText(errno); }

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  Descriptor(Descriptor&& other) noexcept : descriptor_(other.descriptor_) {
    other.descriptor_ = -1;
  }
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      descriptor_ = other.descriptor_;
      other.descriptor_ = -1;
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }
  int get() const { return descriptor_; }
  bool valid() const { return descriptor_ >= 0; }
  void reset() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
  }
  // Hands the descriptor over to whoever closes it from now on.
  int release() {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
  }

 private:
  int descriptor_ = -1;
};

bool sameInode(const struct stat& left, const struct stat& right) {
  return left.st_dev == right.st_dev && left.st_ino == right.st_ino;
}

// The file as it was read: the same inode, size and modification time. Modern
// kernels give a file modified after its time was looked at a finer time
// stamp, so a write that lands right after the read still shows.
bool sameContentsAsRead(const struct stat& now, const struct stat& read) {
  return sameInode(now, read) && now.st_size == read.st_size &&
         now.st_mtim.tv_sec == read.st_mtim.tv_sec && now.st_mtim.tv_nsec == read.st_mtim.tv_nsec;
}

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

// Reads `size` bytes from the start of a file; false with errno set, or with
// errno 0 when the file is shorter.
bool readAll(int descriptor, char* into, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(descriptor, into + done, size - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = 0;
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

// The new contents of a song: its text, then the trailer.
bool writeContents(int descriptor, std::string_view text, std::string_view trailer) {
  return writeAll(descriptor, text, 0) &&
         writeAll(descriptor, trailer, static_cast<off_t>(text.size()));
}

FileWrite failure(std::string message, FileState state = FileState::unchanged) {
  return FileWrite{false, std::move(message), state};
}

// ---------------------------------------------------------------------------
// Looking a name up.

// Where a name leads: the folder that holds the file, held open, and the
// file's own name in it (never a link, "." or ".."). `exists` says whether
// the name is taken; `status` describes what takes it.
struct Location {
  Descriptor folder;
  std::string name;
  bool exists = false;
  struct stat status {};
};

struct LocationLookup {
  bool succeeded = false;
  std::string message;
  int error = 0;  // the errno behind `message`, 0 for a refused link
  Location location;
};

LocationLookup lookupFailure(int error) {
  LocationLookup lookup;
  lookup.error = error;
  lookup.message = errorText(error);
  return lookup;
}

void pushComponents(std::deque<std::string>& components, const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  // A name ending in "/" names a folder, never a file.
  if (!path.empty() && path.back() == '/') parts.push_back(".");
  components.insert(components.begin(), parts.begin(), parts.end());
}

Descriptor openFolder(int at, const char* name) {
  return Descriptor(::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The kernel's rule for protected symbolic links: in a sticky folder that
// everyone may write, follow only links that belong to the user or to the
// folder's owner. Applied here whatever the system is set to, since a run as
// root must not be led by a link another user planted.
bool mayFollowLink(int folder, const struct stat& link) {
  struct stat folderStatus {};
  if (::fstat(folder, &folderStatus) != 0) return false;
  if ((folderStatus.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
  return link.st_uid == ::geteuid() || link.st_uid == folderStatus.st_uid;
}

// The same rule for a file that output is written into (the kernel's
// `protected_regular`): another user's file in such a folder may have been
// planted there to receive it, and would keep its owner.
bool mayWriteInto(int folder, const struct stat& file) { return mayFollowLink(folder, file); }

bool readLink(int folder, const std::string& name, off_t sizeHint, std::string& target) {
  size_t size = sizeHint > 0 ? static_cast<size_t>(sizeHint) + 1 : 256;
  while (true) {
    target.resize(size);
    const ssize_t length = ::readlinkat(folder, name.c_str(), target.data(), size);
    if (length < 0) return false;
    if (static_cast<size_t>(length) < size) {
      target.resize(static_cast<size_t>(length));
      return true;
    }
    size *= 2;
  }
}

// Walks `path` one component at a time from the working folder (or the root),
// following links to the end of their chain. Works at any depth, since no
// path longer than one component is ever handed to the system.
LocationLookup locate(const std::string& path) {
  if (path.empty()) return lookupFailure(ENOENT);
  Descriptor folder = openFolder(AT_FDCWD, path.front() == '/' ? "/" : ".");
  if (!folder.valid()) return lookupFailure(errno);
  std::deque<std::string> components;
  pushComponents(components, path);
  int links = 0;
  while (!components.empty()) {
    const std::string part = std::move(components.front());
    components.pop_front();
    const bool last = components.empty();
    if (part == "." || part == "..") {
      if (last) return lookupFailure(EISDIR);
      if (part == "..") {
        folder = openFolder(folder.get(), "..");
        if (!folder.valid()) return lookupFailure(errno);
      }
      continue;
    }
    struct stat status {};
    if (::fstatat(folder.get(), part.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (!(last && errno == ENOENT)) return lookupFailure(errno);
      LocationLookup lookup;
      lookup.succeeded = true;
      lookup.location.folder = std::move(folder);
      lookup.location.name = part;
      return lookup;
    }
    if (S_ISLNK(status.st_mode)) {
      if (++links > kMaximumLinks) return lookupFailure(ELOOP);
      if (!mayFollowLink(folder.get(), status)) {
        LocationLookup lookup;
        lookup.message = "the symbolic link \"" + part +
                         "\" belongs to another user in a shared sticky folder and is not followed";
        return lookup;
      }
      std::string target;
      if (!readLink(folder.get(), part, status.st_size, target)) return lookupFailure(errno);
      if (target.empty()) return lookupFailure(ENOENT);
      if (target.front() == '/') {
        folder = openFolder(AT_FDCWD, "/");
        if (!folder.valid()) return lookupFailure(errno);
      }
      pushComponents(components, target);
      continue;
    }
    if (last) {
      LocationLookup lookup;
      lookup.succeeded = true;
      lookup.location.folder = std::move(folder);
      lookup.location.name = part;
      lookup.location.exists = true;
      lookup.location.status = status;
      return lookup;
    }
    if (!S_ISDIR(status.st_mode)) return lookupFailure(ENOTDIR);
    Descriptor next = openFolder(folder.get(), part.c_str());
    if (!next.valid()) {
      // Replaced by a link since it was looked at: look at it again.
      if (errno == ELOOP && ++links <= kMaximumLinks) {
        components.push_front(part);
        continue;
      }
      return lookupFailure(errno);
    }
    folder = std::move(next);
  }
  return lookupFailure(EISDIR);  // the root folder itself
}

// ---------------------------------------------------------------------------
// Keeping what guards a file.

bool isAccessControlName(const std::string& name) {
  return name == "system.posix_acl_access" || name == "system.posix_acl_default";
}

bool readAttribute(int descriptor, const std::string& name, std::vector<char>& value) {
  while (true) {
    const ssize_t size = ::fgetxattr(descriptor, name.c_str(), nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<size_t>(size));
    const ssize_t got = ::fgetxattr(descriptor, name.c_str(), value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // grown meanwhile: ask again
  }
}

bool unsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS; }

// Gives `copy` the owner, group, permission bits, access control list and
// extended attributes of `original`, as `cp -a` does. An owner or group that
// cannot be kept is not an error, but then the set-ID bits are dropped, so
// that no one gains them through this program. An access control list or an
// attribute that cannot be kept is.
FileWrite keepWhatGuards(int original, const struct stat& status, int copy) {
  // The owner first: changing it clears set-ID bits that the mode then sets.
  if (::fchown(copy, status.st_uid, status.st_gid) != 0) {
    (void)!::fchown(copy, static_cast<uid_t>(-1), status.st_gid);
  }
  struct stat copyStatus {};
  if (::fstat(copy, &copyStatus) != 0) return failure(lastError() + " while setting permissions");
  mode_t mode = status.st_mode & 07777;
  if (copyStatus.st_uid != status.st_uid || copyStatus.st_gid != status.st_gid) {
    mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  }
  if (::fchmod(copy, mode) != 0) return failure(lastError() + " while setting permissions");

  const int extended = ::acl_extended_fd(original);
  if (extended < 0 && !unsupported(errno)) {
    return failure(lastError() + " while reading its access control list");
  }
  if (extended == 1) {
    acl_t list = ::acl_get_fd(original);
    if (list == nullptr) return failure(lastError() + " while reading its access control list");
    const int set = ::acl_set_fd(copy, list);
    const int error = errno;
    ::acl_free(list);
    if (set != 0) {
      return failure("its access control list cannot be kept (" + errorText(error) + ")");
    }
  }

  std::vector<char> names;
  while (true) {
    const ssize_t size = ::flistxattr(original, nullptr, 0);
    if (size < 0) {
      if (unsupported(errno)) return FileWrite{true, {}, {}};
      return failure(lastError() + " while reading its extended attributes");
    }
    names.resize(static_cast<size_t>(size));
    const ssize_t got = ::flistxattr(original, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<size_t>(got));
      break;
    }
    if (errno != ERANGE) return failure(lastError() + " while reading its extended attributes");
  }
  std::vector<char> value;
  std::vector<char> present;
  for (size_t start = 0; start < names.size();) {
    const std::string name(names.data() + start);
    start += name.size() + 1;
    if (name.empty() || isAccessControlName(name)) continue;
    if (!readAttribute(original, name, value)) {
      if (errno == ENODATA) continue;  // removed meanwhile
      return failure(lastError() + " while reading its extended attribute " + name);
    }
    // One the new file already has with the same value (a security label the
    // system gave it) needs no setting, which the user might not be allowed.
    if (readAttribute(copy, name, present) && present == value) continue;
    if (::fsetxattr(copy, name.c_str(), value.data(), value.size(), 0) != 0) {
      return failure("its extended attribute " + name + " cannot be kept (" + lastError() + ")");
    }
  }
  return FileWrite{true, {}, {}};
}

// ---------------------------------------------------------------------------
// Temporary files.

std::string randomTemporaryName() {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937_64 generator{std::random_device{}() ^
                                   (static_cast<uint64_t>(::getpid()) << 32)};
  std::string name(kTemporaryPrefix);
  std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
  for (size_t index = 0; index < kTemporaryRandomLength; ++index) name += kLetters[pick(generator)];
  return name;
}

bool isTemporaryName(std::string_view name) {
  if (name.size() != kTemporaryPrefix.size() + kTemporaryRandomLength) return false;
  if (name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix) return false;
  for (const char letter : name.substr(kTemporaryPrefix.size())) {
    const bool alphanumeric = (letter >= 'A' && letter <= 'Z') ||
                              (letter >= 'a' && letter <= 'z') || (letter >= '0' && letter <= '9');
    if (!alphanumeric) return false;
  }
  return true;
}

// Whether unnamed files can be given a name afterwards: that needs /proc.
bool canLinkUnnamedFiles() {
  static const bool available = ::access("/proc/self/fd", X_OK) == 0;
  return available;
}

// A new file in a folder, removed again unless it is committed. Where the
// file system allows, it has no name until `giveName`, so a run that is killed
// leaves nothing behind. A named one is locked while this process lives, which
// tells a later run that it is still in use.
class TemporaryFile {
 public:
  explicit TemporaryFile(int folder) : folder_(folder) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() { discard(); }

  // Makes the file; false with errno set.
  bool create(mode_t mode) {
    if (canLinkUnnamedFiles()) {
      file_ = Descriptor(::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
      if (file_.valid()) {
        ::flock(file_.get(), LOCK_EX | LOCK_NB);
        return true;
      }
      // Only a file system without unnamed files is a reason to try a name.
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string name = randomTemporaryName();
      file_ = Descriptor(::openat(folder_, name.c_str(),
                                  O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, mode));
      if (file_.valid()) {
        name_ = name;
        ::flock(file_.get(), LOCK_EX | LOCK_NB);
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }

  int get() const { return file_.get(); }

  // Gives an unnamed file a temporary name, ready to be renamed; false with
  // errno set.
  bool giveName() {
    if (!name_.empty()) return true;
    const std::string self = "/proc/self/fd/" + std::to_string(file_.get());
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string name = randomTemporaryName();
      if (::linkat(AT_FDCWD, self.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        name_ = name;
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }

  const std::string& name() const { return name_; }

  // The file now has its final name: nothing is left to remove.
  void commit() { name_.clear(); }

  void discard() {
    if (!name_.empty()) ::unlinkat(folder_, name_.c_str(), 0);
    name_.clear();
    file_.reset();
  }

 private:
  int folder_;
  Descriptor file_;
  std::string name_;
};

// Removes what killed runs left in a folder: files with the temporary names,
// of this user, older than a minute and locked by no process.
void removeLeftovers(int folder) {
  Descriptor listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing.valid()) return;
  DIR* entries = ::fdopendir(listing.get());
  if (entries == nullptr) return;
  listing.release();  // closedir closes it
  std::vector<std::string> candidates;
  while (const dirent* entry = ::readdir(entries)) {
    if (isTemporaryName(entry->d_name)) candidates.emplace_back(entry->d_name);
  }
  ::closedir(entries);
  const time_t now = ::time(nullptr);
  for (const std::string& name : candidates) {
    // Looked at before it is opened: opening a device can have effects.
    struct stat named {};
    if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(named.st_mode)) {
      continue;
    }
    Descriptor leftover(
        ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!leftover.valid() || ::fstat(leftover.get(), &status) != 0) continue;
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) continue;
    if (now - status.st_mtim.tv_sec < kLeftoverAge) continue;
    if (::flock(leftover.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        sameInode(named, status)) {
      ::unlinkat(folder, name.c_str(), 0);
    }
  }
}

void flushFolder(int folder) {
  Descriptor readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (readable.valid()) ::fsync(readable.get());
}

// ---------------------------------------------------------------------------
// Replacing a file.

// An existing file about to be replaced: its location, the file open for
// reading, and what it was when it was opened (or read).
struct ExistingFile {
  int folder = -1;
  std::string name;
  int file = -1;
  struct stat identity {};
  bool isSong = false;
};

std::string changedMessage(const ExistingFile& existing) {
  return existing.isSong ? "the song changed on disk while it was expanded"
                         : "the file changed on disk while the song was expanded";
}

// Checks that the name still leads to the file that was opened, unchanged.
FileWrite checkStillThere(const ExistingFile& existing) {
  struct stat now {};
  if (::fstatat(existing.folder, existing.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
      !sameContentsAsRead(now, existing.identity)) {
    return failure(changedMessage(existing), FileState::notWritten);
  }
  return FileWrite{true, {}, {}};
}

// Copies the old contents to a new file and gives it the backup's name.
FileWrite copyBackup(const ExistingFile& existing, const std::string& backupName) {
  TemporaryFile copy(existing.folder);
  if (!copy.create(0600)) return failure(lastError());
  std::vector<char> buffer(1 << 16);
  off_t offset = 0;
  while (true) {
    const ssize_t got = ::pread(existing.file, buffer.data(), buffer.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failure(lastError() + " while reading the old contents");
    if (got == 0) break;
    if (!writeAll(copy.get(), std::string_view(buffer.data(), static_cast<size_t>(got)), offset)) {
      return failure(lastError());
    }
    offset += got;
  }
  if (offset != existing.identity.st_size)
    return failure(changedMessage(existing), FileState::notWritten);
  FileWrite kept = keepWhatGuards(existing.file, existing.identity, copy.get());
  if (!kept.succeeded) return kept;
  if (::fsync(copy.get()) != 0) return failure(lastError() + " while flushing it to disk");
  if (!copy.giveName()) return failure(lastError());
  if (::renameat(existing.folder, copy.name().c_str(), existing.folder, backupName.c_str()) != 0) {
    return failure(lastError());
  }
  copy.commit();
  return FileWrite{true, {}, {}};
}

// Keeps the old contents under the backup's name: a second name for the file
// that was read where the system allows, else a copy. `copyOnly` when the file
// itself is about to be overwritten.
FileWrite makeBackup(const ExistingFile& existing, std::string_view suffix, bool copyOnly) {
  const std::string backupName = existing.name + std::string(suffix);
  auto failed = [&](const FileWrite& why) {
    return failure("the backup " + backupName + " cannot be made: " + why.message, why.state);
  };
  if (backupName.size() > NAME_MAX) return failed(failure(errorText(ENAMETOOLONG)));
  if (!copyOnly && canLinkUnnamedFiles()) {
    // Linking the open file itself, not its name, so the backup is the file
    // that was read even if the name was taken meanwhile.
    const std::string self = "/proc/self/fd/" + std::to_string(existing.file);
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string name = randomTemporaryName();
      if (::linkat(AT_FDCWD, self.c_str(), existing.folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        if (::renameat(existing.folder, name.c_str(), existing.folder, backupName.c_str()) == 0) {
          return FileWrite{true, {}, {}};
        }
        const int error = errno;
        ::unlinkat(existing.folder, name.c_str(), 0);
        return failed(failure(errorText(error)));
      }
      if (errno != EEXIST) break;  // no second names here: copy instead
    }
  }
  const FileWrite copied = copyBackup(existing, backupName);
  return copied.succeeded ? copied : failed(copied);
}

// The sticky bit lets only the owners of a file or of its folder rename over
// the file; for anyone else the folder refuses, as it refuses a new file.
bool stickyFolderRefusesRename(int folder, const struct stat& file) {
  struct stat folderStatus {};
  if (::fstat(folder, &folderStatus) != 0 || (folderStatus.st_mode & S_ISVTX) == 0) return false;
  const uid_t user = ::geteuid();
  return user != 0 && user != file.st_uid && user != folderStatus.st_uid;
}

// The fallback for a folder that refuses new files: the file is overwritten
// through `writable`. Room is set aside first without changing the file's
// size, so a full disk is found while the file is still whole; a write that
// fails after that puts the old contents back.
FileWrite rewriteInPlace(const ExistingFile& existing, int writable, std::string_view text,
                         std::string_view trailer, std::string_view backupSuffix) {
  const off_t oldSize = existing.identity.st_size;
  const off_t newSize = static_cast<off_t>(text.size() + trailer.size());
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(newSize) > limit.rlim_cur) {
    return failure(errorText(EFBIG));
  }
  std::string oldContents;
  try {
    oldContents.resize(static_cast<size_t>(oldSize));
  } catch (const std::bad_alloc&) {
    return failure("out of memory for a copy of the old contents");
  }
  if (!readAll(existing.file, oldContents.data(), oldContents.size())) {
    if (errno == 0) return failure(changedMessage(existing), FileState::notWritten);
    return failure(lastError() + " while reading the old contents");
  }
  if (!backupSuffix.empty()) {
    const FileWrite backup = makeBackup(existing, backupSuffix, true);
    if (!backup.succeeded) return backup;
  }
  const FileWrite still = checkStillThere(existing);
  if (!still.succeeded) return still;
  if (newSize > oldSize && ::fallocate(writable, FALLOC_FL_KEEP_SIZE, 0, newSize) != 0 &&
      !unsupported(errno)) {
    return failure(lastError());
  }
  if (writeContents(writable, text, trailer) &&
      (newSize >= oldSize || ::ftruncate(writable, newSize) == 0) && ::fsync(writable) == 0) {
    return FileWrite{true, {}, {}};
  }
  // The old contents go back before any message is made: making one takes
  // memory, which may be what ran out.
  const int writeError = errno;
  const bool restored = writeAll(writable, oldContents, 0) && ::ftruncate(writable, oldSize) == 0 &&
                        ::fsync(writable) == 0;
  const int restoreError = errno;
  const std::string why = errorText(writeError) + " while rewriting it in place";
  if (restored) return failure(why, FileState::restored);
  return failure(
      why + ", and again while writing the old contents back (" + errorText(restoreError) + ")",
      FileState::damaged);
}

// Writes `text` and `trailer` into a new file in `folder` and renames it to
// `name`. `existing`, when there is one, is the file being replaced.
FileWrite writeAndRename(int folder, const std::string& name, const ExistingFile* existing,
                         int writable, std::string_view text, std::string_view trailer,
                         std::string_view backupSuffix) {
  const FileState untouched = existing != nullptr ? FileState::unchanged : FileState::notWritten;
  removeLeftovers(folder);
  const bool refusesRename =
      existing != nullptr && stickyFolderRefusesRename(folder, existing->identity);
  TemporaryFile temporary(folder);
  if (refusesRename || !temporary.create(existing != nullptr ? 0600 : 0666)) {
    const bool refused = refusesRename || errno == EACCES || errno == EPERM;
    if (refused && existing != nullptr) {
      return rewriteInPlace(*existing, writable, text, trailer, backupSuffix);
    }
    return failure(lastError(), untouched);
  }
  if (!writeContents(temporary.get(), text, trailer)) {
    return failure(lastError() + " while writing the new contents", untouched);
  }
  if (existing != nullptr) {
    const FileWrite kept = keepWhatGuards(existing->file, existing->identity, temporary.get());
    if (!kept.succeeded) return kept;
  }
  if (::fsync(temporary.get()) != 0) {
    return failure(lastError() + " while flushing the new contents to disk", untouched);
  }
  if (!temporary.giveName()) return failure(lastError(), untouched);
  if (existing != nullptr) {
    const FileWrite still = checkStillThere(*existing);
    if (!still.succeeded) return still;
    if (!backupSuffix.empty()) {
      const FileWrite backup = makeBackup(*existing, backupSuffix, false);
      if (!backup.succeeded) return backup;
    }
  }
  if (::renameat(folder, temporary.name().c_str(), folder, name.c_str()) != 0) {
    return failure(lastError(), untouched);
  }
  temporary.commit();
  // Make the rename itself durable; the file is already replaced, so a
  // failure here changes nothing the user can act on.
  flushFolder(folder);
  return FileWrite{true, {}, {}};
}

// Replaces an existing regular file at `location`, which must be writable by
// this user.
FileWrite replaceExisting(ExistingFile& existing, std::string_view text, std::string_view trailer,
                          std::string_view backupSuffix) {
  // Opening for writing asks the system itself whether this user may write the
  // file; a writable folder alone is not enough.
  Descriptor writable(::openat(existing.folder, existing.name.c_str(),
                               O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!writable.valid()) {
    if (errno == ELOOP) return failure(changedMessage(existing), FileState::notWritten);
    return failure(lastError());
  }
  struct stat status {};
  if (::fstat(writable.get(), &status) != 0) return failure(lastError());
  if (!sameInode(status, existing.identity)) {
    return failure(changedMessage(existing), FileState::notWritten);
  }
  return writeAndRename(existing.folder, existing.name, &existing, writable.get(), text, trailer,
                        backupSuffix);
}

}  // namespace

// ---------------------------------------------------------------------------

struct SongFile::System {
  Descriptor folder;
  std::string name;
  Descriptor file;
  struct stat identity {};
};

SongFile::SongFile() = default;
SongFile::SongFile(std::unique_ptr<System> system) : system_(std::move(system)) {}
SongFile::SongFile(SongFile&&) noexcept = default;
SongFile& SongFile::operator=(SongFile&&) noexcept = default;
SongFile::~SongFile() = default;

SongRead readSongFile(const std::string& name) {
  SongRead result;
  LocationLookup lookup = locate(name);
  if (!lookup.succeeded) {
    result.message = lookup.message;
    result.status = lookup.error == 0 ? ReadStatus::failed : ReadStatus::cannotOpen;
    return result;
  }
  auto system = std::make_unique<SongFile::System>();
  system->folder = std::move(lookup.location.folder);
  system->name = lookup.location.name;
  result.status = ReadStatus::cannotOpen;
  if (!lookup.location.exists) {
    result.message = errorText(ENOENT);
    return result;
  }
  // Without O_NONBLOCK, opening a pipe would wait for a writer.
  system->file = Descriptor(::openat(system->folder.get(), system->name.c_str(),
                                     O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  struct stat& status = system->identity;
  if (!system->file.valid() || ::fstat(system->file.get(), &status) != 0) {
    result.message = lastError();
    return result;
  }
  if (!S_ISREG(status.st_mode)) {
    result.message = S_ISDIR(status.st_mode) ? "is a folder" : "is not a regular file";
    return result;
  }
  result.status = ReadStatus::failed;
  // A save that lands while the song is read is read again, whole.
  for (int attempt = 0;; ++attempt) {
    if (status.st_size > kMaximumFileSize) {
      result.message = "the file is 2 GiB or larger";
      return result;
    }
    sizeForRead(result.text, static_cast<size_t>(status.st_size));
    const bool whole = readAll(system->file.get(), result.text.data(), result.text.size());
    const int error = errno;
    struct stat after {};
    if (::fstat(system->file.get(), &after) != 0) {
      result.message = lastError() + " while reading it";
      result.text.clear();
      return result;
    }
    if (whole && sameContentsAsRead(after, status)) break;
    if (attempt == 3) {
      result.message =
          sameContentsAsRead(after, status)
              ? (error == 0 ? std::string("it ended before its full size could be read")
                            : errorText(error) + " while reading it")
              : std::string("the song kept changing on disk while it was read");
      result.text.clear();
      return result;
    }
    status = after;
  }
  result.status = ReadStatus::read;
  result.file = SongFile(std::move(system));
  return result;
}

FileWrite replaceSongFile(const SongFile& song, std::string_view text, std::string_view trailer,
                          std::string_view backupSuffix) {
  const SongFile::System* system = song.system();
  if (system == nullptr) return failure("the song was not read");
  ExistingFile existing;
  existing.folder = system->folder.get();
  existing.name = system->name;
  existing.file = system->file.get();
  existing.identity = system->identity;
  existing.isSong = true;
  return replaceExisting(existing, text, trailer, backupSuffix);
}

FileWrite writeOutputFile(const std::string& name, std::string_view text, std::string_view trailer,
                          std::string_view backupSuffix) {
  LocationLookup lookup = locate(name);
  if (!lookup.succeeded) return failure(lookup.message, FileState::notWritten);
  Location& location = lookup.location;
  if (!location.exists) {
    return writeAndRename(location.folder.get(), location.name, nullptr, -1, text, trailer, {});
  }
  if (!S_ISREG(location.status.st_mode)) return failure("not a regular file");
  if (!mayWriteInto(location.folder.get(), location.status)) {
    return failure("it belongs to another user in a shared sticky folder and is not replaced");
  }
  Descriptor file(::openat(location.folder.get(), location.name.c_str(),
                           O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  ExistingFile existing;
  existing.folder = location.folder.get();
  existing.name = location.name;
  existing.file = file.get();
  if (!file.valid() || ::fstat(file.get(), &existing.identity) != 0) {
    // What guards a file can only be kept, and its contents backed up, where
    // it can be read.
    return failure(lastError());
  }
  if (!sameInode(existing.identity, location.status)) {
    return failure(changedMessage(existing), FileState::notWritten);
  }
  return replaceExisting(existing, text, trailer, backupSuffix);
}

bool isSongFile(const SongFile& song, const std::string& name) {
  const SongFile::System* system = song.system();
  if (system == nullptr) return false;
  const LocationLookup lookup = locate(name);
  return lookup.succeeded && lookup.location.exists &&
         sameInode(lookup.location.status, system->identity);
}

void prepareProcess() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (::fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) {
      // The lowest free number is this one.
      (void)::open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace quilvane

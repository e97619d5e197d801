// The steps of FileSystem on Linux, each a system call or two on a held
// folder or an open file. The name lookup is in name_lookup.cpp, what guards
// a file in file_guards.cpp.

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

#include "driver/linux/linux_files.h"

namespace quilvane {

namespace linux_files {

Descriptor::Descriptor(Descriptor&& other) noexcept : descriptor_(other.descriptor_) {
  other.descriptor_ = -1;
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    reset();
    descriptor_ = other.descriptor_;
    other.descriptor_ = -1;
  }
  return *this;
}

void Descriptor::reset() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
}

Failure systemFailure(int error) {
  FailureKind kind = FailureKind::other;
  switch (error) {
    case EEXIST: kind = FailureKind::nameTaken; break;
    case ENOENT:
    case ENODATA: kind = FailureKind::notFound; break;
    case EACCES:
    case EPERM: kind = FailureKind::refused; break;
    case ENOTSUP:
    case ENOSYS: kind = FailureKind::unsupported; break;
    default: break;
  }
  return Failure{kind, std::strerror(error), {}};
}

Failure lastFailure() { return systemFailure(errno); }

FileIdentity identityOf(const struct stat& status) {
  FileIdentity identity;
  if (S_ISREG(status.st_mode)) {
    identity.type = FileType::regular;
  } else if (S_ISDIR(status.st_mode)) {
    identity.type = FileType::folder;
  } else if (S_ISCHR(status.st_mode) && status.st_rdev == makedev(1, 3)) {
    identity.type = FileType::nullDevice;
  } else {
    identity.type = FileType::other;
  }
  identity.volume = status.st_dev;
  identity.index = status.st_ino;
  identity.size = status.st_size;
  // Modern kernels give a file modified after its time was looked at a finer
  // time stamp, so a write that lands right after a look still shows.
  identity.modifiedSeconds = status.st_mtim.tv_sec;
  identity.modifiedFraction = status.st_mtim.tv_nsec;
  return identity;
}

namespace {

// Whether unnamed files can be given a name afterwards: that needs /proc.
bool canLinkUnnamedFiles() {
  static const bool available = ::access("/proc/self/fd", X_OK) == 0;
  return available;
}

// The size from which a new file is flushed in the background as it is written.
constexpr std::int64_t kBackgroundFlushFrom = std::int64_t{4} << 20;

mode_t modeFor(NewFileAccess access) { return access == NewFileAccess::ownerOnly ? 0600 : 0666; }

// A new file is locked while this process lives, which tells a later run
// that it is still in use, and marked as quilvane's, which tells a later run
// that it may remove it once it is not. A file system without extended
// attributes keeps no mark, and such a file is never removed.
std::unique_ptr<OpenFile> newFile(Descriptor descriptor) {
  ::flock(descriptor.get(), LOCK_EX | LOCK_NB);
  (void)::fsetxattr(descriptor.get(), kMarkAttribute, "1", 1, 0);
  return std::make_unique<LinuxFile>(std::move(descriptor));
}

// Opens a folder to list or flush it (a held folder is O_PATH, which allows
// neither).
Descriptor openListing(const Folder& folder) {
  return Descriptor(::openat(folderOf(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

class LinuxFileSystem final : public FileSystem {
 public:
  Result<Location> locate(const std::string& name) override { return linux_files::locate(name); }
  std::vector<std::string> namesOnTheWay(const std::string& name) override {
    return linux_files::namesOnTheWay(name);
  }

  Result<FileIdentity> identify(const Folder& folder, const std::string& name) override {
    struct stat status {};
    if (::fstatat(folderOf(folder), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      return lastFailure();
    }
    return identityOf(status);
  }

  Result<FileIdentity> identify(const OpenFile& file) override {
    struct stat status {};
    if (::fstat(fileOf(file), &status) != 0) return lastFailure();
    return identityOf(status);
  }

  Outcome mayRenameOver(const Folder& folder, const std::string& name) override {
    const Descriptor listing = openListing(folder);
    int flags = 0;
    if (listing.valid() && ::ioctl(listing.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
        (flags & FS_APPEND_FL) != 0) {
      return failed(FailureKind::appendOnly);
    }
    // The sticky bit lets only the owners of a file or of its folder rename
    // over the file; for anyone else the folder refuses, as it refuses a new
    // file.
    struct stat folderStatus {};
    struct stat file {};
    if (::fstat(folderOf(folder), &folderStatus) != 0 || (folderStatus.st_mode & S_ISVTX) == 0 ||
        ::fstatat(folderOf(folder), name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0) {
      return {};
    }
    const uid_t user = ::geteuid();
    if (user != 0 && user != file.st_uid && user != folderStatus.st_uid) {
      return systemFailure(EPERM);
    }
    return {};
  }

  Outcome renameWouldWork(const Folder& folder, const std::string& name) override {
    struct statx status {};
    if (::statx(folderOf(folder), name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &status) == 0 &&
        (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
        (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) {
      return systemFailure(EBUSY);  // what the rename would say
    }
    return {};
  }

  bool mayWriteInto(const Folder& folder, const std::string& name) override {
    struct stat file {};
    if (::fstatat(folderOf(folder), name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0) return true;
    return mayFollowLink(folderOf(folder), file);
  }

  Result<std::unique_ptr<OpenFile>> openToRead(const Folder& folder,
                                               const std::string& name) override {
    return openRegular(folder, name, O_RDONLY);
  }

  Result<std::unique_ptr<OpenFile>> openToWrite(const Folder& folder, const std::string& name,
                                                bool /*exclusive: Linux has no such lock*/) override {
    return openRegular(folder, name, O_WRONLY);
  }

  Result<std::size_t> readAt(OpenFile& file, char* into, std::size_t size,
                             std::int64_t offset) override {
    while (true) {
      const ssize_t got = ::pread(fileOf(file), into, size, static_cast<off_t>(offset));
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return lastFailure();
    }
  }

  Outcome writeAt(OpenFile& file, std::string_view bytes, std::int64_t offset) override {
    while (!bytes.empty()) {
      const ssize_t written =
          ::pwrite(fileOf(file), bytes.data(), bytes.size(), static_cast<off_t>(offset));
      if (written < 0) {
        if (errno == EINTR) continue;
        return lastFailure();
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
      offset += written;
    }
    return {};
  }

  Outcome setSize(OpenFile& file, std::int64_t size) override {
    if (::ftruncate(fileOf(file), static_cast<off_t>(size)) != 0) return lastFailure();
    return {};
  }

  Outcome reserve(OpenFile& file, std::int64_t oldSize, std::int64_t newSize) override {
    if (newSize > oldSize &&
        ::fallocate(fileOf(file), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(newSize)) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
      return lastFailure();
    }
    return {};
  }

  Outcome sizeAllowed(std::int64_t size) override {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(size) > limit.rlim_cur) {
      return systemFailure(EFBIG);
    }
    return {};
  }

  Outcome flush(OpenFile& file) override {
    LinuxFile& linuxFile = static_cast<LinuxFile&>(file);
    // A write the disk lost is reported once, maybe to a flush in the
    // background: its failure counts as this flush's own.
    Outcome background;
    if (linuxFile.backgroundFlush) {
      background = linuxFile.backgroundFlush->finish();
      linuxFile.backgroundFlush.reset();
    }
    if (::fsync(fileOf(file)) != 0) return lastFailure();
    return background;
  }

  // Write-back begins now rather than when the kernel would choose to (for a
  // large file, at the flush): the disk writes the early pieces while later
  // ones are made. A failure only leaves the flush more to do.
  //
  // Once the file is large, its data is also flushed on a thread of its own
  // while the rest is written. Write-back alone leaves the disk's own cache
  // to the last flush, which on a virtual machine's disk costs with all the
  // data written (35 ms or more for 60 MB, measured, however long ago the
  // write-back ended); flushed as it goes, the last flush waits for the last
  // pieces alone. Small files, nearly all, never start the thread.
  void startFlush(OpenFile& file, std::int64_t offset, std::int64_t length) override {
    (void)::sync_file_range(fileOf(file), offset, length, SYNC_FILE_RANGE_WRITE);
    LinuxFile& linuxFile = static_cast<LinuxFile&>(file);
    if (!linuxFile.backgroundFlush) {
      if (offset + length < kBackgroundFlushFrom) return;
      const int descriptor = fileOf(file);
      try {
        linuxFile.backgroundFlush = std::make_unique<BackgroundFlush>([descriptor]() -> Outcome {
          if (::fdatasync(descriptor) != 0) return lastFailure();
          return {};
        });
      } catch (const std::system_error&) {
        return;  // no thread to be had: the last flush does it all
      }
    }
    linuxFile.backgroundFlush->moreWritten();
  }

  Outcome finishWriting(OpenFile& /*file: kept open, with its lock*/) override { return {}; }

  void flushFolder(const Folder& folder) override {
    const Descriptor readable = openListing(folder);
    if (readable.valid()) ::fsync(readable.get());
  }

  Result<std::unique_ptr<OpenFile>> createUnnamed(const Folder& folder,
                                                  NewFileAccess access) override {
    if (!canLinkUnnamedFiles()) return failed(FailureKind::unsupported);
    Descriptor file(
        ::openat(folderOf(folder), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, modeFor(access)));
    if (!file.valid()) {
      if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        return failed(std::strerror(errno), FailureKind::unsupported);
      }
      return lastFailure();
    }
    return newFile(std::move(file));
  }

  Result<std::unique_ptr<OpenFile>> createNamed(const Folder& folder, const std::string& name,
                                                NewFileAccess access) override {
    Descriptor file(::openat(folderOf(folder), name.c_str(),
                             O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, modeFor(access)));
    if (!file.valid()) return lastFailure();
    return newFile(std::move(file));
  }

  Outcome addName(OpenFile& file, const Folder& folder, const std::string& name) override {
    // Linking the open file itself, not a name, so the new name is the file
    // that was opened even if its name was taken meanwhile.
    if (!canLinkUnnamedFiles()) return failed(FailureKind::unsupported);
    const std::string self = "/proc/self/fd/" + std::to_string(fileOf(file));
    if (::linkat(AT_FDCWD, self.c_str(), folderOf(folder), name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      return lastFailure();
    }
    return {};
  }

  Outcome keepWhatGuards(OpenFile& original, OpenFile& copy) override {
    return linux_files::keepWhatGuards(fileOf(original), fileOf(copy));
  }

  Outcome unmark(OpenFile& file) override {
    const int descriptor = fileOf(file);
    if (::fremovexattr(descriptor, kMarkAttribute) == 0) return {};
    // A file system without extended attributes never had the mark.
    if (errno == ENOTSUP || errno == ENODATA) return {};
    if (errno != EACCES && errno != EPERM) return lastFailure();
    // The permission bits just copied from the song may deny its owner the
    // write that removing an attribute needs: a song kept read-only. The
    // mark must go all the same, or a later run would take the replaced
    // song for a leftover; the bits are lent the owner's write for it.
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) return lastFailure();
    const mode_t bits = status.st_mode & 07777;
    if (::fchmod(descriptor, bits | S_IWUSR) != 0) return lastFailure();
    const bool removed = ::fremovexattr(descriptor, kMarkAttribute) == 0 || errno == ENODATA;
    const int removeError = errno;
    if (::fchmod(descriptor, bits) != 0) return lastFailure();
    if (!removed) return systemFailure(removeError);
    return {};
  }

  Outcome renameOver(const Folder& folder, const std::string& from, const std::string& to,
                     bool /*replacing*/) override {
    if (::renameat(folderOf(folder), from.c_str(), folderOf(folder), to.c_str()) != 0) {
      return lastFailure();
    }
    return {};
  }

  Outcome remove(const Folder& folder, const std::string& name) override {
    if (::unlinkat(folderOf(folder), name.c_str(), 0) != 0) return lastFailure();
    return {};
  }

  std::vector<std::string> namesStartingWith(const Folder& folder,
                                             std::string_view prefix) override {
    std::vector<std::string> names;
    Descriptor listing = openListing(folder);
    if (!listing.valid()) return names;
    DIR* entries = ::fdopendir(listing.get());
    if (entries == nullptr) return names;
    listing.release();  // closedir closes it from here on
    while (const dirent* entry = ::readdir(entries)) {
      const std::string_view name = entry->d_name;
      if (name.substr(0, prefix.size()) == prefix) names.emplace_back(name);
    }
    ::closedir(entries);
    return names;
  }

  Result<LeftoverLook> lookAtLeftover(const Folder& folder, const std::string& name) override {
    const int at = folderOf(folder);
    LeftoverLook look;
    // Looked at before it is opened: opening a device can have effects.
    struct stat named {};
    if (::fstatat(at, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return lastFailure();
    look.file = identityOf(named);
    if (!S_ISREG(named.st_mode)) return look;
    const Descriptor leftover(
        ::openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!leftover.valid() || ::fstat(leftover.get(), &status) != 0) return lastFailure();
    look.file = identityOf(status);
    look.marked = ::fgetxattr(leftover.get(), kMarkAttribute, nullptr, 0) >= 0;
    look.ownedByUser = status.st_uid == ::geteuid();
    look.secondsSinceWrite = ::time(nullptr) - status.st_mtim.tv_sec;
    return look;
  }

  void removeUnlessHeld(const Folder& folder, const std::string& name,
                        const FileIdentity& file) override {
    const int at = folderOf(folder);
    const Descriptor leftover(
        ::openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!leftover.valid() || ::fstat(leftover.get(), &status) != 0) return;
    if (!sameFile(identityOf(status), file)) return;
    // Every quilvane holds a lock on the new files it writes.
    if (::flock(leftover.get(), LOCK_EX | LOCK_NB) != 0) return;
    struct stat named {};
    if (::fstatat(at, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == status.st_dev && named.st_ino == status.st_ino) {
      ::unlinkat(at, name.c_str(), 0);
    }
  }

 private:
  // Opens a regular file, a link not followed, having looked at what the name
  // is first: opening a device or a pipe can have effects, or wait.
  static Result<std::unique_ptr<OpenFile>> openRegular(const Folder& folder,
                                                       const std::string& name, int access) {
    struct stat status {};
    if (::fstatat(folderOf(folder), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      return lastFailure();
    }
    if (S_ISLNK(status.st_mode)) return failed(std::strerror(ELOOP), FailureKind::changed);
    if (S_ISDIR(status.st_mode)) return failed(FailureKind::isFolder);
    if (!S_ISREG(status.st_mode)) return failed(FailureKind::notRegularFile);
    // O_NONBLOCK: should it have become a pipe since, it is not waited on.
    Descriptor file(
        ::openat(folderOf(folder), name.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) {
      if (errno == ELOOP) return failed(std::strerror(ELOOP), FailureKind::changed);
      return lastFailure();
    }
    return std::unique_ptr<OpenFile>(std::make_unique<LinuxFile>(std::move(file)));
  }
};

}  // namespace

}  // namespace linux_files

FileSystem& systemFileSystem() {
  static linux_files::LinuxFileSystem files;
  return files;
}

}  // namespace quilvane

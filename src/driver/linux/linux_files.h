#ifndef QUILVANE_DRIVER_LINUX_LINUX_FILES_H
#define QUILVANE_DRIVER_LINUX_LINUX_FILES_H

// What the Linux implementation of FileSystem shares between its units.
// Every name is looked up once, component by component, relative to folders
// held open; everything after that works relative to the held folder
// (openat, linkat, renameat), so that no name is resolved a second time and
// nothing another user does to the folders meanwhile can redirect a write.

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "driver/files/file_system.h"
#include "driver/linux/background_flush.h"

namespace quilvane::linux_files {

// The mark of quilvane's new files: an extended attribute, set when the file
// is made and removed just before it takes its final name.
inline constexpr const char* kMarkAttribute = "user.quilvane.temporary";

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  Descriptor(Descriptor&& other) noexcept;
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }
  int get() const { return descriptor_; }
  bool valid() const { return descriptor_ >= 0; }
  void reset();
  // Hands the descriptor over to whoever closes it from now on.
  int release() {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
  }

 private:
  int descriptor_ = -1;
};

struct LinuxFolder : Folder {
  explicit LinuxFolder(Descriptor held) : descriptor(std::move(held)) {}
  Descriptor descriptor;  // O_PATH
};

struct LinuxFile : OpenFile {
  explicit LinuxFile(Descriptor open) : descriptor(std::move(open)) {}
  Descriptor descriptor;
  // Set going once a new file grows large; stopped before the descriptor closes.
  std::unique_ptr<BackgroundFlush> backgroundFlush;
};

inline int folderOf(const Folder& folder) {
  return static_cast<const LinuxFolder&>(folder).descriptor.get();
}
inline int fileOf(const OpenFile& file) {
  return static_cast<const LinuxFile&>(file).descriptor.get();
}

// The system's reason for `error`, as a failure of the kind the policy
// decides by.
Failure systemFailure(int error);
// The same for errno as it is now.
Failure lastFailure();

FileIdentity identityOf(const struct stat& status);

// The kernel's rule for protected symbolic links: in a sticky folder that
// everyone may write, follow only links that belong to the user or to the
// folder's owner.
bool mayFollowLink(int folder, const struct stat& link);

Result<Location> locate(const std::string& path);
// The names `path` is reached through, as FileSystem::namesOnTheWay says.
std::vector<std::string> namesOnTheWay(const std::string& path);

Outcome keepWhatGuards(int original, int copy);

}  // namespace quilvane::linux_files

#endif

// Looking a name up on Linux: one component at a time from the working
// folder (or the root), links followed to the end of their chain with the
// protected-link rules. Works at any depth, since no path longer than one
// component is ever handed to the system.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <vector>

#include "driver/linux/linux_files.h"

namespace quilvane::linux_files {

namespace {

// More links than this in one name is a loop, as the kernel counts.
constexpr int kMaximumLinks = 40;

void pushComponents(std::deque<std::string>& components, const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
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

Result<std::string> readLink(int folder, const std::string& name, off_t sizeHint) {
  std::size_t size = sizeHint > 0 ? static_cast<std::size_t>(sizeHint) + 1 : 256;
  std::string target;
  while (true) {
    target.resize(size);
    const ssize_t length = ::readlinkat(folder, name.c_str(), target.data(), size);
    if (length < 0) return lastFailure();
    if (static_cast<std::size_t>(length) < size) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    size *= 2;
  }
}

Location found(Descriptor folder, const std::string& name, const FileIdentity& file) {
  Location location;
  location.folder = std::make_unique<LinuxFolder>(std::move(folder));
  location.name = name;
  location.file = file;
  return location;
}

}  // namespace

bool mayFollowLink(int folder, const struct stat& link) {
  // Applied whatever the system is set to, since a run as root must not be
  // led by a link another user planted.
  struct stat folderStatus {};
  if (::fstat(folder, &folderStatus) != 0) return false;
  if ((folderStatus.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
  return link.st_uid == ::geteuid() || link.st_uid == folderStatus.st_uid;
}

namespace {

// `folder` followed by `name`, as a path the system can be given.
std::string joined(const std::string& folder, const std::string& name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path.append(folder);
  if (path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

// The one walk along a name: where it leads, and (into `names`, when given)
// the names it passed through, each link where it stands and the end. The
// path of the folder in hand is kept as text made only of components that
// are no links, so that each name recorded leads where the walk went.
Result<Location> walk(const std::string& path, std::vector<std::string>* names) {
  if (path.empty()) return systemFailure(ENOENT);
  std::string folderPath = path.front() == '/' ? "/" : ".";
  Descriptor folder = openFolder(AT_FDCWD, folderPath.c_str());
  if (!folder.valid()) return lastFailure();
  std::deque<std::string> components;
  pushComponents(components, path);
  const auto record = [&](const std::string& part) {
    if (names == nullptr) return;
    std::string name = joined(folderPath, part);
    for (const std::string& rest : components) name = joined(name, rest);
    names->push_back(std::move(name));
  };
  int links = 0;
  while (!components.empty()) {
    const std::string part = std::move(components.front());
    components.pop_front();
    const bool last = components.empty();
    if (part == "." || part == "..") {
      if (last) return failed(FailureKind::isFolder);
      if (part == "..") {
        folder = openFolder(folder.get(), "..");
        if (!folder.valid()) return lastFailure();
        folderPath = joined(folderPath, "..");
      }
      continue;
    }
    struct stat status {};
    if (::fstatat(folder.get(), part.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      const int error = errno;  // before anything else can change it
      // What is missing may be made later: the name of where the walk
      // would go on is where a watch waits for it.
      if (error == ENOENT) record(part);
      if (!(last && error == ENOENT)) return systemFailure(error);
      return found(std::move(folder), part, FileIdentity{});
    }
    if (S_ISLNK(status.st_mode)) {
      if (names != nullptr) names->push_back(joined(folderPath, part));
      if (++links > kMaximumLinks) return systemFailure(ELOOP);
      if (!mayFollowLink(folder.get(), status)) {
        return failed(FailureKind::refusedLink, part);
      }
      Result<std::string> target = readLink(folder.get(), part, status.st_size);
      if (!target) return target.failure();
      if (target->empty()) return systemFailure(ENOENT);
      if (target->front() == '/') {
        folder = openFolder(AT_FDCWD, "/");
        if (!folder.valid()) return lastFailure();
        folderPath.assign(1, '/');  // not = "/", which GCC 12 warns of wrongly (-Wrestrict)
      }
      pushComponents(components, target.value());
      continue;
    }
    if (last) {
      record(part);
      return found(std::move(folder), part, identityOf(status));
    }
    if (!S_ISDIR(status.st_mode)) return systemFailure(ENOTDIR);
    Descriptor next = openFolder(folder.get(), part.c_str());
    if (!next.valid()) {
      // Replaced by a link since it was looked at: look at it again.
      if (errno == ELOOP && ++links <= kMaximumLinks) {
        components.push_front(part);
        continue;
      }
      return lastFailure();
    }
    folder = std::move(next);
    folderPath = joined(folderPath, part);
  }
  return failed(FailureKind::isFolder);  // the root folder itself
}

}  // namespace

Result<Location> locate(const std::string& path) { return walk(path, nullptr); }

std::vector<std::string> namesOnTheWay(const std::string& path) {
  std::vector<std::string> names{path};
  (void)walk(path, &names);
  return names;
}

}  // namespace quilvane::linux_files

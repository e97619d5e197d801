// Keeping what guards a file on Linux: owner, group, permission bits, access
// control list and extended attributes, as `cp -a` keeps them, and nothing
// that the folder gave the new file (an inherited default access control
// list) beyond them.

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "driver/linux/linux_files.h"

namespace quilvane::linux_files {

namespace {

constexpr const char* kAccessListAttribute = "system.posix_acl_access";

bool isAccessControlName(const std::string& name) {
  return name == kAccessListAttribute || name == "system.posix_acl_default";
}

bool unsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS; }

std::string reason(int error) { return std::strerror(error); }

Result<std::vector<char>> readAttribute(int descriptor, const std::string& name) {
  std::vector<char> value;
  while (true) {
    const ssize_t size = ::fgetxattr(descriptor, name.c_str(), nullptr, 0);
    if (size < 0) return lastFailure();
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = ::fgetxattr(descriptor, name.c_str(), value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return value;
    }
    if (errno != ERANGE) return lastFailure();  // else grown meanwhile: ask again
  }
}

Result<std::vector<char>> attributeNames(int descriptor) {
  std::vector<char> names;
  while (true) {
    const ssize_t size = ::flistxattr(descriptor, nullptr, 0);
    if (size < 0) return lastFailure();
    names.resize(static_cast<std::size_t>(size));
    const ssize_t got = ::flistxattr(descriptor, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return names;
    }
    if (errno != ERANGE) return lastFailure();
  }
}

// The owner and the permission bits. An owner or group that cannot be kept
// is not an error, but then the set-ID bits are dropped, so that no one gains
// them through this program.
Outcome keepOwnerAndMode(const struct stat& status, int copy) {
  // The owner first: changing it clears set-ID bits that the mode then sets.
  if (::fchown(copy, status.st_uid, status.st_gid) != 0) {
    (void)!::fchown(copy, static_cast<uid_t>(-1), status.st_gid);
  }
  struct stat copyStatus {};
  if (::fstat(copy, &copyStatus) != 0) return failed(reason(errno), FailureKind::permissionsNotSet);
  mode_t mode = status.st_mode & 07777;
  if (copyStatus.st_uid != status.st_uid || copyStatus.st_gid != status.st_gid) {
    mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  }
  if (::fchmod(copy, mode) != 0) return failed(reason(errno), FailureKind::permissionsNotSet);
  return {};
}

// The access control list, copied exactly; a file without one gives the copy
// none, whatever the folder's default list gave it. Comes after the mode,
// whose group bits a list's mask then sets.
Outcome keepAccessList(int original, int copy) {
  const int extended = ::acl_extended_fd(original);
  if (extended < 0 && !unsupported(errno)) {
    return failed(reason(errno), FailureKind::accessListNotRead);
  }
  if (extended != 1) {
    if (::fremovexattr(copy, kAccessListAttribute) != 0 && errno != ENODATA &&
        !unsupported(errno)) {
      return failed(reason(errno), FailureKind::folderAccessListStays);
    }
    return {};
  }
  acl_t list = ::acl_get_fd(original);
  if (list == nullptr) return failed(reason(errno), FailureKind::accessListNotRead);
  const int set = ::acl_set_fd(copy, list);
  const int error = errno;
  ::acl_free(list);
  if (set != 0) return failed(reason(error), FailureKind::accessListNotKept);
  return {};
}

// Every extended attribute the user can read; one the user cannot read
// (trusted.*, for anyone but root) is not even listed, and cannot be kept.
Outcome keepAttributes(int original, int copy) {
  const Result<std::vector<char>> names = attributeNames(original);
  if (!names) {
    if (names.kind() == FailureKind::unsupported) return {};
    return failed(names.failure().reason, FailureKind::attributesNotRead);
  }
  const std::vector<char>& list = names.value();
  for (std::size_t start = 0; start < list.size();) {
    const std::string name(list.data() + start);
    start += name.size() + 1;
    if (name.empty() || isAccessControlName(name) || name == kMarkAttribute) continue;
    const Result<std::vector<char>> value = readAttribute(original, name);
    if (!value) {
      if (value.kind() == FailureKind::notFound) continue;  // removed meanwhile
      return failed(value.failure().reason, FailureKind::attributeNotRead, name);
    }
    // One the new file already has with the same value (a security label the
    // system gave it) needs no setting, which the user might not be allowed.
    const Result<std::vector<char>> present = readAttribute(copy, name);
    if (present && present.value() == value.value()) continue;
    if (::fsetxattr(copy, name.c_str(), value->data(), value->size(), 0) != 0) {
      return failed(reason(errno), FailureKind::attributeNotKept, name);
    }
  }
  return {};
}

}  // namespace

Outcome keepWhatGuards(int original, int copy) {
  struct stat status {};
  if (::fstat(original, &status) != 0) return failed(reason(errno), FailureKind::permissionsNotSet);
  Outcome kept = keepOwnerAndMode(status, copy);
  if (kept) kept = keepAccessList(original, copy);
  if (kept) kept = keepAttributes(original, copy);
  return kept;
}

}  // namespace quilvane::linux_files

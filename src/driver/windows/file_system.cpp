// The steps of FileSystem on Windows.
//
// Names are UTF-8 inside quilvane and UTF-16 at every call, always in the
// long form (\\?\C:\...), so that names of any length work, past the 260
// characters of the short form. A folder is held as its full name; a file is
// open with every sharing allowed (others go on reading, writing and
// renaming it, as on Linux), except a new file, which no one else opens
// while it is written.
//
// quilvane's mark on a new file is a set of attributes given when the file
// is made: hidden, system and temporary. Only hidden and system are looked
// for, since some systems keep no temporary attribute (Wine); no song or
// output keeps them through quilvane, which sets a new file's attributes
// when it takes the mark off.

#include <windows.h>

#include <utility>

#include "driver/files/file_system.h"
#include "driver/windows/windows_system.h"

namespace quilvane {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The attributes a replaced file keeps: the ones a user sets. Read-only is
// not among them, since a read-only file is never replaced.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

constexpr DWORD kMark = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY;
constexpr DWORD kMarkLookedFor = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// ReadFile and WriteFile count in 32 bits.
constexpr DWORD kLargestPiece = DWORD{1} << 30;

// Closes a handle when it goes out of scope.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.handle_, INVALID_HANDLE_VALUE));
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(INVALID_HANDLE_VALUE); }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  void reset(HANDLE handle) {
    if (valid()) ::CloseHandle(handle_);
    handle_ = handle;
  }
  // Closes now, reporting the result: a failed close can mean lost data.
  bool close() {
    const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    return handle == INVALID_HANDLE_VALUE || ::CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

struct WindowsFolder : Folder {
  explicit WindowsFolder(std::wstring full) : path(std::move(full)) {}
  std::wstring path;  // long form, ending in a separator
};

struct WindowsFile : OpenFile {
  WindowsFile(Handle open, std::wstring full) : handle(std::move(open)), path(std::move(full)) {}
  Handle handle;
  std::wstring path;
  DWORD attributes = 0;  // what it is to have once the mark is off (0: none)
};

const std::wstring& folderOf(const Folder& folder) {
  return static_cast<const WindowsFolder&>(folder).path;
}
WindowsFile& fileOf(OpenFile& file) { return static_cast<WindowsFile&>(file); }
const WindowsFile& fileOf(const OpenFile& file) { return static_cast<const WindowsFile&>(file); }
std::wstring pathOf(const Folder& folder, const std::string& name) {
  return folderOf(folder) + wideText(name);
}

Failure systemFailure(DWORD error) {
  FailureKind kind = FailureKind::other;
  switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: kind = FailureKind::nameTaken; break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: kind = FailureKind::notFound; break;
    case ERROR_ACCESS_DENIED: kind = FailureKind::refused; break;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION: kind = FailureKind::unsupported; break;
    default: break;
  }
  return Failure{kind, errorReason(error), {}};
}

Failure lastFailure() { return systemFailure(::GetLastError()); }

bool startsWith(const std::wstring& text, std::wstring_view start) {
  return text.compare(0, start.size(), start) == 0;
}

// `name` made absolute and in the long form, which knows no length limit
// and takes every name as it is written. Devices (NUL, CON) keep their own
// form, \\.\NUL.
std::wstring longForm(const std::wstring& name) {
  const DWORD length = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  std::wstring full = name;
  if (length != 0) {
    full.assign(length, L'\0');
    const DWORD written = ::GetFullPathNameW(name.c_str(), length, full.data(), nullptr);
    full.resize(written != 0 && written < length ? written : 0);
    if (full.empty()) full = name;
  }
  if (startsWith(full, L"\\\\?\\") || startsWith(full, L"\\\\.\\")) return full;
  if (startsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// The full name of the open file, links followed to the file itself.
std::wstring finalPath(HANDLE file, const std::wstring& name) {
  const DWORD length = ::GetFinalPathNameByHandleW(file, nullptr, 0, VOLUME_NAME_DOS);
  if (length > 0) {
    std::wstring path(length, L'\0');
    const DWORD written = ::GetFinalPathNameByHandleW(file, path.data(), length, VOLUME_NAME_DOS);
    if (written > 0 && written < length) {
      path.resize(written);
      return path;
    }
  }
  return name;
}

std::int64_t ticksOf(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<ULONGLONG>(time.dwHighDateTime) << 32) |
                                   time.dwLowDateTime);
}

bool isNullDevice(const std::wstring& path) {
  return ::CompareStringOrdinal(path.c_str(), -1, L"\\\\.\\NUL", -1, TRUE) == CSTR_EQUAL;
}

// What an open handle is.
Result<FileIdentity> identityOf(HANDLE handle, const std::wstring& path) {
  FileIdentity identity;
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    identity.type = isNullDevice(path) ? FileType::nullDevice : FileType::other;
    return identity;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle, &information)) return lastFailure();
  identity.type = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                      ? FileType::folder
                      : FileType::regular;
  identity.volume = information.dwVolumeSerialNumber;
  identity.index = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                   information.nFileIndexLow;
  identity.size = static_cast<std::int64_t>(
      (static_cast<ULONGLONG>(information.nFileSizeHigh) << 32) | information.nFileSizeLow);
  identity.modifiedSeconds = ticksOf(information.ftLastWriteTime);
  return identity;
}

// Opens a file or folder without asking to read or write it, to learn what
// it is.
Handle openToInspect(const std::wstring& path) {
  return Handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

Outcome setSizeOf(HANDLE file, std::int64_t size) {
  LARGE_INTEGER end{};
  end.QuadPart = size;
  if (!::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) || !::SetEndOfFile(file)) {
    return lastFailure();
  }
  return {};
}

// The user this process runs as owns `path`.
bool ownedByThisUser(const std::wstring& path) {
  DWORD needed = 0;
  ::GetFileSecurityW(path.c_str(), OWNER_SECURITY_INFORMATION, nullptr, 0, &needed);
  if (needed == 0) return false;
  std::string descriptor(needed, '\0');
  if (!::GetFileSecurityW(path.c_str(), OWNER_SECURITY_INFORMATION, descriptor.data(), needed,
                          &needed)) {
    return false;
  }
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!::GetSecurityDescriptorOwner(descriptor.data(), &owner, &defaulted) || owner == nullptr) {
    return false;
  }
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  const Handle tokenHandle(token);
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
  std::string user(needed, '\0');
  if (needed == 0 || !::GetTokenInformation(token, TokenUser, user.data(), needed, &needed)) {
    return false;
  }
  return ::EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid) != 0;
}

class WindowsFileSystem final : public FileSystem {
 public:
  Result<Location> locate(const std::string& name) override {
    if (name.empty()) return systemFailure(ERROR_FILE_NOT_FOUND);
    const std::wstring path = longForm(wideText(name));
    Location location;
    std::wstring full = path;
    const Handle file = openToInspect(path);
    if (file.valid()) {
      const Result<FileIdentity> identity = identityOf(file.get(), path);
      if (!identity) return identity.failure();
      location.file = identity.value();
      if (location.file.type == FileType::regular || location.file.type == FileType::folder) {
        full = finalPath(file.get(), path);
      }
    } else if (::GetLastError() != ERROR_FILE_NOT_FOUND) {
      return lastFailure();
    }
    const std::size_t separator = full.find_last_of(L"\\/");
    location.folder = std::make_unique<WindowsFolder>(full.substr(0, separator + 1));
    location.name = utf8Text(full.substr(separator + 1));
    return location;
  }

  // The name and where it leads: links halfway along are not told apart.
  std::vector<std::string> namesOnTheWay(const std::string& name) override {
    std::vector<std::string> names{name};
    const std::wstring path = longForm(wideText(name));
    const Handle file = openToInspect(path);
    if (file.valid()) names.push_back(utf8Text(finalPath(file.get(), path)));
    return names;
  }

  Result<FileIdentity> identify(const Folder& folder, const std::string& name) override {
    const std::wstring path = pathOf(folder, name);
    const Handle file = openToInspect(path);
    if (!file.valid()) return lastFailure();
    return identityOf(file.get(), path);
  }

  Result<FileIdentity> identify(const OpenFile& file) override {
    return identityOf(fileOf(file).handle.get(), fileOf(file).path);
  }

  // Windows has neither sticky nor append-only folders, nor mount points
  // that a file can be renamed over.
  Outcome mayRenameOver(const Folder&, const std::string&) override { return {}; }
  Outcome renameWouldWork(const Folder&, const std::string&) override { return {}; }
  bool mayWriteInto(const Folder&, const std::string&) override { return true; }

  Result<std::unique_ptr<OpenFile>> openToRead(const Folder& folder,
                                               const std::string& name) override {
    const std::wstring path = pathOf(folder, name);
    Handle file(::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return lastFailure();
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) return failed(FailureKind::notRegularFile);
    return std::unique_ptr<OpenFile>(std::make_unique<WindowsFile>(std::move(file), path));
  }

  Result<std::unique_ptr<OpenFile>> openToWrite(const Folder& folder, const std::string& name,
                                                bool exclusive) override {
    const std::wstring path = pathOf(folder, name);
    // A read-only file is the user's way of saying it must not change.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      return failed(FailureKind::readOnly);
    }
    Handle file(::CreateFileW(path.c_str(), exclusive ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE,
                              exclusive ? FILE_SHARE_READ : kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return lastFailure();
    return std::unique_ptr<OpenFile>(std::make_unique<WindowsFile>(std::move(file), path));
  }

  Result<std::size_t> readAt(OpenFile& file, char* into, std::size_t size,
                             std::int64_t offset) override {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(static_cast<ULONGLONG>(offset) >> 32);
    const DWORD piece = size > kLargestPiece ? kLargestPiece : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!::ReadFile(fileOf(file).handle.get(), into, piece, &got, &at)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) return std::size_t{0};
      return lastFailure();
    }
    return static_cast<std::size_t>(got);
  }

  Outcome writeAt(OpenFile& file, std::string_view bytes, std::int64_t offset) override {
    while (!bytes.empty()) {
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(static_cast<ULONGLONG>(offset) >> 32);
      const DWORD piece =
          bytes.size() > kLargestPiece ? kLargestPiece : static_cast<DWORD>(bytes.size());
      DWORD written = 0;
      if (!::WriteFile(fileOf(file).handle.get(), bytes.data(), piece, &written, &at)) {
        return lastFailure();
      }
      bytes.remove_prefix(written);
      offset += written;
    }
    return {};
  }

  Outcome setSize(OpenFile& file, std::int64_t size) override {
    return setSizeOf(fileOf(file).handle.get(), size);
  }

  // The file takes its new size first, so a full disk is found before a byte
  // of it changes; it goes back to its old size if that fails.
  Outcome reserve(OpenFile& file, std::int64_t oldSize, std::int64_t newSize) override {
    if (newSize <= oldSize) return {};
    const Outcome grown = setSizeOf(fileOf(file).handle.get(), newSize);
    if (!grown) (void)setSizeOf(fileOf(file).handle.get(), oldSize);
    return grown;
  }

  Outcome sizeAllowed(std::int64_t) override { return {}; }

  Outcome flush(OpenFile& file) override {
    if (!::FlushFileBuffers(fileOf(file).handle.get())) return lastFailure();
    return {};
  }

  // Windows has no call that starts a write-back without waiting for it;
  // the flush does it all.
  void startFlush(OpenFile&, std::int64_t, std::int64_t) override {}

  Outcome finishWriting(OpenFile& file) override {
    if (!fileOf(file).handle.close()) return lastFailure();
    return {};
  }

  // Renames are made with MOVEFILE_WRITE_THROUGH; there is no folder to
  // flush.
  void flushFolder(const Folder&) override {}

  Result<std::unique_ptr<OpenFile>> createUnnamed(const Folder&, NewFileAccess) override {
    return failed(FailureKind::unsupported);
  }

  Result<std::unique_ptr<OpenFile>> createNamed(const Folder& folder, const std::string& name,
                                                NewFileAccess) override {
    const std::wstring path = pathOf(folder, name);
    // No sharing: a running quilvane's new file cannot be removed as a
    // leftover.
    Handle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              kMark, nullptr));
    if (!file.valid()) return lastFailure();
    return std::unique_ptr<OpenFile>(std::make_unique<WindowsFile>(std::move(file), path));
  }

  Outcome addName(OpenFile& file, const Folder& folder, const std::string& name) override {
    if (!::CreateHardLinkW(pathOf(folder, name).c_str(), fileOf(file).path.c_str(), nullptr)) {
      return lastFailure();
    }
    return {};
  }

  Outcome keepWhatGuards(OpenFile& original, OpenFile& copy) override {
    // The access rights are kept by ReplaceFileW; the attributes are set by
    // hand, for backups and for systems whose ReplaceFileW forgets them
    // (Wine). The mark stays until `unmark`.
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(fileOf(original).handle.get(), &information)) {
      return lastFailure();
    }
    fileOf(copy).attributes = information.dwFileAttributes & kKeptAttributes;
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = fileOf(copy).attributes | kMark;
    if (!::SetFileInformationByHandle(fileOf(copy).handle.get(), FileBasicInfo, &basic,
                                      sizeof basic)) {
      return lastFailure();
    }
    return {};
  }

  Outcome unmark(OpenFile& file) override {
    const DWORD attributes = fileOf(file).attributes;
    if (!::SetFileAttributesW(fileOf(file).path.c_str(),
                              attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes)) {
      return lastFailure();
    }
    return {};
  }

  Outcome renameOver(const Folder& folder, const std::string& from, const std::string& to,
                     bool replacing) override {
    const std::wstring source = pathOf(folder, from);
    const std::wstring target = pathOf(folder, to);
    constexpr DWORD kMoveFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (!replacing) {
      if (!::MoveFileExW(source.c_str(), target.c_str(), kMoveFlags)) return lastFailure();
      return {};
    }
    // ReplaceFileW keeps what Windows keeps of a file: its attributes,
    // creation time and access rights.
    if (::ReplaceFileW(target.c_str(), source.c_str(), nullptr,
                       REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                       nullptr)) {
      return {};
    }
    const DWORD replaceError = ::GetLastError();
    // Some file systems cannot replace that way; a rename over the file is
    // the next best.
    if (::MoveFileExW(source.c_str(), target.c_str(), kMoveFlags)) return {};
    if (::GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES &&
        ::GetLastError() == ERROR_FILE_NOT_FOUND) {
      return failed(errorReason(replaceError), FailureKind::replacedPartly);
    }
    return systemFailure(replaceError);
  }

  Outcome remove(const Folder& folder, const std::string& name) override {
    if (!::DeleteFileW(pathOf(folder, name).c_str())) return lastFailure();
    return {};
  }

  std::vector<std::string> namesStartingWith(const Folder& folder,
                                             std::string_view prefix) override {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    const std::wstring pattern = folderOf(folder) + wideText(std::string(prefix)) + L"*";
    const HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      names.push_back(utf8Text(found.cFileName));
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return names;
  }

  Result<LeftoverLook> lookAtLeftover(const Folder& folder, const std::string& name) override {
    const std::wstring path = pathOf(folder, name);
    LeftoverLook look;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return lastFailure();
    const DWORD attributes = data.dwFileAttributes;
    // A link is not followed: it is no file of quilvane's.
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      look.file.type = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileType::folder
                                                                    : FileType::other;
      return look;
    }
    const Handle file = openToInspect(path);
    if (!file.valid()) return lastFailure();
    const Result<FileIdentity> identity = identityOf(file.get(), path);
    if (!identity) return identity.failure();
    look.file = identity.value();
    // quilvane never makes a read-only file: one is the user's.
    look.marked = (attributes & kMarkLookedFor) == kMarkLookedFor &&
                  (attributes & FILE_ATTRIBUTE_READONLY) == 0;
    look.ownedByUser = ownedByThisUser(path);
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    // In 100-nanosecond ticks.
    look.secondsSinceWrite = (ticksOf(now) - ticksOf(data.ftLastWriteTime)) / 10000000;
    return look;
  }

  void removeUnlessHeld(const Folder& folder, const std::string& name,
                        const FileIdentity& file) override {
    const std::wstring path = pathOf(folder, name);
    const Result<FileIdentity> now = identify(folder, name);
    if (!now || !sameFile(now.value(), file)) return;
    // A file that a running quilvane still writes is open without sharing,
    // and Windows refuses to remove it.
    ::DeleteFileW(path.c_str());
  }
};

}  // namespace

FileSystem& systemFileSystem() {
  static WindowsFileSystem files;
  return files;
}

}  // namespace quilvane

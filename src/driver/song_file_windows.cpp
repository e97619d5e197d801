// The song and output files on Windows.
//
// Names are UTF-8 inside quilvane and UTF-16 at every call. The song is
// closed as soon as it is read, since Windows lets no editor save over a file
// that is open; what it was (its volume, file index, size and time of the
// last write) is kept instead, and before anything replaces it, its name must
// still lead to that very file, unchanged. A new song is written beside the
// old one, flushed with FlushFileBuffers, and put in its place by
// ReplaceFileW, which keeps what Windows keeps of a file; only where the
// folder refuses the new file is the song rewritten in place.

#include <windows.h>

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "driver/song_file.h"
#include "driver/windows_system.h"

namespace quilvane {

namespace {

constexpr LONGLONG kMaximumFileSize = 2147483647;

// Every open lets other programs go on reading, writing and renaming the
// file, as opening a file on Linux does.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The attributes a replaced file keeps: the ones a user sets. Read-only is
// not among them, since a read-only file is never replaced.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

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
    return ::CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

FileWrite failure(std::string message, FileState state = FileState::unchanged) {
  return FileWrite{false, std::move(message), state};
}

FileWrite success() { return FileWrite{true, {}, FileState::unchanged}; }

std::string lastError() { return errorReason(::GetLastError()); }

// Opens an existing file for reading, links followed.
Handle openToRead(const std::wstring& path) {
  return Handle(::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Opens an existing file or folder without asking to read or write it, to
// learn what it is.
Handle openToInspect(const std::wstring& path) {
  return Handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

bool sameFile(const BY_HANDLE_FILE_INFORMATION& left, const BY_HANDLE_FILE_INFORMATION& right) {
  return left.dwVolumeSerialNumber == right.dwVolumeSerialNumber &&
         left.nFileIndexHigh == right.nFileIndexHigh && left.nFileIndexLow == right.nFileIndexLow;
}

// The file as it was read: the same file, size and time of the last write.
bool sameContentsAsRead(const BY_HANDLE_FILE_INFORMATION& now,
                        const BY_HANDLE_FILE_INFORMATION& read) {
  return sameFile(now, read) && now.nFileSizeHigh == read.nFileSizeHigh &&
         now.nFileSizeLow == read.nFileSizeLow &&
         now.ftLastWriteTime.dwLowDateTime == read.ftLastWriteTime.dwLowDateTime &&
         now.ftLastWriteTime.dwHighDateTime == read.ftLastWriteTime.dwHighDateTime;
}

LONGLONG sizeOf(const BY_HANDLE_FILE_INFORMATION& information) {
  return static_cast<LONGLONG>((static_cast<ULONGLONG>(information.nFileSizeHigh) << 32) |
                               information.nFileSizeLow);
}

bool isDiskFile(HANDLE file, const BY_HANDLE_FILE_INFORMATION& information) {
  return ::GetFileType(file) == FILE_TYPE_DISK &&
         (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool writeAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile counts in 32 bits.
    const DWORD piece = bytes.size() > (DWORD{1} << 30) ? (DWORD{1} << 30)
                                                        : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), piece, &written, nullptr)) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// Reads `size` bytes from the start of `file`; false with the error set, or
// with ERROR_HANDLE_EOF when the file is shorter.
bool readAll(HANDLE file, char* into, size_t size) {
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return false;
  size_t done = 0;
  while (done < size) {
    const size_t left = size - done;
    const DWORD piece = left > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(left);
    DWORD got = 0;
    if (!::ReadFile(file, into + done, piece, &got, nullptr)) return false;
    if (got == 0) {
      ::SetLastError(ERROR_HANDLE_EOF);
      return false;
    }
    done += got;
  }
  return true;
}

// `name` made absolute, so that its folder is known.
std::wstring fullPath(const std::wstring& name) {
  const DWORD length = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (length == 0) return name;
  std::wstring full(length, L'\0');
  const DWORD written = ::GetFullPathNameW(name.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) return name;
  full.resize(written);
  return full;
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
  return fullPath(name);
}

size_t lastSeparator(const std::wstring& path) { return path.find_last_of(L"\\/"); }

std::wstring folderOf(const std::wstring& path) {
  const size_t separator = lastSeparator(path);
  return separator == std::wstring::npos ? L"" : path.substr(0, separator + 1);
}

std::wstring baseNameOf(const std::wstring& path) {
  const size_t separator = lastSeparator(path);
  return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

// The temporary names: recognisable, so that a later run can remove those of
// a run that was killed; the same as on Linux.
constexpr std::wstring_view kTemporaryPrefix = L".quilvane-";
constexpr size_t kTemporaryRandomLength = 6;

// A name in `folder` that no file has yet: the process, the time and the
// attempt make it differ from run to run.
std::wstring temporaryCandidate(const std::wstring& folder, unsigned attempt) {
  LARGE_INTEGER counter{};
  ::QueryPerformanceCounter(&counter);
  unsigned long long mixed = static_cast<unsigned long long>(counter.QuadPart) ^
                             (static_cast<unsigned long long>(::GetCurrentProcessId()) << 32) ^
                             (static_cast<unsigned long long>(attempt) << 48);
  mixed *= 0x9E3779B97F4A7C15ULL;
  static constexpr wchar_t kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::wstring name = folder + std::wstring(kTemporaryPrefix);
  for (size_t index = 0; index < kTemporaryRandomLength; ++index) {
    name += kLetters[(mixed >> (index * 10)) % (sizeof kLetters / sizeof kLetters[0] - 1)];
  }
  return name;
}

bool isTemporaryName(std::wstring_view name) {
  if (name.size() != kTemporaryPrefix.size() + kTemporaryRandomLength) return false;
  if (name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix) return false;
  for (const wchar_t letter : name.substr(kTemporaryPrefix.size())) {
    const bool alphanumeric = (letter >= L'A' && letter <= L'Z') ||
                              (letter >= L'a' && letter <= L'z') || (letter >= L'0' && letter <= L'9');
    if (!alphanumeric) return false;
  }
  return true;
}

ULONGLONG ticksOf(const FILETIME& time) {
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Removes what killed runs left in a folder: files with the temporary names,
// older than a minute, which covers the moment between making a file and
// writing it. A file that a running quilvane still writes is open without
// sharing, so Windows refuses to remove it.
void removeLeftovers(const std::wstring& folder) {
  constexpr ULONGLONG kLeftoverAge = 60ULL * 10000000ULL;  // in 100-nanosecond ticks
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW((folder + std::wstring(kTemporaryPrefix) + L"*").c_str(),
                                         &found);
  if (search == INVALID_HANDLE_VALUE) return;
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        !isTemporaryName(found.cFileName) || ticksOf(now) < ticksOf(found.ftLastWriteTime) ||
        ticksOf(now) - ticksOf(found.ftLastWriteTime) < kLeftoverAge) {
      continue;
    }
    const std::wstring leftover = folder + found.cFileName;
    ::SetFileAttributesW(leftover.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(leftover.c_str());
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

// A new file in a folder, removed again unless it is committed.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() { discard(); }

  // Makes the file; false with the error set.
  bool create(const std::wstring& folder) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
      name_ = temporaryCandidate(folder, attempt);
      file_.reset(::CreateFileW(name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (file_.valid()) return true;
      const DWORD error = ::GetLastError();
      name_.clear();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
        ::SetLastError(error);
        return false;
      }
    }
    return false;
  }

  HANDLE get() const { return file_.get(); }
  const std::wstring& name() const { return name_; }

  // Flushes the contents to disk and closes the file; false with the error set.
  bool flushAndClose() { return ::FlushFileBuffers(file_.get()) && file_.close(); }

  // The file now has its final name: nothing is left to remove.
  void commit() { name_.clear(); }

  void discard() {
    file_.reset(INVALID_HANDLE_VALUE);
    if (!name_.empty()) ::DeleteFileW(name_.c_str());
    name_.clear();
  }

 private:
  Handle file_;
  std::wstring name_;
};

// An existing file about to be replaced: where it is, and what it was when
// it was read (or looked at).
struct ExistingFile {
  std::wstring path;
  BY_HANDLE_FILE_INFORMATION identity{};
  bool isSong = false;
};

std::string changedMessage(const ExistingFile& existing) {
  return existing.isSong ? "the song changed on disk while it was expanded"
                         : "the file changed on disk while the song was expanded";
}

// Checks that the name still leads to the file that was opened, unchanged.
FileWrite checkStillThere(const ExistingFile& existing) {
  Handle now = openToInspect(existing.path);
  BY_HANDLE_FILE_INFORMATION information{};
  if (!now.valid() || !::GetFileInformationByHandle(now.get(), &information) ||
      !sameContentsAsRead(information, existing.identity)) {
    return failure(changedMessage(existing), FileState::notWritten);
  }
  return success();
}

// Copies the old contents, from the file that was read, into a new file
// flushed to disk, and gives it the backup's name.
FileWrite copyBackup(const ExistingFile& existing, const std::wstring& backupPath) {
  TemporaryFile copy;
  if (!copy.create(folderOf(existing.path))) return failure(lastError());
  const Handle old = openToRead(existing.path);
  BY_HANDLE_FILE_INFORMATION information{};
  if (!old.valid() || !::GetFileInformationByHandle(old.get(), &information) ||
      !sameContentsAsRead(information, existing.identity)) {
    return failure(changedMessage(existing), FileState::notWritten);
  }
  std::string contents(static_cast<size_t>(sizeOf(existing.identity)), '\0');
  if (!readAll(old.get(), contents.data(), contents.size())) {
    if (::GetLastError() == ERROR_HANDLE_EOF) {
      return failure(changedMessage(existing), FileState::notWritten);
    }
    return failure(lastError() + " while reading the old contents");
  }
  if (!writeAll(copy.get(), contents)) return failure(lastError());
  const DWORD kept = existing.identity.dwFileAttributes & kKeptAttributes;
  if (!copy.flushAndClose()) return failure(lastError() + " while flushing it to disk");
  ::SetFileAttributesW(copy.name().c_str(), kept == 0 ? FILE_ATTRIBUTE_NORMAL : kept);
  if (!::MoveFileExW(copy.name().c_str(), backupPath.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return failure(lastError());
  }
  copy.commit();
  return success();
}

// Keeps the old contents as the file's name followed by `suffix`: a second
// name for the file where the file system has them (NTFS), else a copy.
FileWrite makeBackup(const ExistingFile& existing, std::string_view suffix) {
  const std::wstring backupPath = existing.path + wideText(std::string(suffix));
  auto failed = [&](const FileWrite& why) {
    return failure("the backup " + utf8Text(baseNameOf(backupPath)) + " cannot be made: " +
                       why.message,
                   why.state);
  };
  // Windows names these two failures vaguely ("access denied", "not
  // found"); they read as on Linux.
  constexpr size_t kLongestName = 255;
  if (baseNameOf(backupPath).size() > kLongestName) {
    return failed(failure(errorReason(ERROR_FILENAME_EXCED_RANGE)));
  }
  const DWORD taken = ::GetFileAttributesW(backupPath.c_str());
  if (taken != INVALID_FILE_ATTRIBUTES && (taken & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return failed(failure("Is a directory"));
  }
  // The second name is made under a temporary name and renamed, since a
  // second name cannot replace an older backup.
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::wstring linkName = temporaryCandidate(folderOf(existing.path), attempt);
    if (::CreateHardLinkW(linkName.c_str(), existing.path.c_str(), nullptr)) {
      if (::MoveFileExW(linkName.c_str(), backupPath.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return success();
      }
      const DWORD error = ::GetLastError();
      ::DeleteFileW(linkName.c_str());
      return failed(failure(errorReason(error)));
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;  // copy instead
  }
  const FileWrite copied = copyBackup(existing, backupPath);
  return copied.succeeded ? copied : failed(copied);
}

// Gives an open file the size `size`; false with the error set.
bool setSize(HANDLE file, LONGLONG size) {
  LARGE_INTEGER end{};
  end.QuadPart = size;
  return ::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
}

// The fallback for a folder that refuses new files: the file is overwritten
// where it is. It takes its new size first, so a full disk is found before a
// byte of it changes; a write that fails after that puts the old contents
// back.
FileWrite rewriteInPlace(const ExistingFile& existing, std::string_view text,
                         std::string_view trailer, std::string_view backupSuffix) {
  // Others may go on reading, but no one else writes while it is rewritten.
  const Handle file(::CreateFileW(existing.path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
  if (!file.valid()) return failure(lastError());
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(file.get(), &information) ||
      !sameContentsAsRead(information, existing.identity)) {
    return failure(changedMessage(existing), FileState::notWritten);
  }
  const LONGLONG oldSize = sizeOf(existing.identity);
  const LONGLONG newSize = static_cast<LONGLONG>(text.size() + trailer.size());
  std::string oldContents;
  try {
    oldContents.resize(static_cast<size_t>(oldSize));
  } catch (const std::bad_alloc&) {
    return failure("out of memory for a copy of the old contents");
  }
  if (!readAll(file.get(), oldContents.data(), oldContents.size())) {
    if (::GetLastError() == ERROR_HANDLE_EOF) {
      return failure(changedMessage(existing), FileState::notWritten);
    }
    return failure(lastError() + " while reading the old contents");
  }
  if (!backupSuffix.empty()) {
    const FileWrite backup = makeBackup(existing, backupSuffix);
    if (!backup.succeeded) return backup;
  }
  if (newSize > oldSize && !setSize(file.get(), newSize)) {
    const std::string why = lastError();
    setSize(file.get(), oldSize);
    return failure(why);
  }
  LARGE_INTEGER start{};
  if (::SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN) && writeAll(file.get(), text) &&
      writeAll(file.get(), trailer) && setSize(file.get(), newSize) &&
      ::FlushFileBuffers(file.get())) {
    return success();
  }
  // The old contents go back before any message is made: making one takes
  // memory, which may be what ran out.
  const DWORD writeError = ::GetLastError();
  const bool restored = ::SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN) &&
                        writeAll(file.get(), oldContents) && setSize(file.get(), oldSize) &&
                        ::FlushFileBuffers(file.get());
  const DWORD restoreError = ::GetLastError();
  const std::string why = errorReason(writeError) + " while rewriting it in place";
  if (restored) return failure(why, FileState::restored);
  return failure(why + ", and again while writing the old contents back (" +
                     errorReason(restoreError) + ")",
                 FileState::damaged);
}

// Writes `text` and `trailer` into a new file beside `path` and puts it in
// that name's place. `existing`, when there is one, is the file being
// replaced.
FileWrite writeAndReplace(const std::wstring& path, const ExistingFile* existing,
                          std::string_view text, std::string_view trailer,
                          std::string_view backupSuffix) {
  const FileState untouched = existing != nullptr ? FileState::unchanged : FileState::notWritten;
  removeLeftovers(folderOf(path));
  TemporaryFile temporary;
  if (!temporary.create(folderOf(path))) {
    if (existing != nullptr && ::GetLastError() == ERROR_ACCESS_DENIED) {
      return rewriteInPlace(*existing, text, trailer, backupSuffix);
    }
    return failure(lastError(), untouched);
  }
  if (!writeAll(temporary.get(), text) || !writeAll(temporary.get(), trailer)) {
    return failure(lastError() + " while writing the new contents", untouched);
  }
  if (!temporary.flushAndClose()) {
    return failure(lastError() + " while flushing the new contents to disk", untouched);
  }
  constexpr DWORD kMoveFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  if (existing == nullptr) {
    if (!::MoveFileExW(temporary.name().c_str(), path.c_str(), kMoveFlags)) {
      return failure(lastError(), untouched);
    }
    temporary.commit();
    return success();
  }

  // ReplaceFileW keeps what Windows keeps of a file: its attributes, creation
  // time and access rights. The attributes are also set by hand, for the
  // rename below and for systems whose ReplaceFileW forgets them (Wine).
  const DWORD kept = existing->identity.dwFileAttributes & kKeptAttributes;
  ::SetFileAttributesW(temporary.name().c_str(), kept == 0 ? FILE_ATTRIBUTE_NORMAL : kept);
  const FileWrite still = checkStillThere(*existing);
  if (!still.succeeded) return still;
  if (!backupSuffix.empty()) {
    const FileWrite backup = makeBackup(*existing, backupSuffix);
    if (!backup.succeeded) return backup;
  }
  if (::ReplaceFileW(path.c_str(), temporary.name().c_str(), nullptr,
                     REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                     nullptr)) {
    temporary.commit();
    return success();
  }
  const DWORD replaceError = ::GetLastError();
  // Some file systems cannot replace that way; a rename over the file is the
  // next best.
  if (::MoveFileExW(temporary.name().c_str(), path.c_str(), kMoveFlags)) {
    temporary.commit();
    return success();
  }
  if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES &&
      ::GetLastError() == ERROR_FILE_NOT_FOUND) {
    // ReplaceFileW took the old file away and could not put the new one in
    // its place: the new contents are all that is left, so they stay.
    const std::string keptAs = utf8Text(temporary.name());
    temporary.commit();
    return failure(errorReason(replaceError) + "; the new contents are kept as " + keptAs,
                   FileState::damaged);
  }
  return failure(errorReason(replaceError), FileState::unchanged);
}

// Replaces an existing regular file, which must be writable by this user.
FileWrite replaceExisting(ExistingFile& existing, std::string_view text, std::string_view trailer,
                          std::string_view backupSuffix) {
  Handle now = openToInspect(existing.path);
  BY_HANDLE_FILE_INFORMATION information{};
  if (!now.valid() || !::GetFileInformationByHandle(now.get(), &information)) {
    return failure(lastError());
  }
  if (!sameFile(information, existing.identity)) {
    return failure(changedMessage(existing), FileState::notWritten);
  }
  // A read-only file is the user's way of saying it must not change.
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return failure("the file is read-only");
  }
  // Opening for writing asks the system whether this user may write the
  // file; a writable folder alone is not enough.
  Handle writable(::CreateFileW(existing.path.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!writable.valid()) return failure(lastError());
  writable.close();
  return writeAndReplace(existing.path, &existing, text, trailer, backupSuffix);
}

}  // namespace

// ---------------------------------------------------------------------------

struct SongFile::System {
  std::wstring path;  // the file itself, links followed
  BY_HANDLE_FILE_INFORMATION identity{};
};

SongFile::SongFile() = default;
SongFile::SongFile(std::unique_ptr<System> system) : system_(std::move(system)) {}
SongFile::SongFile(SongFile&&) noexcept = default;
SongFile& SongFile::operator=(SongFile&&) noexcept = default;
SongFile::~SongFile() = default;

SongRead readSongFile(const std::string& name) {
  SongRead result;
  result.status = ReadStatus::cannotOpen;
  if (name.empty()) {
    result.message = errorReason(ERROR_FILE_NOT_FOUND);
    return result;
  }
  const std::wstring wideName = wideText(name);
  auto system = std::make_unique<SongFile::System>();
  // A folder does not open without FILE_FLAG_BACKUP_SEMANTICS; a device or
  // pipe opens but is not a disk file.
  const Handle file = openToRead(wideName);
  BY_HANDLE_FILE_INFORMATION& identity = system->identity;
  if (!file.valid()) {
    const DWORD error = ::GetLastError();
    // Say what the name is, where it is something that cannot be read as a
    // song (Windows just says the access is denied, or the parameter wrong).
    const DWORD attributes = ::GetFileAttributesW(wideName.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      result.message = "is a folder";
    } else if (attributes != INVALID_FILE_ATTRIBUTES && error != ERROR_ACCESS_DENIED &&
               error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) {
      result.message = "is not a regular file";
    } else {
      result.message = errorReason(error);
    }
    return result;
  }
  // A device or pipe opens, but has no file information to ask for.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
    result.message = "is not a regular file";
    return result;
  }
  if (!::GetFileInformationByHandle(file.get(), &identity)) {
    result.message = lastError();
    return result;
  }
  if (!isDiskFile(file.get(), identity)) {
    result.message = "is a folder";
    return result;
  }
  result.status = ReadStatus::failed;
  // A save that lands while the song is read is read again, whole.
  for (int attempt = 0;; ++attempt) {
    if (sizeOf(identity) > kMaximumFileSize) {
      result.message = "the file is 2 GiB or larger";
      return result;
    }
    result.text.resize(static_cast<size_t>(sizeOf(identity)));
    const bool whole = readAll(file.get(), result.text.data(), result.text.size());
    const DWORD error = whole ? ERROR_SUCCESS : ::GetLastError();
    BY_HANDLE_FILE_INFORMATION after{};
    if (!::GetFileInformationByHandle(file.get(), &after)) {
      result.message = lastError() + " while reading it";
      result.text.clear();
      return result;
    }
    if (whole && sameContentsAsRead(after, identity)) break;
    if (attempt == 3) {
      result.message = sameContentsAsRead(after, identity)
                           ? (error == ERROR_HANDLE_EOF
                                  ? std::string("it ended before its full size could be read")
                                  : errorReason(error) + " while reading it")
                           : std::string("the song kept changing on disk while it was read");
      result.text.clear();
      return result;
    }
    identity = after;
  }
  system->path = finalPath(file.get(), wideName);
  result.status = ReadStatus::read;
  result.file = SongFile(std::move(system));
  return result;
}

FileWrite replaceSongFile(const SongFile& song, std::string_view text, std::string_view trailer,
                          std::string_view backupSuffix) {
  const SongFile::System* system = song.system();
  if (system == nullptr) return failure("the song was not read");
  ExistingFile existing;
  existing.path = system->path;
  existing.identity = system->identity;
  existing.isSong = true;
  return replaceExisting(existing, text, trailer, backupSuffix);
}

FileWrite writeOutputFile(const std::string& name, std::string_view text, std::string_view trailer,
                          std::string_view backupSuffix) {
  const std::wstring wideName = wideText(name);
  Handle file = openToRead(wideName);
  if (!file.valid()) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) {
      return writeAndReplace(fullPath(wideName), nullptr, text, trailer, {});
    }
    // A folder is refused, as any other name that is no regular file.
    Handle inspected = openToInspect(wideName);
    BY_HANDLE_FILE_INFORMATION information{};
    if (inspected.valid() && ::GetFileInformationByHandle(inspected.get(), &information) &&
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return failure("not a regular file");
    }
    return failure(errorReason(error), FileState::notWritten);
  }
  ExistingFile existing;
  if (!::GetFileInformationByHandle(file.get(), &existing.identity)) return failure(lastError());
  if (!isDiskFile(file.get(), existing.identity)) return failure("not a regular file");
  existing.path = finalPath(file.get(), wideName);
  file.reset(INVALID_HANDLE_VALUE);
  return replaceExisting(existing, text, trailer, backupSuffix);
}

bool isSongFile(const SongFile& song, const std::string& name) {
  const SongFile::System* system = song.system();
  if (system == nullptr) return false;
  Handle file = openToInspect(wideText(name));
  BY_HANDLE_FILE_INFORMATION information{};
  return file.valid() && ::GetFileInformationByHandle(file.get(), &information) &&
         sameFile(information, system->identity);
}

void prepareProcess() {
  // Nothing to do: Windows has no signal for a closed pipe or a size limit,
  // and a program started without standard handles writes to none of them
  // rather than to a file opened later. The console is prepared by
  // prepareStandardStreams.
}

}  // namespace quilvane

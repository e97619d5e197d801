#include "driver/song_file.h"

#include <windows.h>

#include <string>
#include <utility>

#include "driver/windows_system.h"

namespace quilvane {

namespace {

constexpr LONGLONG kMaximumFileSize = 2147483647;

// Every open lets other programs go on reading, writing and renaming the
// file, as opening a file on Linux does.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Closes a handle when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) ::CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  void reset(HANDLE handle) {
    if (valid()) ::CloseHandle(handle_);
    handle_ = handle;
  }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  // Closes now, reporting the result: a failed close can mean lost data.
  bool close() {
    const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    return ::CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

SongWrite failure(std::string reason) { return SongWrite{false, std::move(reason)}; }

std::string lastError() { return errorReason(::GetLastError()); }

// Opens an existing file or folder without asking to read or write it, to
// learn what it is.
HANDLE openToInspect(const std::wstring& name) {
  return ::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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

// `name` made absolute, so that its folder is known.
std::wstring fullPath(const std::wstring& name) {
  const DWORD fullLength = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (fullLength == 0) return name;
  std::wstring full(fullLength, L'\0');
  const DWORD written = ::GetFullPathNameW(name.c_str(), fullLength, full.data(), nullptr);
  if (written == 0 || written >= fullLength) return name;
  full.resize(written);
  return full;
}

// The full name of the open file `name` led to, links followed.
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

// A name for the new contents beside `path` that no file has yet: the
// process, the time and a count make it differ from run to run.
std::wstring temporaryCandidate(const std::wstring& path, unsigned attempt) {
  const size_t separator = path.find_last_of(L"\\/");
  const std::wstring folder = separator == std::wstring::npos ? L"" : path.substr(0, separator + 1);
  const std::wstring base = separator == std::wstring::npos ? path : path.substr(separator + 1);
  LARGE_INTEGER counter{};
  ::QueryPerformanceCounter(&counter);
  const unsigned long long mixed =
      static_cast<unsigned long long>(counter.QuadPart) * 0x9E3779B97F4A7C15ULL ^
      (static_cast<unsigned long long>(::GetCurrentProcessId()) << 20) ^ attempt;
  wchar_t suffix[7];
  const wchar_t* digits = L"0123456789abcdefghijklmnopqrstuvwxyz";
  for (int index = 0; index < 6; ++index) suffix[index] = digits[(mixed >> (index * 6)) % 36];
  suffix[6] = L'\0';
  return folder + L"." + base + L".quilvane-" + suffix;
}

// Writes the new contents beside `path`, flushed to disk, and puts them in
// its place. `original` holds the attributes of the file being replaced, or
// INVALID_FILE_ATTRIBUTES for a new file.
SongWrite writeBesideAndReplace(const std::wstring& path, DWORD original, std::string_view text,
                                std::string_view trailer) {
  std::wstring temporaryName;
  Handle temporary(INVALID_HANDLE_VALUE);
  for (unsigned attempt = 0; attempt < 100 && !temporary.valid(); ++attempt) {
    temporaryName = temporaryCandidate(path, attempt);
    temporary.reset(::CreateFileW(temporaryName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!temporary.valid() && ::GetLastError() != ERROR_FILE_EXISTS &&
        ::GetLastError() != ERROR_ALREADY_EXISTS) {
      return failure(lastError());
    }
  }
  if (!temporary.valid()) return failure("no free name for a temporary file beside it");

  auto abandon = [&](std::string reason) {
    temporary.close();
    ::DeleteFileW(temporaryName.c_str());
    return failure(std::move(reason));
  };
  if (!writeAll(temporary.get(), text) || !writeAll(temporary.get(), trailer)) {
    return abandon(lastError() + " while writing the new contents");
  }
  if (!::FlushFileBuffers(temporary.get())) return abandon(lastError() + " while flushing to disk");
  if (!temporary.close()) return abandon(lastError() + " while closing the new contents");

  constexpr DWORD kMoveFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  if (original == INVALID_FILE_ATTRIBUTES) {
    if (!::MoveFileExW(temporaryName.c_str(), path.c_str(), kMoveFlags)) return abandon(lastError());
    return SongWrite{true, {}};
  }
  // ReplaceFileW keeps what Windows keeps of a file: its attributes, creation
  // time and access rights. The attributes are also set by hand, for the
  // rename below and for systems whose ReplaceFileW forgets them (Wine).
  const DWORD kept = original & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                 FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  ::SetFileAttributesW(temporaryName.c_str(), kept == 0 ? FILE_ATTRIBUTE_NORMAL : kept);
  if (::ReplaceFileW(path.c_str(), temporaryName.c_str(), nullptr,
                     REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                     nullptr)) {
    return SongWrite{true, {}};
  }
  const DWORD replaceError = ::GetLastError();
  // Some file systems cannot replace that way; a rename over the song is the
  // next best.
  if (::MoveFileExW(temporaryName.c_str(), path.c_str(), kMoveFlags)) return SongWrite{true, {}};
  if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES &&
      ::GetLastError() == ERROR_FILE_NOT_FOUND) {
    // ReplaceFileW took the song away and could not put the new one in its
    // place: the new contents are all that is left, so they stay.
    return failure(errorReason(replaceError) + "; the new song is kept as " +
                   utf8Text(temporaryName));
  }
  return abandon(errorReason(replaceError));
}

}  // namespace

SongRead readSongFile(const std::string& name) {
  SongRead result;
  // A folder does not open without FILE_FLAG_BACKUP_SEMANTICS; a device or
  // pipe opens but is not a disk file.
  Handle file(::CreateFileW(wideText(name).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  BY_HANDLE_FILE_INFORMATION information{};
  if (name.empty() || !file.valid() || ::GetFileType(file.get()) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(file.get(), &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    result.status = ReadStatus::cannotOpen;
    return result;
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size)) {
    result.reason = lastError() + " while reading it";
    return result;
  }
  if (size.QuadPart > kMaximumFileSize) {
    result.reason = "the file is 2 GiB or larger";
    return result;
  }
  result.text.resize(static_cast<size_t>(size.QuadPart));
  size_t done = 0;
  while (done < result.text.size()) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), result.text.data() + done,
                    static_cast<DWORD>(result.text.size() - done), &got, nullptr)) {
      result.reason = lastError() + " while reading it";
      result.text.clear();
      return result;
    }
    if (got == 0) {
      result.reason = "it ended before its full size could be read";
      result.text.clear();
      return result;
    }
    done += got;
  }
  result.status = ReadStatus::read;
  return result;
}

SongWrite replaceSongFile(const std::string& name, std::string_view text,
                          std::string_view trailer) {
  const std::wstring wideName = wideText(name);
  Handle song(openToInspect(wideName));
  BY_HANDLE_FILE_INFORMATION information{};
  if (!song.valid() || !::GetFileInformationByHandle(song.get(), &information)) {
    return failure(lastError());
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      ::GetFileType(song.get()) != FILE_TYPE_DISK) {
    return failure("not a regular file");
  }
  // A read-only file is the user's way of saying it must not change.
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return failure("the file is read-only");
  }
  // A link is followed: the file it leads to is replaced, and the link stays.
  const std::wstring path = finalPath(song.get(), wideName);
  song.close();
  // Opening for writing asks the system whether this user may write the
  // file; a writable folder alone is not enough.
  Handle writable(::CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!writable.valid()) return failure(lastError());
  writable.close();
  return writeBesideAndReplace(path, information.dwFileAttributes, text, trailer);
}

SongWrite writeOutputFile(const std::string& name, std::string_view text,
                          std::string_view trailer) {
  const std::wstring wideName = wideText(name);
  if (::GetFileAttributesW(wideName.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return replaceSongFile(name, text, trailer);
  }
  if (::GetLastError() != ERROR_FILE_NOT_FOUND) return failure(lastError());
  return writeBesideAndReplace(fullPath(wideName), INVALID_FILE_ATTRIBUTES,
                               text, trailer);
}

bool isSameFile(const std::string& first, const std::string& second) {
  Handle firstFile(openToInspect(wideText(first)));
  Handle secondFile(openToInspect(wideText(second)));
  BY_HANDLE_FILE_INFORMATION firstInformation{};
  BY_HANDLE_FILE_INFORMATION secondInformation{};
  return firstFile.valid() && secondFile.valid() &&
         ::GetFileInformationByHandle(firstFile.get(), &firstInformation) &&
         ::GetFileInformationByHandle(secondFile.get(), &secondInformation) &&
         firstInformation.dwVolumeSerialNumber == secondInformation.dwVolumeSerialNumber &&
         firstInformation.nFileIndexHigh == secondInformation.nFileIndexHigh &&
         firstInformation.nFileIndexLow == secondInformation.nFileIndexLow;
}

}  // namespace quilvane

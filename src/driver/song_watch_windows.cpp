// The song watch on Windows: ReadDirectoryChangesW on the song's folder, and
// an event that the console's Ctrl-C (or Ctrl-Break, or closing the console
// window) sets, waited on together with WaitForMultipleObjects.

#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "driver/song_watch.h"
#include "driver/windows_system.h"

namespace quilvane {

namespace {

// How long nothing may touch the song before a save counts as done. Editors
// that truncate and then write, or write a new file and then rename it, do
// each step within a few milliseconds; this is well above that and still
// feels immediate.
constexpr DWORD kSettleMilliseconds = 200;

// Every way a save can show in the folder: written in place (size, last
// write), a new file renamed over the song or deleted and made again (file
// name), and a change of attributes that some editors make last.
constexpr DWORD kSongChanges = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE |
                               FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_ATTRIBUTES |
                               FILE_NOTIFY_CHANGE_CREATION;

// Set by the console's control handler; the process has one console, so one
// event serves every watch.
HANDLE stopEvent = nullptr;

BOOL WINAPI onConsoleControl(DWORD control) {
  if (control == CTRL_C_EVENT || control == CTRL_BREAK_EVENT || control == CTRL_CLOSE_EVENT) {
    ::SetEvent(stopEvent);
    return TRUE;  // handled: the process is not ended, the wait is
  }
  return FALSE;
}

std::string lastError() { return errorReason(::GetLastError()); }

// One folder watched for changes to the song's name in it.
struct WatchedFolder {
  std::wstring folder;
  std::wstring name;  // the song's name inside the folder
  HANDLE handle = INVALID_HANDLE_VALUE;
  HANDLE changed = nullptr;  // set when a read of changes completes
  OVERLAPPED overlapped{};
  // DWORD-aligned, as ReadDirectoryChangesW wants it.
  std::vector<DWORD> buffer = std::vector<DWORD>(16384);
};

class WindowsSongWatch final : public SongWatch {
 public:
  explicit WindowsSongWatch(std::wstring path) : path_(std::move(path)) {}
  WindowsSongWatch(const WindowsSongWatch&) = delete;
  WindowsSongWatch& operator=(const WindowsSongWatch&) = delete;

  ~WindowsSongWatch() override {
    for (const std::unique_ptr<WatchedFolder>& watched : watched_) {
      if (watched->handle != INVALID_HANDLE_VALUE) {
        // The system writes into the folder's buffer until the read is over.
        ::CancelIoEx(watched->handle, &watched->overlapped);
        DWORD ignored = 0;
        ::GetOverlappedResult(watched->handle, &watched->overlapped, &ignored, TRUE);
        ::CloseHandle(watched->handle);
      }
      if (watched->changed != nullptr) ::CloseHandle(watched->changed);
    }
    // After a stop the process is ending, and a second Ctrl-C must not cut
    // its clean exit short: the handler stays.
    if (handlerInstalled_ && !stopped_) ::SetConsoleCtrlHandler(onConsoleControl, FALSE);
  }

  std::string start() {
    if (stopEvent == nullptr) stopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stopEvent == nullptr) return lastError();
    ::ResetEvent(stopEvent);
    if (!::SetConsoleCtrlHandler(onConsoleControl, TRUE)) return lastError();
    handlerInstalled_ = true;
    std::string message = watchFolderOf(path_);
    if (!message.empty()) return message;
    // A song that is a link is saved where the link leads; the link's own
    // folder stays watched too, for a link that is replaced.
    const std::wstring target = linkTarget(path_);
    if (!target.empty() && ::CompareStringOrdinal(target.c_str(), -1, path_.c_str(), -1, TRUE) !=
                               CSTR_EQUAL) {
      message = watchFolderOf(target);
    }
    return message;
  }

  WatchWait waitForSave() override {
    bool touched = false;
    std::vector<HANDLE> waited{stopEvent};
    for (const std::unique_ptr<WatchedFolder>& watched : watched_) waited.push_back(watched->changed);
    for (;;) {
      const DWORD ready = ::WaitForMultipleObjects(static_cast<DWORD>(waited.size()), waited.data(),
                                                   FALSE, touched ? kSettleMilliseconds : INFINITE);
      if (ready == WAIT_FAILED) return {WatchWake::failed, lastError()};
      if (ready == WAIT_TIMEOUT) {
        // Settled. A song that is gone is waited for until it is back.
        if (::GetFileAttributesW(path_.c_str()) != INVALID_FILE_ATTRIBUTES) {
          return {WatchWake::saved, {}};
        }
        touched = false;
        continue;
      }
      if (ready == WAIT_OBJECT_0) {
        stopped_ = true;
        return {WatchWake::stopRequested, {}};
      }
      WatchedFolder& watched = *watched_[ready - WAIT_OBJECT_0 - 1];
      const ChangesRead changes = readChanges(watched);
      if (!changes.failure.empty()) return {WatchWake::failed, changes.failure};
      touched = touched || changes.songTouched;
    }
  }

 private:
  struct ChangesRead {
    bool songTouched = false;
    std::string failure;
  };

  static std::wstring linkTarget(const std::wstring& path) {
    const HANDLE file = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::wstring target(32768, L'\0');
    const DWORD length = ::GetFinalPathNameByHandleW(file, target.data(),
                                                     static_cast<DWORD>(target.size()),
                                                     VOLUME_NAME_DOS);
    ::CloseHandle(file);
    if (length == 0 || length >= target.size()) return {};
    target.resize(length);
    return target;
  }

  std::string watchFolderOf(const std::wstring& path) {
    // In a place of its own, which the system writes to while a read is
    // pending.
    auto owned = std::make_unique<WatchedFolder>();
    WatchedFolder& watched = *owned;
    const size_t separator = path.find_last_of(L"\\/");
    watched.folder = separator == std::wstring::npos ? L"." : path.substr(0, separator + 1);
    watched.name = separator == std::wstring::npos ? path : path.substr(separator + 1);
    watched.handle = ::CreateFileW(watched.folder.c_str(), FILE_LIST_DIRECTORY,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED,
                                   nullptr);
    if (watched.handle == INVALID_HANDLE_VALUE) {
      return lastError() + " while watching the folder " + utf8Text(watched.folder);
    }
    watched.changed = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (watched.changed == nullptr) {
      ::CloseHandle(watched.handle);
      return lastError();
    }
    watched_.push_back(std::move(owned));
    if (!readNextChanges(watched)) {
      return lastError() + " while watching the folder " + utf8Text(watched.folder);
    }
    return {};
  }

  // Asks for the folder's next changes, which complete in the background.
  static bool readNextChanges(WatchedFolder& watched) {
    ::ResetEvent(watched.changed);
    watched.overlapped = OVERLAPPED{};
    watched.overlapped.hEvent = watched.changed;
    return ::ReadDirectoryChangesW(watched.handle, watched.buffer.data(),
                                   static_cast<DWORD>(watched.buffer.size() * sizeof(DWORD)), FALSE,
                                   kSongChanges, nullptr, &watched.overlapped, nullptr) != 0;
  }

  ChangesRead readChanges(WatchedFolder& watched) {
    ChangesRead result;
    DWORD got = 0;
    if (!::GetOverlappedResult(watched.handle, &watched.overlapped, &got, FALSE)) {
      const DWORD error = ::GetLastError();
      // Too many changes for the buffer: some may have been the song's.
      if (error != ERROR_NOTIFY_ENUM_DIR) {
        result.failure = error == ERROR_ACCESS_DENIED ? "the song's folder was removed or moved"
                                                      : errorReason(error);
        return result;
      }
      result.songTouched = true;
    } else if (got == 0) {
      result.songTouched = true;  // the same: the changes did not fit
    }
    const char* bytes = reinterpret_cast<const char*>(watched.buffer.data());
    for (DWORD offset = 0; got > 0 && offset < got;) {
      const auto* change = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(bytes + offset);
      const int length = static_cast<int>(change->FileNameLength / sizeof(wchar_t));
      // Names on Windows match without regard to case.
      if (::CompareStringOrdinal(change->FileName, length, watched.name.c_str(),
                                 static_cast<int>(watched.name.size()), TRUE) == CSTR_EQUAL) {
        result.songTouched = true;
      }
      if (change->NextEntryOffset == 0) break;
      offset += change->NextEntryOffset;
    }
    if (!readNextChanges(watched)) {
      result.failure = ::GetLastError() == ERROR_ACCESS_DENIED
                           ? std::string("the song's folder was removed or moved")
                           : lastError();
    }
    return result;
  }

  std::wstring path_;
  bool handlerInstalled_ = false;
  bool stopped_ = false;
  std::vector<std::unique_ptr<WatchedFolder>> watched_;
};

}  // namespace

SongWatchStart startSongWatch(const std::string& songName) {
  SongWatchStart result;
  // Ctrl-C is taken from its usual action only now, so that Ctrl-C before the
  // watch begins still ends the process at once.
  auto watch = std::make_unique<WindowsSongWatch>(wideText(songName));
  result.message = watch->start();
  if (!result.message.empty()) return result;
  result.succeeded = true;
  result.watch = std::move(watch);
  return result;
}

}  // namespace quilvane

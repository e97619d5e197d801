// What Windows tells a song watch: ReadDirectoryChangesW on the folders of
// the song's names, and an event that the console's Ctrl-C (or Ctrl-Break, or
// closing the console window) sets, waited on together with
// WaitForMultipleObjects.

#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "driver/song_events.h"
#include "driver/windows/windows_system.h"

namespace quilvane {

namespace {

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

bool sameName(const std::wstring& one, const std::wstring& other) {
  // Names on Windows match without regard to case.
  return ::CompareStringOrdinal(one.c_str(), static_cast<int>(one.size()), other.c_str(),
                                static_cast<int>(other.size()), TRUE) == CSTR_EQUAL;
}

// One folder watched for changes to a name of the song in it.
struct WatchedFolder {
  std::wstring folder;
  std::wstring name;  // the song's name inside the folder
  HANDLE handle = INVALID_HANDLE_VALUE;
  HANDLE changed = nullptr;  // set when a read of changes completes
  OVERLAPPED overlapped{};
  bool broken = false;  // its changes can no longer be read (the folder went away)
  // DWORD-aligned, as ReadDirectoryChangesW wants it.
  std::vector<DWORD> buffer = std::vector<DWORD>(16384);

  WatchedFolder() = default;
  WatchedFolder(const WatchedFolder&) = delete;
  WatchedFolder& operator=(const WatchedFolder&) = delete;
  ~WatchedFolder() {
    if (handle != INVALID_HANDLE_VALUE) {
      // The system writes into the buffer until the read is over.
      ::CancelIoEx(handle, &overlapped);
      DWORD ignored = 0;
      ::GetOverlappedResult(handle, &overlapped, &ignored, TRUE);
      ::CloseHandle(handle);
    }
    if (changed != nullptr) ::CloseHandle(changed);
  }
};

class WindowsSongEvents final : public SongEvents {
 public:
  WindowsSongEvents(FileSystem& files, std::string name)
      : files_(files), name_(std::move(name)) {}
  WindowsSongEvents(const WindowsSongEvents&) = delete;
  WindowsSongEvents& operator=(const WindowsSongEvents&) = delete;

  ~WindowsSongEvents() override {
    watched_.clear();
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
    const Outcome followed = followSong();
    return followed ? std::string() : sentenceOf(followed.failure());
  }

  SongEvent wait(std::optional<Clock::duration> limit) override {
    DWORD timeout = INFINITE;
    if (limit) {
      // Rounded up, so that a wait never ends before its limit.
      timeout = static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(*limit).count());
    }
    std::vector<HANDLE> waited{stopEvent};
    std::vector<WatchedFolder*> folders;
    for (const std::unique_ptr<WatchedFolder>& watched : watched_) {
      if (watched->broken) continue;
      waited.push_back(watched->changed);
      folders.push_back(watched.get());
    }
    const DWORD ready = ::WaitForMultipleObjects(static_cast<DWORD>(waited.size()), waited.data(),
                                                 FALSE, timeout);
    if (ready == WAIT_FAILED) return failed(lastError());
    if (ready == WAIT_TIMEOUT) return SongEventKind::timedOut;
    if (ready == WAIT_OBJECT_0) {
      stopped_ = true;
      return SongEventKind::stopRequested;
    }
    return readChanges(*folders[ready - WAIT_OBJECT_0 - 1]);
  }

  Clock::time_point now() override { return Clock::now(); }

  bool songExists() override {
    const Result<Location> located = files_.locate(name_);
    return located && located->file.type != FileType::missing;
  }

  Outcome followSong() override {
    // A song that is a link is saved where the link leads now: the end of
    // its chain, as the system resolves it (links halfway along are not
    // watched here; a change of the song's own link is).
    std::vector<std::wstring> names;
    for (const std::string& name : files_.namesOnTheWay(name_)) {
      std::wstring wide = wideText(name);
      bool known = false;
      for (const std::wstring& other : names) known = known || sameName(other, wide);
      if (!known) names.push_back(std::move(wide));
    }
    std::vector<std::unique_ptr<WatchedFolder>> watched;
    for (const std::wstring& name : names) {
      const size_t separator = name.find_last_of(L"\\/");
      const std::wstring folder = separator == std::wstring::npos ? L"." : name.substr(0, separator + 1);
      const std::wstring base = separator == std::wstring::npos ? name : name.substr(separator + 1);
      std::unique_ptr<WatchedFolder> kept = takeWatch(folder, base);
      if (!kept) {
        kept = std::make_unique<WatchedFolder>();
        kept->folder = folder;
        kept->name = base;
        const Outcome started = startWatching(*kept);
        if (!started) return started;
      }
      watched.push_back(std::move(kept));
    }
    // Folders no name of the song is in any more are let go.
    watched_ = std::move(watched);
    return {};
  }

 private:
  // The watch of `name` in `folder` kept from before, if there is one that
  // still reads its changes.
  std::unique_ptr<WatchedFolder> takeWatch(const std::wstring& folder, const std::wstring& name) {
    for (std::unique_ptr<WatchedFolder>& watched : watched_) {
      if (watched && !watched->broken && sameName(watched->folder, folder) &&
          sameName(watched->name, name)) {
        return std::move(watched);
      }
    }
    return nullptr;
  }

  static Outcome startWatching(WatchedFolder& watched) {
    watched.handle = ::CreateFileW(watched.folder.c_str(), FILE_LIST_DIRECTORY,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED,
                                   nullptr);
    if (watched.handle == INVALID_HANDLE_VALUE) {
      return failed(lastError(), FailureKind::folderNotWatched, utf8Text(watched.folder));
    }
    watched.changed = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (watched.changed == nullptr) return failed(lastError());
    if (!readNextChanges(watched)) {
      return failed(lastError(), FailureKind::folderNotWatched, utf8Text(watched.folder));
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

  // The folder's changes cannot be read any more: for the song's own folder
  // the watch ends; a folder a link led into is looked up again.
  SongEvent folderGone(WatchedFolder& watched, DWORD error) {
    watched.broken = true;
    if (&watched != watched_.front().get()) return SongEventKind::songTouched;
    if (error == ERROR_ACCESS_DENIED) return failed(FailureKind::songFolderGone);
    return failed(errorReason(error));
  }

  SongEvent readChanges(WatchedFolder& watched) {
    SongEventKind result = SongEventKind::otherChange;
    DWORD got = 0;
    if (!::GetOverlappedResult(watched.handle, &watched.overlapped, &got, FALSE)) {
      const DWORD error = ::GetLastError();
      // Too many changes for the buffer: some may have been the song's.
      if (error != ERROR_NOTIFY_ENUM_DIR) return folderGone(watched, error);
      result = SongEventKind::songTouched;
    } else if (got == 0) {
      result = SongEventKind::songTouched;  // the same: the changes did not fit
    }
    const char* bytes = reinterpret_cast<const char*>(watched.buffer.data());
    for (DWORD offset = 0; got > 0 && offset < got;) {
      const auto* change = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(bytes + offset);
      const std::wstring name(change->FileName, change->FileNameLength / sizeof(wchar_t));
      if (sameName(name, watched.name)) result = SongEventKind::songTouched;
      if (change->NextEntryOffset == 0) break;
      offset += change->NextEntryOffset;
    }
    if (!readNextChanges(watched)) return folderGone(watched, ::GetLastError());
    return result;
  }

  FileSystem& files_;
  std::string name_;
  bool handlerInstalled_ = false;
  bool stopped_ = false;
  // The first is the folder of the song's own name.
  std::vector<std::unique_ptr<WatchedFolder>> watched_;
};

}  // namespace

Result<std::unique_ptr<SongEvents>> startSongEvents(FileSystem& files,
                                                    const std::string& songName) {
  // Ctrl-C is taken from its usual action only now, so that Ctrl-C before the
  // watch begins still ends the process at once.
  auto events = std::make_unique<WindowsSongEvents>(files, songName);
  const std::string why = events->start();
  if (!why.empty()) return failed(why);
  return std::unique_ptr<SongEvents>(std::move(events));
}

}  // namespace quilvane

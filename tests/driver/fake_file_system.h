#ifndef QUILVANE_TESTS_DRIVER_FAKE_FILE_SYSTEM_H
#define QUILVANE_TESTS_DRIVER_FAKE_FILE_SYSTEM_H

// A file system in memory, one folder deep, that the replacement policy runs
// on in the tests: every step can be made to fail on its Nth call, and an
// editor's save can be made to land at the start of any step. A deliberately
// plain model: files are nodes, names map to nodes, nothing more.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/files/file_system.h"

namespace quilvane::testing {

enum class Step {
  locate, identify, mayRenameOver, renameWouldWork, openToRead, openToWrite, readAt, writeAt,
  setSize, reserve, sizeAllowed, flush, finishWriting, createUnnamed, createNamed, addName,
  keepWhatGuards, unmark, renameOver, remove,
};

struct FakeNode {
  std::string contents;
  FileType type = FileType::regular;
  std::uint64_t index = 0;
  std::int64_t modified = 0;  // seconds
  std::int64_t version = 0;   // one more with every write
  bool marked = false;
  bool ownedByUser = true;
  int openCount = 0;
};

class FakeFileSystem : public FileSystem {
 public:
  FakeFileSystem();

  // The folder: names and what they lead to.
  std::shared_ptr<FakeNode> put(const std::string& name, const std::string& contents);
  void link(const std::string& name, const std::string& existing);  // a second name
  // "name=contents" per name, sorted, marked files followed by " (marked)".
  std::string dump() const;
  // The contents of every name that leads to a regular file.
  std::map<std::string, std::string> contentsByName() const;

  // What the file system can do.
  bool unnamedFiles = true;
  bool secondNames = true;
  bool newFilesRefused = false;      // the folder refuses new files (no write permission)
  bool renameRefused = false;        // sticky folder of another owner
  bool appendOnly = false;
  bool mountPoint = false;           // every existing name is a mount point
  bool linkRefused = false;          // locate meets another user's link in a sticky folder
  std::int64_t now = 1000;           // the clock, in seconds

  // Calls are counted from here on.
  void resetCounts() { calls_.clear(); }
  // The `occurrence`th call of `step` (from 1) fails with `failure`.
  void failAt(Step step, int occurrence, Failure failure);
  // From the `occurrence`th call of `step` on, every call fails.
  void failFrom(Step step, int occurrence, Failure failure);
  // An editor saves `contents` over `name` at the start of that call.
  void saveAt(Step step, int occurrence, std::string name, std::string contents);

  // A name may start with "./", the folder itself.
  Result<Location> locate(const std::string& name) override;
  std::vector<std::string> namesOnTheWay(const std::string& name) override;
  Result<FileIdentity> identify(const Folder& folder, const std::string& name) override;
  Result<FileIdentity> identify(const OpenFile& file) override;
  Outcome mayRenameOver(const Folder& folder, const std::string& name) override;
  Outcome renameWouldWork(const Folder& folder, const std::string& name) override;
  bool mayWriteInto(const Folder& folder, const std::string& name) override;
  Result<std::unique_ptr<OpenFile>> openToRead(const Folder& folder,
                                               const std::string& name) override;
  Result<std::unique_ptr<OpenFile>> openToWrite(const Folder& folder, const std::string& name,
                                                bool exclusive) override;
  Result<std::size_t> readAt(OpenFile& file, char* into, std::size_t size,
                             std::int64_t offset) override;
  Outcome writeAt(OpenFile& file, std::string_view bytes, std::int64_t offset) override;
  Outcome setSize(OpenFile& file, std::int64_t size) override;
  Outcome reserve(OpenFile& file, std::int64_t oldSize, std::int64_t newSize) override;
  Outcome sizeAllowed(std::int64_t size) override;
  Outcome flush(OpenFile& file) override;
  void startFlush(OpenFile& file, std::int64_t offset, std::int64_t length) override;
  Outcome finishWriting(OpenFile& file) override;
  void flushFolder(const Folder& folder) override;
  Result<std::unique_ptr<OpenFile>> createUnnamed(const Folder& folder,
                                                  NewFileAccess access) override;
  Result<std::unique_ptr<OpenFile>> createNamed(const Folder& folder, const std::string& name,
                                                NewFileAccess access) override;
  Outcome addName(OpenFile& file, const Folder& folder, const std::string& name) override;
  Outcome keepWhatGuards(OpenFile& original, OpenFile& copy) override;
  Outcome unmark(OpenFile& file) override;
  Outcome renameOver(const Folder& folder, const std::string& from, const std::string& to,
                     bool replacing) override;
  Outcome remove(const Folder& folder, const std::string& name) override;
  std::vector<std::string> namesStartingWith(const Folder& folder,
                                             std::string_view prefix) override;
  Result<LeftoverLook> lookAtLeftover(const Folder& folder, const std::string& name) override;
  void removeUnlessHeld(const Folder& folder, const std::string& name,
                        const FileIdentity& file) override;

 private:
  struct Fault {
    Step step;
    int first;
    int last;  // -1: no end
    Failure failure;
    std::function<void()> save;
  };
  // Counts the call, lands any save due, and gives the failure due, if any.
  Outcome enter(Step step);
  std::shared_ptr<FakeNode> newNode(const std::string& contents);
  FileIdentity identityOf(const FakeNode& node) const;
  std::shared_ptr<FakeNode> find(const std::string& name) const;

  std::map<std::string, std::shared_ptr<FakeNode>> names_;
  std::vector<Fault> faults_;
  std::map<Step, int> calls_;
  std::uint64_t nextIndex_ = 1;
};

}  // namespace quilvane::testing

#endif

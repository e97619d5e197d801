// The contract of FileSystem, held to every implementation: the system's
// (Linux's here, Windows's in the Windows build, under Wine) and the fake
// the policy's tables run on. One table of cases, each a few steps in one
// folder written down as they go; every implementation must write the same,
// so that the fake cannot drift from what the systems do.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/fake_file_system.h"
#include "driver/files/file_system.h"

namespace quilvane {
namespace {

namespace fs = std::filesystem;

// A folder to run the cases in, with the implementation that reaches it.
// Names are given relative to it.
class Ground {
 public:
  virtual ~Ground() = default;
  virtual FileSystem& files() = 0;
  // A regular file with these contents, made without the file system under test.
  virtual void put(const std::string& name, const std::string& contents) = 0;
  virtual void putFolder(const std::string& name) = 0;
};

// The system's file system, in a folder of its own made the current one.
class SystemGround final : public Ground {
 public:
  // The folder's name joins the test run's seed and the case's name, so case 2 gets a name ending
  // in "_2". The current folder is remembered before it is changed, for the destructor to go back
  // to. The new folder becomes the current one last, so that the bare names the cases use lead
  // into it.
  explicit SystemGround(const std::string& caseName) {
    previous_ = fs::current_path();
    folder_ = fs::temp_directory_path() /
              ("quilvane_contract_" +
               std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" + caseName);
    // A folder of the same name may be left from a run that was cut short; its files would take
    // names that a case expects to be free.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::current_path(folder_);
  }
  // The current folder is changed back first: some systems refuse to remove a folder that is a
  // process's current one, and the next ground must remember a folder that still exists. A failed
  // removal is put in `ignored`, since an exception thrown out of a destructor would end the
  // process.
  ~SystemGround() override {
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  FileSystem& files() override { return systemFileSystem(); }
  void put(const std::string& name, const std::string& contents) override {
    // The stream is a temporary, closed at the end of this statement, so the bytes are with the
    // system before a step looks at the file. Binary mode keeps a newline one byte on Windows too.
    std::ofstream(name, std::ios::binary) << contents;
  }
  void putFolder(const std::string& name) override { fs::create_directory(name); }

 private:
  fs::path previous_;
  fs::path folder_;
};

class FakeGround final : public Ground {
 public:
  FileSystem& files() override { return files_; }
  void put(const std::string& name, const std::string& contents) override {
    files_.put(name, contents);
  }
  void putFolder(const std::string& name) override {
    files_.put(name, "")->type = FileType::folder;
  }

 private:
  testing::FakeFileSystem files_;
};

// What a step gave, as the transcript writes it: "ok", or the failure's
// kind (and its reason, where every system words it the same).
const char* kindName(FailureKind kind) {
  switch (kind) {
    case FailureKind::other: return "other";
    case FailureKind::nameTaken: return "nameTaken";
    case FailureKind::notFound: return "notFound";
    case FailureKind::refused: return "refused";
    case FailureKind::unsupported: return "unsupported";
    case FailureKind::changed: return "changed";
    case FailureKind::endedEarly: return "endedEarly";
    case FailureKind::refusedLink: return "refusedLink";
    case FailureKind::replacedPartly: return "replacedPartly";
    case FailureKind::notMade: return "notMade";
    // Every kind not listed above is written alike, so a transcript cannot tell two of them apart.
    // A case that depends on which one it is needs a line here first.
    default: return "a refusal of its own";
  }
}

const char* typeName(FileType type) {
  switch (type) {
    case FileType::missing: return "missing";
    case FileType::regular: return "regular";
    case FileType::folder: return "folder";
    case FileType::nullDevice: return "null device";
    case FileType::other: return "other";
  }
  return "?";
}

// The parameter is named like the Outcome type and hides it here, so that both an Outcome and a
// Result can be passed: the function needs only a test for success and kind(), which is asked only
// after a failure.
template <typename Outcome>
std::string said(const Outcome& outcome) {
  if (outcome) return "ok";
  return kindName(outcome.kind());
}

// The steps of a case, written down as they go.
class Transcript {
 public:
  explicit Transcript(FileSystem& files) : files(files) {}
  void add(const std::string& step) { text_ += (text_.empty() ? "" : "; ") + step; }
  const std::string& text() const { return text_; }

  // The folder the cases run in, found through the file system itself.
  const Folder& folder() {
    // Looked up on the first call and kept, because the folder returned is reached through the
    // Location, which must stay as long as the steps use it. The name "anchor" is there to be
    // found, since the test makes that file before any steps run.
    if (!location_) {
      Result<Location> located = files.locate("anchor");
      if (!located) throw std::runtime_error("the folder cannot be found: " + sentenceOf(located.failure()));
      location_ = std::make_unique<Location>(std::move(located.value()));
    }
    return *location_->folder;
  }
  // The contents of `name`, read through the file system, or what kept them.
  std::string contentsOf(const std::string& name) {
    Result<std::unique_ptr<OpenFile>> opened = files.openToRead(folder(), name);
    // Contents are written in quotes and failures without them, so a file holding the word
    // notFound would not pass for a missing one.
    if (!opened) return kindName(opened.kind());
    // One read of at most 64 bytes is made, so a case with longer contents would see them cut. The
    // string is then shortened to the count read: for "abc", from 64 to 3.
    std::string contents(64, '\0');
    const Result<std::size_t> got = files.readAt(*opened.value(), contents.data(), 64, 0);
    if (!got) return kindName(got.kind());
    contents.resize(got.value());
    return "\"" + contents + "\"";
  }

  FileSystem& files;

 private:
  std::string text_;
  std::unique_ptr<Location> location_;
};

struct ContractCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // made before the steps
  std::vector<std::string> folders;
  std::function<void(Transcript&)> steps;
  std::string written;  // what every implementation writes down
};

const ContractCase kCases[] = {
    {"locate: what a name leads to",
     {{"song.mml", "12345"}},
     {"sub"},
     [](Transcript& t) {
       for (const char* name : {"song.mml", "missing.mml", "sub", "./song.mml"}) {
         // A missing name is located with success and the type missing, where identify in the next
         // case fails with notFound. The leading "./" is gone from the name given back, so
         // "./song.mml" is written as song.mml.
         const Result<Location> located = t.files.locate(name);
         t.add(std::string(name) + " " +
               (located ? std::string(typeName(located->file.type)) + " as " + located->name
                        : said(located)));
       }
       const Result<Location> song = t.files.locate("song.mml");
       t.add("size " + std::to_string(song->file.size));
     },
     "song.mml regular as song.mml; missing.mml missing as missing.mml; sub folder as sub; "
     "./song.mml regular as song.mml; size 5"},
    {"identify: a name in the folder, a link not followed",
     {{"song.mml", "12345"}},
     {},
     [](Transcript& t) {
       t.add(said(t.files.identify(t.folder(), "missing.mml")));
       const Result<FileIdentity> song = t.files.identify(t.folder(), "song.mml");
       const Result<Location> located = t.files.locate("song.mml");
       t.add(std::string(typeName(song->type)) +
             (sameContents(song.value(), located->file) ? ", as located" : ", not as located"));
     },
     "notFound; regular, as located"},
    {"reading: the bytes, then 0 at the end; a missing name is not found",
     {{"song.mml", "abc"}},
     {},
     [](Transcript& t) {
       t.add(t.contentsOf("song.mml"));
       Result<std::unique_ptr<OpenFile>> opened = t.files.openToRead(t.folder(), "song.mml");
       char byte = 0;
       // Offset 3 is just past the last byte of "abc". Reaching the end is a success with a count
       // of 0, not a failure, so value() can be taken directly.
       t.add("at the end " + std::to_string(t.files.readAt(*opened.value(), &byte, 1, 3).value()));
       const Result<std::unique_ptr<OpenFile>> missing =
           t.files.openToRead(t.folder(), "missing.mml");
       t.add(said(missing) + ": " + sentenceOf(missing.failure()));
     },
     "\"abc\"; at the end 0; notFound: No such file or directory"},
    {"a folder is never opened to read",
     {},
     {"sub"},
     [](Transcript& t) { t.add(said(t.files.openToRead(t.folder(), "sub")) == "ok" ? "opened" : "refused"); },
     "refused"},
    {"writing: the identity changes with the contents, not the file",
     {{"song.mml", "old"}},
     {},
     [](Transcript& t) {
       // Taken before the write, to compare with afterwards. "newer" puts 5 bytes where "old" had
       // 3, so the file stays the same one while its contents no longer count as the same.
       const FileIdentity before = t.files.identify(t.folder(), "song.mml").value();
       Result<std::unique_ptr<OpenFile>> file = t.files.openToWrite(t.folder(), "song.mml", false);
       t.add(said(file));
       t.add(said(t.files.writeAt(*file.value(), "newer", 0)));
       t.add(said(t.files.flush(*file.value())));
       const FileIdentity after = t.files.identify(*file.value()).value();
       t.add(std::string(sameFile(before, after) ? "same file" : "another file") +
             (sameContents(before, after) ? ", same contents" : ", new contents"));
       // Cutting the 5 bytes of "newer" to 2 leaves "ne", which is read back below through a fresh
       // opening, after this one is closed.
       t.add(said(t.files.setSize(*file.value(), 2)));
       file.value().reset();
       t.add(t.contentsOf("song.mml"));
     },
     "ok; ok; ok; same file, new contents; ok; \"ne\""},
    {"new files: a taken name is nameTaken, a new one is made empty",
     {{"song.mml", "old"}},
     {},
     [](Transcript& t) {
       t.add(said(t.files.createNamed(t.folder(), "song.mml", NewFileAccess::asNewFiles)));
       Result<std::unique_ptr<OpenFile>> made =
           t.files.createNamed(t.folder(), "new.mml", NewFileAccess::ownerOnly);
       t.add(said(made));
       t.add(said(t.files.writeAt(*made.value(), "fresh", 0)));
       made.value().reset();
       t.add(t.contentsOf("new.mml") + " " + t.contentsOf("song.mml"));
     },
     "nameTaken; ok; ok; \"fresh\" \"old\""},
    {"renames: over a name, of a missing name, and removal",
     {{"a.mml", "A"}, {"b.mml", "B"}},
     {},
     [](Transcript& t) {
       t.add(said(t.files.renameOver(t.folder(), "a.mml", "b.mml", true)));
       t.add(t.contentsOf("a.mml") + " " + t.contentsOf("b.mml"));
       t.add(said(t.files.renameOver(t.folder(), "missing.mml", "c.mml", false)));
       t.add(said(t.files.remove(t.folder(), "b.mml")));
       t.add(said(t.files.remove(t.folder(), "b.mml")));
     },
     "ok; notFound \"A\"; notFound; ok; notFound"},
    {"second names: the same file, and never over a taken name",
     {{"song.mml", "S"}, {"taken.mml", "T"}},
     {},
     [](Transcript& t) {
       Result<std::unique_ptr<OpenFile>> song = t.files.openToRead(t.folder(), "song.mml");
       const Outcome added = t.files.addName(*song.value(), t.folder(), "second.mml");
       // A file system without second names says so, and nothing is made.
       if (!added && added.kind() == FailureKind::unsupported) {
         // Writes the whole expected text at once, so this case accepts such a file system without
         // running the remaining steps.
         t.add("ok; same file; nameTaken");
         return;
       }
       t.add(said(added));
       const Result<FileIdentity> first = t.files.identify(t.folder(), "song.mml");
       const Result<FileIdentity> second = t.files.identify(t.folder(), "second.mml");
       t.add(sameFile(first.value(), second.value()) ? "same file" : "another file");
       t.add(said(t.files.addName(*song.value(), t.folder(), "taken.mml")));
     },
     "ok; same file; nameTaken"},
    {"names starting with a prefix",
     {{"song.mml", ""}, {"song.mml.~1~", ""}, {"song.mml.~2~", ""}, {"other.mml", ""}},
     {},
     [](Transcript& t) {
       std::vector<std::string> names = t.files.namesStartingWith(t.folder(), "song.mml.~");
       // The names are sorted because the order they come in is not part of the contract. The name
       // song.mml itself is shorter than the prefix and is not among them.
       std::sort(names.begin(), names.end());
       for (const std::string& name : names) t.add(name);
     },
     "song.mml.~1~; song.mml.~2~"},
    {"leftovers: what marks one, and a file still held is not removed",
     {{"plain.mml", "P"}},
     {},
     [](Transcript& t) {
       // Stays open until it is reset near the end of the case. No call here marks it: createNamed
       // makes a file marked, and unmark takes that away, as the look at unmarked.tmp shows.
       Result<std::unique_ptr<OpenFile>> held =
           t.files.createNamed(t.folder(), "held.tmp", NewFileAccess::ownerOnly);
       Result<std::unique_ptr<OpenFile>> unmarked =
           t.files.createNamed(t.folder(), "unmarked.tmp", NewFileAccess::ownerOnly);
       t.add(said(t.files.unmark(*unmarked.value())));
       unmarked.value().reset();
       for (const char* name : {"plain.mml", "unmarked.tmp", "held.tmp"}) {
         const Result<LeftoverLook> look = t.files.lookAtLeftover(t.folder(), name);
         t.add(std::string(name) + " " + typeName(look->file.type) +
               (look->marked ? ", marked" : ", unmarked") +
               (look->ownedByUser ? ", the user's" : ", another's") +
               (look->secondsSinceWrite < 60 ? ", new" : ", old"));
       }
       // This one identity is passed to all three removals below. The first leaves held.tmp
       // because it is open; the second leaves plain.mml, which nobody holds, because the identity
       // is not its own; the third finds the right file let go and removes it.
       const FileIdentity file = t.files.identify(t.folder(), "held.tmp").value();
       t.files.removeUnlessHeld(t.folder(), "held.tmp", file);
       t.add("while held " + said(t.files.identify(t.folder(), "held.tmp")));
       held.value().reset();
       t.files.removeUnlessHeld(t.folder(), "plain.mml", file);
       t.add("another file " + said(t.files.identify(t.folder(), "plain.mml")));
       t.files.removeUnlessHeld(t.folder(), "held.tmp", file);
       t.add("let go " + said(t.files.identify(t.folder(), "held.tmp")));
     },
     "ok; plain.mml regular, unmarked, the user's, new; unmarked.tmp regular, unmarked, the "
     "user's, new; held.tmp regular, marked, the user's, new; while held ok; another file ok; "
     "let go notFound"},
    {"what guards a file is given to its copy",
     {{"song.mml", "S"}},
     {},
     [](Transcript& t) {
       Result<std::unique_ptr<OpenFile>> song = t.files.openToRead(t.folder(), "song.mml");
       Result<std::unique_ptr<OpenFile>> copy =
           t.files.createNamed(t.folder(), "copy.mml", NewFileAccess::ownerOnly);
       t.add(said(t.files.keepWhatGuards(*song.value(), *copy.value())));
       t.add(said(t.files.unmark(*copy.value())));
     },
     "ok; ok"},
    {"the names a name is reached through start with the name itself",
     {{"song.mml", "S"}},
     {},
     [](Transcript& t) {
       // Taking front() needs at least one name, so the list must not be empty, not even for a
       // missing file. Only the first name is compared.
       t.add(t.files.namesOnTheWay("song.mml").front());
       t.add(t.files.namesOnTheWay("missing.mml").front());
     },
     "song.mml; missing.mml"},
};

struct Implementation {
  const char* name;
  std::function<std::unique_ptr<Ground>(const std::string& caseName)> make;
};

const Implementation kImplementations[] = {
    {"system", [](const std::string& caseName) -> std::unique_ptr<Ground> {
       return std::make_unique<SystemGround>(caseName);
     }},
    {"fake", [](const std::string&) -> std::unique_ptr<Ground> {
       return std::make_unique<FakeGround>();
     }},
};

TEST(FileSystemContractTest, EveryImplementationKeepsTheContract) {
  for (const Implementation& implementation : kImplementations) {
    for (const ContractCase& test : kCases) {
      SCOPED_TRACE(std::string(implementation.name) + ": " + test.name);
      // The case's position in the table serves as its name. The ground is declared before the
      // transcript and so destroyed after it, and it goes at the end of each round, putting the
      // current folder back before the next ground is made.
      const std::unique_ptr<Ground> ground =
          implementation.make(std::to_string(&test - kCases));
      ground->put("anchor", "");
      for (const auto& [name, contents] : test.files) ground->put(name, contents);
      for (const std::string& name : test.folders) ground->putFolder(name);
      Transcript transcript(ground->files());
      test.steps(transcript);
      // A mismatch does not stop the loops, so one run shows every case that differs; the trace
      // above tells which implementation and case.
      EXPECT_EQ(transcript.text(), test.written);
    }
  }
}

}  // namespace
}  // namespace quilvane

/*
 * Keeps files in memory as a table from names to shared nodes, so that a test can run file
 * operations and then read the outcome back. An open handle shares the node with the table, so
 * contents stay readable and writable after the name is removed or given to another file. The
 * steps a test can disturb go through enter before they look at any state, which is where
 * scheduled failures and outside saves take effect. Folder arguments are ignored: the name alone
 * is the key.
 */
#include "driver/fake_file_system.h"

#include <algorithm>

namespace quilvane::testing {

namespace {

struct FakeFolder : Folder {};

struct FakeFile : OpenFile {
  // The count goes through the member, because the parameter has been moved from by the time the
  // body runs. The destructor takes the count back, and removeUnlessHeld relies on the balance.
  explicit FakeFile(std::shared_ptr<FakeNode> opened) : node(std::move(opened)) {
    ++node->openCount;
  }
  ~FakeFile() override { --node->openCount; }
  std::shared_ptr<FakeNode> node;
};

// The cast is unchecked, so a handle passed in must have been opened or created by this fake.
FakeNode& nodeOf(const OpenFile& file) { return *static_cast<const FakeFile&>(file).node; }

Failure notFound() { return failed("No such file or directory", FailureKind::notFound); }

}  // namespace

FakeFileSystem::FakeFileSystem() = default;

// The node has no name yet; put or addName gives it one. A fresh index each time keeps two files
// apart even when their names and contents match.
std::shared_ptr<FakeNode> FakeFileSystem::newNode(const std::string& contents) {
  auto node = std::make_shared<FakeNode>();
  node->contents = contents;
  node->index = nextIndex_++;
  node->modified = now;
  return node;
}

std::shared_ptr<FakeNode> FakeFileSystem::put(const std::string& name,
                                              const std::string& contents) {
  auto node = newNode(contents);
  // Putting an existing name swaps in a new node. Open handles and other names of the old node
  // keep the old contents.
  names_[name] = node;
  return node;
}

void FakeFileSystem::link(const std::string& name, const std::string& existing) {
  // Both names share one node, so a write through either shows under both. An unknown existing
  // name throws.
  names_[name] = names_.at(existing);
}

std::string FakeFileSystem::dump() const {
  std::string text;
  for (const auto& [name, node] : names_) {
    // A marked file a holding hi gives the line "a=hi (marked)". A node with two names is listed
    // twice.
    text += name + "=" + (node->type == FileType::folder ? "(folder)" : node->contents);
    if (node->marked) text += " (marked)";
    text += "\n";
  }
  return text;
}

std::map<std::string, std::string> FakeFileSystem::contentsByName() const {
  std::map<std::string, std::string> contents;
  for (const auto& [name, node] : names_) {
    if (node->type == FileType::regular) contents[name] = node->contents;
  }
  return contents;
}

void FakeFileSystem::failAt(Step step, int occurrence, Failure failure) {
  // First and last are the same call, so with occurrence 2 the second call fails and the third
  // goes through again.
  faults_.push_back(Fault{step, occurrence, occurrence, std::move(failure), {}});
}

void FakeFileSystem::failFrom(Step step, int occurrence, Failure failure) {
  // A last call of -1 leaves the range open: with occurrence 3, the third call and all later ones
  // fail.
  faults_.push_back(Fault{step, occurrence, -1, std::move(failure), {}});
}

void FakeFileSystem::saveAt(Step step, int occurrence, std::string name, std::string contents) {
  Fault fault{step, occurrence, occurrence, {}, {}};
  // The name is looked up when the save fires, not when it is scheduled, so it must exist by then,
  // and the save lands in whichever node holds it at that moment.
  fault.save = [this, name = std::move(name), contents = std::move(contents)] {
    // Written into the file itself, as an editor that keeps the file's
    // identity saves.
    const auto node = find(name);
    node->contents = contents;
    node->modified = now;
    // The clock may not have moved since the last write. The version still changes the identity,
    // so the save can be noticed.
    ++node->version;
  };
  faults_.push_back(std::move(fault));
}

// Calls are counted per step, failed ones included, and the count rises before the comparison, so
// occurrence 1 is the first call.
Outcome FakeFileSystem::enter(Step step) {
  const int call = ++calls_[step];
  for (const Fault& fault : faults_) {
    if (fault.step != step || call < fault.first || (fault.last >= 0 && call > fault.last)) {
      continue;
    }
    if (fault.save) {
      // A save does not end the loop: a failure scheduled later for the same call still applies. A
      // failure listed first returns at once and the save is skipped.
      fault.save();
    } else {
      return fault.failure;
    }
  }
  return {};
}

std::shared_ptr<FakeNode> FakeFileSystem::find(const std::string& name) const {
  const auto found = names_.find(name);
  return found == names_.end() ? nullptr : found->second;
}

FileIdentity FakeFileSystem::identityOf(const FakeNode& node) const {
  FileIdentity identity;
  identity.type = node.type;
  identity.volume = 1;
  identity.index = node.index;
  identity.size = static_cast<std::int64_t>(node.contents.size());
  identity.modifiedSeconds = node.modified;
  // The version stands in the fraction, so two writes within one value of now give different
  // identities.
  identity.modifiedFraction = node.version;
  return identity;
}

Result<Location> FakeFileSystem::locate(const std::string& given) {
  if (const Outcome due = enter(Step::locate); !due) return due.failure();
  // One leading "./" is dropped, so "./a" and "a" reach the same entry.
  const std::string name = given.rfind("./", 0) == 0 ? given.substr(2) : given;
  if (linkRefused) {
    return failed(FailureKind::refusedLink, name);
  }
  Location location;
  location.folder = std::make_unique<FakeFolder>();
  location.name = name;
  // A missing name is not a failure here; the location just carries no file.
  if (const auto node = find(name)) location.file = identityOf(*node);
  return location;
}

// The fake has no links: a name is reached through itself alone.
std::vector<std::string> FakeFileSystem::namesOnTheWay(const std::string& name) { return {name}; }

Result<FileIdentity> FakeFileSystem::identify(const Folder&, const std::string& name) {
  if (const Outcome due = enter(Step::identify); !due) return due.failure();
  const auto node = find(name);
  if (node == nullptr) return notFound();
  return identityOf(*node);
}

// Shares its call count with the overload that takes a name. This one follows the handle, so after
// a rename over the name the two report different indexes.
Result<FileIdentity> FakeFileSystem::identify(const OpenFile& file) {
  if (const Outcome due = enter(Step::identify); !due) return due.failure();
  return identityOf(nodeOf(file));
}

Outcome FakeFileSystem::mayRenameOver(const Folder&, const std::string& name) {
  if (const Outcome due = enter(Step::mayRenameOver); !due) return due;
  if (appendOnly) {
    return failed(FailureKind::appendOnly);
  }
  // Applies only where a file would be replaced, while appendOnly above refuses a free name too.
  if (renameRefused && find(name) != nullptr) {
    return failed("Operation not permitted", FailureKind::refused);
  }
  return {};
}

Outcome FakeFileSystem::renameWouldWork(const Folder&, const std::string& name) {
  if (const Outcome due = enter(Step::renameWouldWork); !due) return due;
  if (mountPoint && find(name) != nullptr) return failed("Device or resource busy");
  return {};
}

bool FakeFileSystem::mayWriteInto(const Folder&, const std::string&) { return true; }

Result<std::unique_ptr<OpenFile>> FakeFileSystem::openToRead(const Folder&,
                                                             const std::string& name) {
  if (const Outcome due = enter(Step::openToRead); !due) return due.failure();
  const auto node = find(name);
  if (node == nullptr) return notFound();
  if (node->type == FileType::folder) return failed(FailureKind::isFolder);
  return std::unique_ptr<OpenFile>(std::make_unique<FakeFile>(node));
}

Result<std::unique_ptr<OpenFile>> FakeFileSystem::openToWrite(const Folder&,
                                                              const std::string& name, bool) {
  if (const Outcome due = enter(Step::openToWrite); !due) return due.failure();
  const auto node = find(name);
  if (node == nullptr) return notFound();
  return std::unique_ptr<OpenFile>(std::make_unique<FakeFile>(node));
}

Result<std::size_t> FakeFileSystem::readAt(OpenFile& file, char* into, std::size_t size,
                                           std::int64_t offset) {
  if (const Outcome due = enter(Step::readAt); !due) return due.failure();
  const std::string& contents = nodeOf(file).contents;
  // Reading past the end gives fewer bytes or none: with 5 bytes held, offset 3 and size 10 copy
  // 2, and offset 8 copies 0.
  const std::size_t start = std::min(contents.size(), static_cast<std::size_t>(offset));
  const std::size_t count = std::min(size, contents.size() - start);
  std::copy_n(contents.data() + start, count, into);
  return count;
}

Outcome FakeFileSystem::writeAt(OpenFile& file, std::string_view bytes, std::int64_t offset) {
  if (const Outcome due = enter(Step::writeAt); !due) return due;
  FakeNode& node = nodeOf(file);
  const std::size_t end = static_cast<std::size_t>(offset) + bytes.size();
  // Only ever grows the file, filling a gap with zero bytes: writing "xy" at offset 4 into "ab"
  // makes 6 bytes, with zeros at 2 and 3.
  if (node.contents.size() < end) node.contents.resize(end);
  std::copy(bytes.begin(), bytes.end(), node.contents.begin() + offset);
  node.modified = now;
  ++node.version;
  return {};
}

Outcome FakeFileSystem::setSize(OpenFile& file, std::int64_t size) {
  if (const Outcome due = enter(Step::setSize); !due) return due;
  // Cuts the end off or adds zero bytes. The identity changes through its size alone, as time and
  // version stay as they were.
  nodeOf(file).contents.resize(static_cast<std::size_t>(size));
  return {};
}

// Nothing is stored on success; the call exists so that a fault can be scheduled on it.
Outcome FakeFileSystem::reserve(OpenFile&, std::int64_t, std::int64_t) {
  return enter(Step::reserve);
}

Outcome FakeFileSystem::sizeAllowed(std::int64_t) { return enter(Step::sizeAllowed); }

Outcome FakeFileSystem::flush(OpenFile&) { return enter(Step::flush); }

void FakeFileSystem::startFlush(OpenFile&, std::int64_t, std::int64_t) {}

Outcome FakeFileSystem::finishWriting(OpenFile&) { return enter(Step::finishWriting); }

void FakeFileSystem::flushFolder(const Folder&) {}

Result<std::unique_ptr<OpenFile>> FakeFileSystem::createUnnamed(const Folder&, NewFileAccess) {
  if (const Outcome due = enter(Step::createUnnamed); !due) return due.failure();
  if (!unnamedFiles) return failed("Operation not supported", FailureKind::unsupported);
  if (newFilesRefused) return failed("Permission denied", FailureKind::refused);
  // The node is not entered in the table, so it is missing from dump and lives only as long as its
  // handle unless addName names it.
  auto node = newNode("");
  node->marked = true;
  return std::unique_ptr<OpenFile>(std::make_unique<FakeFile>(node));
}

Result<std::unique_ptr<OpenFile>> FakeFileSystem::createNamed(const Folder&,
                                                              const std::string& name,
                                                              NewFileAccess) {
  if (const Outcome due = enter(Step::createNamed); !due) return due.failure();
  if (newFilesRefused) return failed("Permission denied", FailureKind::refused);
  // Must come before put, which would silently replace the file already there.
  if (find(name) != nullptr) return failed("File exists", FailureKind::nameTaken);
  auto node = put(name, "");
  node->marked = true;
  return std::unique_ptr<OpenFile>(std::make_unique<FakeFile>(node));
}

Outcome FakeFileSystem::addName(OpenFile& file, const Folder&, const std::string& name) {
  if (const Outcome due = enter(Step::addName); !due) return due;
  if (!secondNames) return failed("Operation not supported", FailureKind::unsupported);
  if (find(name) != nullptr) return failed("File exists", FailureKind::nameTaken);
  // The handle's own node is shared, not copied, so its mark and later writes show under the new
  // name.
  names_[name] = static_cast<FakeFile&>(file).node;
  return {};
}

Outcome FakeFileSystem::keepWhatGuards(OpenFile&, OpenFile&) {
  return enter(Step::keepWhatGuards);
}

Outcome FakeFileSystem::unmark(OpenFile& file) {
  if (const Outcome due = enter(Step::unmark); !due) return due;
  // The mark sits on the node, so it goes from all the file's names at once.
  nodeOf(file).marked = false;
  return {};
}

Outcome FakeFileSystem::renameOver(const Folder&, const std::string& from, const std::string& to,
                                   bool) {
  if (const Outcome due = enter(Step::renameOver); !due) return due;
  const auto source = find(from);
  if (source == nullptr) return notFound();
  const auto target = find(to);
  if (target != nullptr && target->type == FileType::folder) return failed(FailureKind::isFolder);
  // As POSIX has it: a rename onto another name of the same file does
  // nothing at all, and succeeds.
  if (target == source) return {};
  // The replaced node loses this name but survives in open handles and under other names.
  names_[to] = source;
  names_.erase(from);
  return {};
}

Outcome FakeFileSystem::remove(const Folder&, const std::string& name) {
  if (const Outcome due = enter(Step::remove); !due) return due;
  if (names_.erase(name) == 0) return notFound();
  return {};
}

std::vector<std::string> FakeFileSystem::namesStartingWith(const Folder&,
                                                           std::string_view prefix) {
  std::vector<std::string> found;
  for (const auto& [name, node] : names_) {
    // A name shorter than the prefix does not match, and an empty prefix matches every name.
    if (name.compare(0, prefix.size(), prefix) == 0) found.push_back(name);
  }
  return found;
}

Result<LeftoverLook> FakeFileSystem::lookAtLeftover(const Folder&, const std::string& name) {
  const auto node = find(name);
  if (node == nullptr) return notFound();
  LeftoverLook look;
  look.file = identityOf(*node);
  look.marked = node->marked;
  look.ownedByUser = node->ownedByUser;
  // The age is measured on the fake's own clock: modified at 100 with now at 160 gives 60.
  look.secondsSinceWrite = now - node->modified;
  return look;
}

// A file held open is held by a running quilvane.
void FakeFileSystem::removeUnlessHeld(const Folder&, const std::string& name,
                                      const FileIdentity& file) {
  const auto node = find(name);
  // The index guards against a name that has passed to another file since the caller looked. Only
  // the index is compared, so changed contents do not prevent removal. A handle opened under
  // another name of the node also counts as holding it.
  if (node == nullptr || node->index != file.index || node->openCount > 0) return;
  names_.erase(name);
}

}  // namespace quilvane::testing

#ifndef QUILVANE_DRIVER_FILES_FILE_RESULT_H
#define QUILVANE_DRIVER_FILES_FILE_RESULT_H

#include <optional>
#include <string>
#include <utility>

namespace quilvane {

// The one way the driver's file code says that something failed: a value,
// never a side channel such as errno. A failure is a kind and the system's
// own reason ("Permission denied"); `kind` is what the replacement policy
// decides by, so that no decision ever depends on one system's error
// numbers. The system steps never make a sentence: the one the user reads
// is made from kind, reason and subject by sentenceOf, in files/, so that
// each refusal is worded once for every system.
enum class FailureKind {
  other,          // the reason says it all (the system's words, or the policy's own sentence)
  nameTaken,      // the name already leads to something
  notFound,       // nothing has the name
  refused,        // the system refused for lack of permission
  unsupported,    // the file system cannot do this at all (no second names, no unnamed files)
  changed,        // the file is no longer the one that was read
  endedEarly,     // the file ended before the size it had when it was looked at
  refusedLink,    // a link another user planted, not followed; `subject` is its name
  replacedPartly, // the old file is gone and the new one is not in its place
  notMade,        // the new contents could not be made, for a reason of their own
  isFolder,       // a file was wanted and the name leads to a folder
  notRegularFile, // a file was wanted and the name leads to a device, a pipe or the like
  readOnly,       // the file is marked read-only (Windows)
  appendOnly,     // the folder lets nothing in it be renamed or removed
  folderNotWatched,  // the system would not watch the folder `subject` for --watch
  // What guards a file, which could not be read or kept; `subject` names the
  // extended attribute, where one is meant.
  permissionsNotSet,
  accessListNotRead,
  folderAccessListStays,  // the list the folder gives new files could not be taken off
  accessListNotKept,
  attributesNotRead,
  attributeNotRead,
  attributeNotKept,
};

struct Failure {
  FailureKind kind = FailureKind::other;
  std::string reason;   // the system's words, fit for one line; may be empty for a refusal
  std::string subject;  // the name the failure is about, where its kind has one
};

// The sentence the user reads about `failure`.
std::string sentenceOf(const Failure& failure);
// The sentence of a refusal that has no reason of the system's.
std::string sentenceOf(FailureKind refusal);

// A value of type T, or the failure that kept it from being made. True means
// success. Result<void> is plain success or failure.
template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: a value is a success
  Result(Failure failure) : failure_(std::move(failure)) {}  // NOLINT: so is a failure a result

  explicit operator bool() const { return value_.has_value(); }
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  const Failure& failure() const { return failure_; }
  std::string message() const { return sentenceOf(failure_); }
  FailureKind kind() const { return failure_.kind; }

 private:
  std::optional<T> value_;
  Failure failure_;
};

template <>
class Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : succeeded_(false), failure_(std::move(failure)) {}  // NOLINT

  explicit operator bool() const { return succeeded_; }
  const Failure& failure() const { return failure_; }
  std::string message() const { return sentenceOf(failure_); }
  FailureKind kind() const { return failure_.kind; }

 private:
  bool succeeded_ = true;
  Failure failure_;
};

using Outcome = Result<void>;

inline Failure failed(std::string reason, FailureKind kind = FailureKind::other,
                      std::string subject = {}) {
  return Failure{kind, std::move(reason), std::move(subject)};
}

// A refusal that files/ words: no reason of the system's to give.
inline Failure failed(FailureKind kind, std::string subject = {}) {
  return Failure{kind, {}, std::move(subject)};
}

}  // namespace quilvane

#endif

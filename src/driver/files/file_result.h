#ifndef QUILVANE_DRIVER_FILES_FILE_RESULT_H
#define QUILVANE_DRIVER_FILES_FILE_RESULT_H

#include <optional>
#include <string>
#include <utility>

namespace quilvane {

// The one way the driver's file code says that something failed: a value,
// never a side channel such as errno. `message` is the reason, fit for one
// line ("Permission denied", "the song changed on disk while it was
// expanded"); `kind` is what the replacement policy decides by, so that no
// decision ever depends on one system's error numbers.
enum class FailureKind {
  other,
  nameTaken,      // the name already leads to something
  notFound,       // nothing has the name
  refused,        // the system refused for lack of permission
  unsupported,    // the file system cannot do this at all (no second names, no unnamed files)
  changed,        // the file is no longer the one that was read
  endedEarly,     // the file ended before the size it had when it was looked at
  refusedLink,    // a link another user planted, not followed
  replacedPartly, // the old file is gone and the new one is not in its place
  notMade,        // the new contents could not be made, for a reason of their own
};

struct Failure {
  FailureKind kind = FailureKind::other;
  std::string message;
};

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
  const std::string& message() const { return failure_.message; }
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
  const std::string& message() const { return failure_.message; }
  FailureKind kind() const { return failure_.kind; }

 private:
  bool succeeded_ = true;
  Failure failure_;
};

using Outcome = Result<void>;

inline Failure failed(std::string message, FailureKind kind = FailureKind::other) {
  return Failure{kind, std::move(message)};
}

}  // namespace quilvane

#endif

#ifndef QUILVANE_COMMON_RESULT_H
#define QUILVANE_COMMON_RESULT_H

#include <optional>
#include <string>
#include <utility>

namespace quilvane {

// The one way anything in quilvane says that it failed: a Result, holding
// either its value or the Failure that kept the value from being made. True
// means success. A Result<T> is made only from a value or from a failure, so
// there is no default to get wrong; Result<void> (Outcome) is plain success
// or failure, and made with nothing it is a success.

// What a failure is, where a caller decides by it. The kinds are listed where
// they are told apart, by the driver's file code (driver/files/file_result.h),
// which also words each kind; the value 0, FailureKind{}, is `other`: the
// reason says it all. Everything outside files fails with `other`, its reason
// the whole sentence the user reads.
enum class FailureKind : int;

struct Failure {
  FailureKind kind{};   // `other` unless the file code says otherwise
  std::string reason;   // the sentence, or for a file step the system's own words
  std::string subject;  // the name the failure is about, where its kind has one
};

// A failure that is a plain sentence (or, for a file step, the system's
// words with the kind and subject they are about).
inline Failure failed(std::string reason, FailureKind kind = FailureKind{},
                      std::string subject = {}) {
  return Failure{kind, std::move(reason), std::move(subject)};
}

// A value of type T, or the failure that kept it from being made. `Error` is
// Failure, or a type built on it where a failure must carry more than its
// words (what a failed write left of the file, how to report a mistake on
// the command line, a protocol error's code): each says why in its header.
template <typename T, typename Error = Failure>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: a value is a success
  Result(Error failure) : failure_(std::move(failure)) {}  // NOLINT: so is a failure a result

  explicit operator bool() const { return value_.has_value(); }
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  // Meaningful only when the result is false.
  const Error& failure() const { return failure_; }
  Error& failure() { return failure_; }
  FailureKind kind() const { return failure_.kind; }

 private:
  std::optional<T> value_;
  Error failure_;
};

template <typename Error>
class Result<void, Error> {
 public:
  Result() = default;
  Result(Error failure) : succeeded_(false), failure_(std::move(failure)) {}  // NOLINT

  explicit operator bool() const { return succeeded_; }
  const Error& failure() const { return failure_; }
  Error& failure() { return failure_; }
  FailureKind kind() const { return failure_.kind; }

 private:
  bool succeeded_ = true;
  Error failure_;
};

using Outcome = Result<void>;

}  // namespace quilvane

#endif

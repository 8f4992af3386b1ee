// Status: success, or an error carrying one fixed message.
//
// Errors are values on every path that a user or a damaged file can reach.
// Named errors (the store's ErrTimeout and friends) are made once and compared
// by identity with Is(); errors from the operating system or from formatted
// messages are made with Status::Error() and carry their own text.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace vorn {

class Status {
 public:
  Status() = default;  // ok

  static Status OK() { return Status(); }
  static Status Error(std::string message) {
    return Status(std::make_shared<const std::string>(std::move(message)));
  }

  bool ok() const { return msg_ == nullptr; }
  explicit operator bool() const { return !ok(); }  // true when an error

  // The message text; empty for ok.
  const std::string& message() const {
    static const std::string kEmpty;
    return msg_ ? *msg_ : kEmpty;
  }

  // Identity comparison: true when both are ok or both are the very same
  // error value (a named error made once).
  bool Is(const Status& other) const { return msg_ == other.msg_; }

 private:
  explicit Status(std::shared_ptr<const std::string> msg) : msg_(std::move(msg)) {}
  std::shared_ptr<const std::string> msg_;
};

// Result: a value or an error.
template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Status status) : status_(std::move(status)) {}  // NOLINT
  bool ok() const { return status_.ok(); }
  const Status& status() const { return status_; }
  T& value() { return value_; }
  const T& value() const { return value_; }
  T& operator*() { return value_; }
  const T& operator*() const { return value_; }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }

 private:
  T value_{};
  Status status_;
};

}  // namespace vorn

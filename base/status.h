// Status: success, or an error with a kind and a message.
//
// Errors are values on every path that a user or a damaged file can reach.
// Callers decide by kind (IsCorruption(), IsBusy(), ...) or by identity; the
// message is the text shown to the user and stays exactly as the store or
// explorer wrote it, and no caller reads it to decide anything. A condition
// that callers decide on has an ErrorId: the named errors (ErrTimeout and
// friends, made once) and errors whose text varies (a file that shrank to N
// bytes) carry it, and Is() compares it, never the text. An error about one
// page of the file carries that page's id as a field (page()).
#pragma once

#include <cassert>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace vorn {

// The identity of one condition: one object per condition, compared by
// address. The name is for debugging only.
struct ErrorId {
  const char* name;
};

class [[nodiscard]] Status {
 public:
  enum class Kind : uint8_t {
    kOk = 0,
    kNotFound,         // a key, bucket or file that is not there
    kCorruption,       // the file's contents break the format
    kIOError,          // the operating system refused or failed
    kBusy,             // another process holds what we need (the lock)
    kInvalidArgument,  // the caller asked for something that cannot be
    kNotSupported,     // an operation this read-only store does not do
  };

  Status() = default;  // ok

  static Status OK() { return Status(); }
  static Status NotFound(std::string message) {
    return Status(Kind::kNotFound, std::move(message));
  }
  static Status Corruption(std::string message) {
    return Status(Kind::kCorruption, std::move(message));
  }
  static Status IOError(std::string message) { return Status(Kind::kIOError, std::move(message)); }
  static Status Busy(std::string message) { return Status(Kind::kBusy, std::move(message)); }
  static Status InvalidArgument(std::string message) {
    return Status(Kind::kInvalidArgument, std::move(message));
  }
  static Status NotSupported(std::string message) {
    return Status(Kind::kNotSupported, std::move(message));
  }

  // The same kind and text, carrying the condition's identity.
  static Status Named(const ErrorId& id, const Status& error) {
    return Status(error.kind(), error.message(), &id, error.page_opt());
  }
  // The same error, about the page with this id.
  Status OnPage(uint64_t page) const {
    return Status(kind(), message(), rep_ ? rep_->id : nullptr, page);
  }

  // The same error (kind, identity and page kept), its text after a prefix
  // that says what it is about.
  Status Prefixed(const std::string& prefix) const {
    if (!rep_) return *this;
    return Status(rep_->kind, prefix + rep_->message, rep_->id, page_opt());
  }

  bool ok() const { return rep_ == nullptr; }
  Kind kind() const { return rep_ ? rep_->kind : Kind::kOk; }
  bool IsNotFound() const { return kind() == Kind::kNotFound; }
  bool IsCorruption() const { return kind() == Kind::kCorruption; }
  bool IsIOError() const { return kind() == Kind::kIOError; }
  bool IsBusy() const { return kind() == Kind::kBusy; }
  bool IsInvalidArgument() const { return kind() == Kind::kInvalidArgument; }
  bool IsNotSupported() const { return kind() == Kind::kNotSupported; }

  // The message text; empty for ok.
  const std::string& message() const {
    static const std::string kEmpty;
    return rep_ ? rep_->message : kEmpty;
  }

  // The same condition: the same error value (both ok counts as the same),
  // or two errors carrying one identity.
  bool Is(const Status& other) const {
    if (rep_ == other.rep_) return true;
    if (!rep_ || !other.rep_) return false;
    return rep_->id != nullptr && rep_->id == other.rep_->id;
  }
  bool Is(const ErrorId& id) const { return rep_ && rep_->id == &id; }

  // The page of the file the error is about, when it names one.
  bool HasPage() const { return rep_ && rep_->hasPage; }
  uint64_t page() const { return rep_ ? rep_->page : 0; }

 private:
  struct Rep {
    Kind kind;
    std::string message;
    const ErrorId* id = nullptr;
    bool hasPage = false;
    uint64_t page = 0;
  };
  Status(Kind kind, std::string message)
      : rep_(std::make_shared<const Rep>(Rep{kind, std::move(message)})) {}
  Status(Kind kind, std::string message, const ErrorId* id, std::optional<uint64_t> page)
      : rep_(std::make_shared<const Rep>(
            Rep{kind, std::move(message), id, page.has_value(), page.value_or(0)})) {}
  std::optional<uint64_t> page_opt() const {
    return HasPage() ? std::optional<uint64_t>(page()) : std::nullopt;
  }
  // Shared, so that copying an error (the store keeps its first damage on the
  // transaction and hands it to each caller) never allocates.
  std::shared_ptr<const Rep> rep_;
};

// Result: a value or an error, never both. Made from a value, it is ok; made
// from a Status, that status must be an error. value() may only be asked of an
// ok result.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<1>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Status status) : v_(std::in_place_index<0>, std::move(status)) {  // NOLINT
    assert(!std::get<0>(v_).ok() && "a Result made from a status holds an error");
  }

  bool ok() const { return v_.index() == 1; }
  // OK when a value is held.
  Status status() const { return ok() ? Status::OK() : std::get<0>(v_); }

  T& value() { return std::get<1>(v_); }
  const T& value() const { return std::get<1>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<Status, T> v_;
};

}  // namespace vorn

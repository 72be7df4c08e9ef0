// Thin, owning wrappers around what the host lends the module: callback
// suites held for the span of one command, and memory handles.  Both release
// what they hold on every way out of a scope, so an early return or an
// exception can never leave a suite acquired or a handle behind.
#pragma once

#include <utility>

#include "kx_records.h"
#include "kx_suites.h"

namespace autocolor {

// The block a handle points at, seen as T; null for a null handle or block.
template <typename T>
T* BlockAs(KxHandle handle) {
  return handle && *handle ? static_cast<T*>(*handle) : nullptr;
}

// A suite acquired through the host's broker, released when this goes.
template <typename Suite>
class SuiteLease {
 public:
  SuiteLease(const InData* in, const char* name, int32_t version)
      : broker_(in ? in->broker : nullptr), name_(name), version_(version) {
    if (!broker_ || !broker_->acquireSuite || !broker_->releaseSuite) {
      broker_ = nullptr;
      status_ = kKxErrNoSuiteBroker;
      return;
    }
    const void* suite = nullptr;
    status_ = broker_->acquireSuite(name, version, &suite);
    if (status_ == kKxErrNone) suite_ = static_cast<const Suite*>(suite);
  }
  // Whatever the broker granted is given back, even an empty answer.
  ~SuiteLease() {
    if (broker_ && status_ == kKxErrNone) broker_->releaseSuite(name_, version_);
  }
  SuiteLease(const SuiteLease&) = delete;
  SuiteLease& operator=(const SuiteLease&) = delete;

  // The broker's answer: 0 when it answered, even without a suite (check
  // with operator bool), else why it did not.
  KxErr status() const { return status_; }
  explicit operator bool() const { return suite_ != nullptr; }
  const Suite* operator->() const { return suite_; }
  const Suite* get() const { return suite_; }

 private:
  const KxSuiteBroker* broker_;   // where the suite came from
  const char* name_;              // suite name, for the release
  int32_t version_;               // suite version, for the release
  const Suite* suite_ = nullptr;  // the host's function table while held
  KxErr status_ = kKxErrNone;     // result of the acquisition
};

// A host handle owned by the module until released to the host's records.
class HandleOwner {
 public:
  HandleOwner() = default;
  // Asks the host for a handle of `bytes` bytes; check with operator bool.
  HandleOwner(const InData* in, uint64_t bytes);
  ~HandleOwner() { Reset(); }
  HandleOwner(HandleOwner&& other) noexcept
      : utils_(other.utils_), handle_(std::exchange(other.handle_, nullptr)) {}
  HandleOwner& operator=(HandleOwner&& other) noexcept;
  HandleOwner(const HandleOwner&) = delete;
  HandleOwner& operator=(const HandleOwner&) = delete;

  explicit operator bool() const { return handle_ && *handle_; }
  KxHandle get() const { return handle_; }
  // Gives the handle up; the caller (usually the host's records) owns it.
  KxHandle Release() { return std::exchange(handle_, nullptr); }
  void Reset();

 private:
  const KxUtilCallbacks* utils_ = nullptr;  // host callbacks that dispose of it
  KxHandle handle_ = nullptr;               // the owned handle, or null
};

// Disposes of a handle the module no longer needs (null is ignored).
void DisposeHandle(const InData* in, KxHandle handle);

}  // namespace autocolor

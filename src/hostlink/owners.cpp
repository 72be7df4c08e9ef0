#include "hostlink/owners.h"

namespace autocolor {

HandleOwner::HandleOwner(const InData* in, uint64_t bytes) : utils_(in ? in->utils : nullptr) {
  if (utils_ && utils_->newHandle) handle_ = utils_->newHandle(bytes);
}

HandleOwner& HandleOwner::operator=(HandleOwner&& other) noexcept {
  if (this != &other) {
    Reset();
    utils_ = other.utils_;
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

void HandleOwner::Reset() {
  KxHandle handle = std::exchange(handle_, nullptr);
  if (handle && utils_ && utils_->disposeHandle) utils_->disposeHandle(handle);
}

void DisposeHandle(const InData* in, KxHandle handle) {
  if (handle && in && in->utils && in->utils->disposeHandle) in->utils->disposeHandle(handle);
}

}  // namespace autocolor

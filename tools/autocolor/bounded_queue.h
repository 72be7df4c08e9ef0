// A blocking queue of bounded length between two threads of the pipeline.
//
// The decoder runs ahead of the renderer and the renderer ahead of the
// encoder only as far as the queue's capacity, so memory stays a few frames
// whatever the clip's length.  Closing wakes both sides: a producer's Push
// then fails and a consumer drains what is left, then sees the end.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace autocolor::cli {

template <typename T>
class BoundedQueue {
 public:
  explicit BoundedQueue(size_t capacity) : capacity_(capacity) {}

  // Waits for room; false (and `item` dropped) once the queue is closed.
  bool Push(T item) {
    std::unique_lock<std::mutex> lock(mutex_);
    notFull_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
    if (closed_) return false;
    items_.push_back(std::move(item));
    notEmpty_.notify_one();
    return true;
  }

  // Waits for an item; nullopt once the queue is closed and empty.
  std::optional<T> Pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    notEmpty_.wait(lock, [&] { return closed_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    notFull_.notify_one();
    return item;
  }

  // No more pushes; waiting threads wake.
  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    notFull_.notify_all();
    notEmpty_.notify_all();
  }

 private:
  const size_t capacity_;             // most items held at once
  std::mutex mutex_;                  // guards everything below
  std::condition_variable notFull_;   // signalled when an item leaves
  std::condition_variable notEmpty_;  // signalled when an item arrives or on close
  std::deque<T> items_;               // items in order
  bool closed_ = false;               // Close was called
};

}  // namespace autocolor::cli

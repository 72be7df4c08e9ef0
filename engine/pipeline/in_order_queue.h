// Rendered frames handed over in any order and taken in frame order, as the
// encoder needs them.
//
// Sessions render units side by side, so a frame may be ready long before
// the ones the encoder takes first.  The queue holds at most `capacity` of
// them: a session with a later frame waits for room, but the frame the
// encoder wants next is always let in, so that the run moves on however the
// sessions are placed.  Closing wakes everyone: a Put then fails, and Take
// gives what is left in order up to the first frame missing, then the end.
// Take also ends when a stop flag is raised (Ctrl-C, which no one signals).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace autocolor::engine {

template <typename T>
class InOrderQueue {
 public:
  InOrderQueue(int32_t first, size_t capacity) : next_(first), capacity_(capacity) {}

  // Adds frame `index`; waits for room unless it is the next one taken.
  // False (and `item` dropped) once the queue is closed.
  bool Put(int32_t index, T item) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return closed_ || index == next_ || items_.size() < capacity_; });
    if (closed_) return false;
    items_.emplace(index, std::move(item));
    changed_.notify_all();
    return true;
  }

  // The next frame in order, waiting for it (`waited` says whether it had
  // to); nullopt once the queue is closed without it, or once `stop` is
  // raised.
  std::optional<T> Take(const std::atomic<bool>& stop, bool* waited = nullptr) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (waited) *waited = items_.count(next_) == 0;
    while (!closed_ && items_.count(next_) == 0 && !stop.load())
      changed_.wait_for(lock, std::chrono::milliseconds(50));
    if (items_.count(next_) == 0) return std::nullopt;
    auto it = items_.find(next_);
    T item = std::move(it->second);
    items_.erase(it);
    ++next_;
    changed_.notify_all();
    return item;
  }

  // How many items the queue holds at most from now on (but for the next).
  void SetCapacity(size_t capacity) {
    std::lock_guard<std::mutex> lock(mutex_);
    capacity_ = capacity;
    changed_.notify_all();
  }

  // Items held now.
  size_t size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_.size();
  }

  // No more puts or takes; waiting threads wake.
  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

 private:
  mutable std::mutex mutex_;         // guards everything below
  std::condition_variable changed_;  // an item came or went, or the queue closed
  std::map<int32_t, T> items_;       // frames waiting, by index
  int32_t next_;                     // index Take returns next
  size_t capacity_;                  // most items held, but for the next one
  bool closed_ = false;              // Close was called
};

}  // namespace autocolor::engine

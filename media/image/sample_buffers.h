// The buffers of file samples an image reader or writer goes through on
// the way between a file and a host frame, used again from one frame to
// the next.  A frame's samples are megabytes, and memory fresh from the
// system costs a page fault and a cleared page for every 4 KB of it,
// each frame again.  A buffer goes back when its frame is done; the pool
// holds no more of them than were in use at once, which is what the run's
// memory plan counts for the frames being read or written
// (render_plan.h), and they go with the reader or writer.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace autocolor::media {

class SampleBuffers {
  // Bytes and how many.
  struct Buffer {
    std::unique_ptr<unsigned char[]> bytes;
    size_t size = 0;
  };

 public:
  // A buffer of `count` samples of type T lent for one frame, back in the
  // pool when it goes.  Its samples are whatever the last frame left.
  template <typename T>
  class Lease {
   public:
    Lease(SampleBuffers& pool, size_t count) : pool_(pool), buffer_(pool.Take(count * sizeof(T))) {}
    ~Lease() { pool_.Give(std::move(buffer_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    T* data() { return reinterpret_cast<T*>(buffer_.bytes.get()); }

   private:
    SampleBuffers& pool_;  // where it goes back
    Buffer buffer_;        // at least the samples asked for
  };

  SampleBuffers() = default;
  // A copy (another reader of the same clip) starts with buffers of its own.
  SampleBuffers(const SampleBuffers&) {}
  SampleBuffers& operator=(const SampleBuffers&) = delete;

 private:
  // A free buffer of at least `size` bytes, else a new one in place of a
  // free one too small (so that no more are held than are lent at once).
  Buffer Take(size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = free_.begin(); it != free_.end(); ++it)
      if (it->size >= size) {
        Buffer found = std::move(*it);
        free_.erase(it);
        return found;
      }
    if (free_.empty())
      free_.reserve(++made_);
    else
      free_.pop_back();
    return {std::unique_ptr<unsigned char[]>(new unsigned char[size]), size};
  }

  // Never allocates (free_ has room for every buffer made), so a lease's
  // end cannot throw.
  void Give(Buffer buffer) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(std::move(buffer));
  }

  std::mutex mutex_;          // guards free_ and made_
  std::vector<Buffer> free_;  // buffers given back
  size_t made_ = 0;           // buffers made: as many as were lent at once
};

}  // namespace autocolor::media

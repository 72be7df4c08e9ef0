// Frames of a clip by index, for renders on many threads that ask for them
// in any order.
//
// One thread knows how to get a frame (in MLT, only the thread that pulls
// frames from the producers may seek them) and offers it: it hands over a
// loader, which is cheap to make and does the expensive part (decoding,
// converting) when first run.  Any thread may then ask for the frame; the
// first to ask runs the loader, the others wait for it, and all get the
// same frame, which is kept for whoever asks next.  A frame is therefore
// loaded once however many renders use it, and whichever render loads it,
// it is the same.
//
// Frames are kept only while some render may still ask for them: a render
// holds the range of indices it may reach (Hold) from before it offers
// frames until it is done, and an entry that no held range covers any more
// is dropped, with its loader unrun or its frame.  So what is kept is
// bounded by the ranges of the renders in flight, whatever the clip's
// length.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace autocolor::engine {

template <typename Frame>
class RandomAccessFrames {
 public:
  using FramePtr = std::shared_ptr<const Frame>;
  // Gets the frame; null when it cannot.  Runs at most once.
  using Loader = std::function<FramePtr()>;

  // Keeps the entries of a range of indices while it lives.
  class Hold {
   public:
    ~Hold() {
      if (auto shelf = shelf_.lock()) shelf->Release(id_);
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    friend class RandomAccessFrames;
    Hold(std::weak_ptr<typename RandomAccessFrames::Shelf> shelf, uint64_t id)
        : shelf_(std::move(shelf)), id_(id) {}
    std::weak_ptr<typename RandomAccessFrames::Shelf> shelf_;  // whose entries it keeps
    uint64_t id_;                                              // which range
  };

  RandomAccessFrames() : shelf_(std::make_shared<Shelf>()) {}

  // Keeps the entries from `first` to `last` (inclusive) until the hold is
  // destroyed.
  std::unique_ptr<Hold> Keep(int32_t first, int32_t last) {
    return std::unique_ptr<Hold>(new Hold(shelf_, shelf_->Add(first, last)));
  }
  // Whether `index` has been offered and is still kept.
  bool Has(int32_t index) const { return shelf_->Has(index); }
  // Offers the frame at `index`, which a hold must cover; an index already
  // offered keeps its first loader.
  void Offer(int32_t index, Loader loader) { shelf_->Offer(index, std::move(loader)); }
  // The frame at `index`, loaded on this thread if no one has loaded it
  // yet; null when it was never offered, is no longer kept, or its loader
  // failed.
  FramePtr Get(int32_t index) { return shelf_->Get(index); }

  // Entries kept, and how many of them hold a loaded frame.
  size_t EntryCount() const { return shelf_->Count(false); }
  size_t LoadedCount() const { return shelf_->Count(true); }

 private:
  // One index.
  struct Entry {
    Loader loader;         // until it runs
    FramePtr frame;        // once loaded
    bool loading = false;  // a thread runs the loader now
    bool done = false;     // the loader has run (frame null: it failed)
  };

  // What the holds point to: it outlives the store while a hold does.
  class Shelf {
   public:
    uint64_t Add(int32_t first, int32_t last) {
      std::lock_guard<std::mutex> lock(mutex_);
      ranges_.emplace(++lastId_, std::make_pair(first, last));
      return lastId_;
    }

    void Release(uint64_t id) {
      std::vector<Entry> dropped;  // destroyed once the lock is given back
      {
        std::lock_guard<std::mutex> lock(mutex_);
        auto range = ranges_.find(id);
        if (range == ranges_.end()) return;
        const auto [first, last] = range->second;
        ranges_.erase(range);
        for (auto it = entries_.lower_bound(first); it != entries_.end() && it->first <= last;) {
          if (Covered(it->first) || it->second.loading) {
            ++it;
            continue;
          }
          dropped.push_back(std::move(it->second));
          it = entries_.erase(it);
        }
      }
    }

    bool Has(int32_t index) const {
      std::lock_guard<std::mutex> lock(mutex_);
      return entries_.count(index) != 0;
    }

    void Offer(int32_t index, Loader loader) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!Covered(index) || entries_.count(index)) return;
      entries_[index].loader = std::move(loader);
    }

    FramePtr Get(int32_t index) {
      Loader loader;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
          auto it = entries_.find(index);
          if (it == entries_.end()) return nullptr;
          if (it->second.loading) {
            changed_.wait(lock);
            continue;
          }
          if (it->second.done) return it->second.frame;
          it->second.loading = true;
          loader = std::move(it->second.loader);
          break;
        }
      }
      // Loading runs unlocked: other indices load meanwhile on other threads.
      FramePtr frame;
      try {
        frame = loader();
      } catch (...) {
        frame = nullptr;
      }
      loader = nullptr;
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = entries_.find(index);
      it->second.frame = frame;
      it->second.loading = false;
      it->second.done = true;
      // Released while it loaded: the waiters have what they asked for.
      if (!Covered(index)) entries_.erase(it);
      changed_.notify_all();
      return frame;
    }

    size_t Count(bool loadedOnly) const {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!loadedOnly) return entries_.size();
      size_t n = 0;
      for (const auto& e : entries_) n += e.second.frame ? 1 : 0;
      return n;
    }

   private:
    bool Covered(int32_t index) const {
      for (const auto& r : ranges_)
        if (r.second.first <= index && index <= r.second.second) return true;
      return false;
    }

    mutable std::mutex mutex_;                                // guards everything below
    std::condition_variable changed_;                         // a load finished
    std::map<int32_t, Entry> entries_;                        // by index
    std::map<uint64_t, std::pair<int32_t, int32_t>> ranges_;  // held ranges by hold
    uint64_t lastId_ = 0;                                     // the newest hold's
  };

  std::shared_ptr<Shelf> shelf_;  // the entries and the holds
};

}  // namespace autocolor::engine

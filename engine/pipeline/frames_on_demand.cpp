#include "engine/pipeline/frames_on_demand.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <string>

#include "engine/errors.h"

namespace autocolor::engine {
namespace {

// What moving a cursor back to a seek point costs beyond the frames it then
// decodes, in frames: a demuxer's seek and a decoder started afresh.
constexpr int64_t kRestartFrames = 4;

// Frames in use elsewhere that are remembered, converted, before the
// forgotten ones are swept away.
constexpr size_t kConvertedRemembered = 64;

}  // namespace

// A frame as decoded, converted by one thread at a time (a reader's frame
// may keep what its conversion found).
struct FramesOnDemand::Decoded {
  explicit Decoded(std::unique_ptr<PendingFrame> f) : frame(std::move(f)) {}
  std::mutex converting;
  std::unique_ptr<PendingFrame> frame;
};

FramesOnDemand::FramesOnDemand(FrameDecoder& decoder, int cursors, size_t keptFrames,
                               int32_t clipFrames)
    : decoder_(decoder), shape_(decoder.shape()), room_(keptFrames), clipFrames_(clipFrames) {
  for (int i = 0; i < std::max(1, cursors); ++i) {
    Cursor cursor;
    cursor.decoder = decoder.Reopen();
    if (!cursor.decoder) throw RunError(decoder.name() + ": internal: cannot be read again");
    cursors_.push_back(std::move(cursor));
  }
}

hostkit::SharedFramePtr FramesOnDemand::Get(int32_t index) {
  if (index < 0 || index >= clipFrames_)
    throw RunError(decoder_.name() + ": internal: no frame " + std::to_string(index));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = converted_.find(index);
    if (found != converted_.end())
      if (hostkit::SharedFramePtr frame = found->second.lock()) return frame;
  }
  const std::shared_ptr<Decoded> decoded = DecodedFrame(index);
  hostkit::SharedFramePtr frame;
  {
    std::lock_guard<std::mutex> lock(decoded->converting);
    frame = ConvertShared(*decoded->frame, shape_, nullptr);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (converted_.size() >= kConvertedRemembered)
    for (auto it = converted_.begin(); it != converted_.end();)
      it = it->second.expired() ? converted_.erase(it) : std::next(it);
  converted_[index] = frame;
  return frame;
}

size_t FramesOnDemand::peakFrames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return peak_;
}

std::shared_ptr<FramesOnDemand::Decoded> FramesOnDemand::DecodedFrame(int32_t index) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (std::shared_ptr<Decoded> kept = FindLocked(index)) return kept;
  int32_t from = 0;
  Cursor& cursor = ChooseLocked(lock, index, &from);
  cursor.busy = true;
  cursor.used = ++clock_;
  lock.unlock();
  // The cursor is this thread's until it is idle again.
  std::shared_ptr<Decoded> target;
  std::exception_ptr failure;
  try {
    if (from != cursor.next) {
      cursor.next = -1;  // wherever a failed move leaves it
      cursor.decoder->MoveTo(from);
      cursor.next = from;
    }
    while (cursor.next <= index) {
      std::unique_ptr<PendingFrame> frame;
      if (!cursor.decoder->Next(cursor.next, &frame))
        throw RunError(decoder_.name() + ": the video has no frame " + std::to_string(index));
      auto decoded = std::make_shared<Decoded>(std::move(frame));
      if (cursor.next == index) {
        target = std::move(decoded);
      } else {
        std::lock_guard<std::mutex> passed(mutex_);
        KeepLocked(cursor.next, std::move(decoded));
      }
      ++cursor.next;
    }
  } catch (...) {
    failure = std::current_exception();
    cursor.next = -1;
  }
  lock.lock();
  cursor.busy = false;
  idle_.notify_all();
  if (failure) std::rethrow_exception(failure);
  KeepLocked(index, target);
  return target;
}

FramesOnDemand::Cursor& FramesOnDemand::ChooseLocked(std::unique_lock<std::mutex>& lock,
                                                     int32_t index, int32_t* from) {
  const int32_t start = decoder_.StartBefore(index);
  const int64_t restart = int64_t(index) - start + kRestartFrames;
  for (;;) {
    Cursor* best = nullptr;
    int64_t bestCost = INT64_MAX;
    for (Cursor& c : cursors_) {
      if (c.busy) continue;
      const bool ahead = c.next >= 0 && c.next <= index;
      const int64_t cost = ahead ? std::min<int64_t>(index - c.next, restart) : restart;
      // Among cursors alike, the one least recently used: the others
      // follow frames that will be asked for again.
      if (cost < bestCost || (cost == bestCost && c.used < best->used)) {
        best = &c;
        bestCost = cost;
      }
    }
    if (best) {
      const bool forward = best->next >= 0 && best->next <= index && index - best->next <= restart;
      *from = forward ? best->next : start;
      return *best;
    }
    idle_.wait(lock);
  }
}

void FramesOnDemand::KeepLocked(int32_t index, std::shared_ptr<Decoded> frame) {
  if (room_ == 0) return;
  auto found = kept_.find(index);
  if (found != kept_.end()) {
    ages_.erase(found->second.age);
    kept_.erase(found);
  }
  ages_.push_back(index);
  kept_[index] = Kept{std::move(frame), std::prev(ages_.end())};
  while (kept_.size() > room_) {
    kept_.erase(ages_.front());
    ages_.pop_front();
  }
  peak_ = std::max(peak_, kept_.size());
}

std::shared_ptr<FramesOnDemand::Decoded> FramesOnDemand::FindLocked(int32_t index) {
  auto found = kept_.find(index);
  if (found == kept_.end()) return nullptr;
  ages_.splice(ages_.end(), ages_, found->second.age);
  return found->second.frame;
}

}  // namespace autocolor::engine

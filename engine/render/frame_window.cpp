/*
 * Slides a run of decoded frames between one decoder and several rendering sessions, under one
 * mutex and one condition variable. The decoder appends at the back through AwaitRoom and Publish,
 * while each session goes through Claim, then Get and Advance, then Release. Claim, Advance and
 * Release change the oldest frame still needed, which decides both what leaves the front and how
 * far the decoder may run. With a source the deque stays empty, and Get fetches frames itself and
 * pins two per session. Methods ending in Locked expect mutex_ to be held.
 */
#include "engine/render/frame_window.h"

#include <algorithm>
#include <limits>

namespace autocolor::engine {

FrameWindow::FrameWindow(const RenderPlan& plan, int32_t first, int32_t last, int32_t clipFrames,
                         const std::atomic<bool>& stop, FrameSource* source)
    : plan_(plan),
      last_(last),
      clipFrames_(clipFrames),
      stop_(stop),
      source_(source),
      base_(std::max(0, first - std::max(plan.margin, plan.behind))),
      slots_(size_t(std::max(1, plan.sessions))),
      nextUnit_(first) {}

int32_t FrameWindow::LowestNeededLocked() const {
  int32_t low = std::numeric_limits<int32_t>::max();
  for (const Slot& s : slots_)
    if (s.active) low = std::min(low, s.need);
  // The unclaimed unit counts as a need too, or its lead-in would be dropped before a session
  // claims it. With margin 12, behind 2 and the next unit at 48, frame 36 stays even if each
  // active session is past it.
  if (nextUnit_ <= last_)
    low = std::min(low, std::max(0, nextUnit_ - std::max(plan_.margin, plan_.behind)));
  return low;
}

int64_t FrameWindow::WantedEndLocked() const {
  int64_t end = -1;
  bool anyone = false;
  for (const Slot& s : slots_) {
    if (!s.active) continue;
    anyone = true;
    end = std::max<int64_t>(end, int64_t(s.current) + plan_.ahead);
  }
  if (nextUnit_ <= last_) {
    anyone = true;
    end = std::max<int64_t>(end, int64_t(nextUnit_) + plan_.ahead);
  }
  // With no session active and no unit left there is no limit, so the decoder runs on to its end
  // without blocking. Returning here also keeps the lookahead from overflowing the maximum.
  if (!anyone) return std::numeric_limits<int64_t>::max();
  return std::max(end, demand_) + int64_t(plan_.lookaheadFrames);
}

void FrameWindow::DropUnneededLocked() {
  const int32_t low = LowestNeededLocked();
  while (base_ < low && !frames_.empty()) {
    frames_.pop_front();
    ++base_;
  }
}

bool FrameWindow::AwaitRoomLocked(std::unique_lock<std::mutex>& lock, int64_t index) {
  auto room = [&] {
    // Both limits must hold. With the lowest need at 30 and windowFrames 20, frame 49 may enter
    // but 50 waits, however far ahead it is wanted.
    return index <= WantedEndLocked() && index - LowestNeededLocked() < int64_t(plan_.windowFrames);
  };
  // Set before the wait, which releases the mutex and so lets DecoderWaits read it.
  decoderWaits_ = !room();
  changed_.wait(lock, [&] { return StoppedLocked() || room(); });
  decoderWaits_ = false;
  return !StoppedLocked();
}

bool FrameWindow::AwaitRoom(int32_t index) {
  std::unique_lock<std::mutex> lock(mutex_);
  return AwaitRoomLocked(lock, index);
}

bool FrameWindow::Publish(hostkit::SharedFramePtr frame) {
  std::unique_lock<std::mutex> lock(mutex_);
  const int64_t index = int64_t(base_) + int64_t(frames_.size());
  if (!AwaitRoomLocked(lock, index)) return false;
  if (index < LowestNeededLocked()) {
    // Nobody will ask for it (frames before the first needed, or past the
    // last once every unit is done): dropped on arrival.
    if (frames_.empty()) ++base_;
    return true;
  }
  frames_.push_back(std::move(frame));
  peak_ = std::max(peak_, frames_.size());
  changed_.notify_all();
  return true;
}

void FrameWindow::End() {
  std::lock_guard<std::mutex> lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

void FrameWindow::Fail(std::exception_ptr error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!failure_) failure_ = error;
  changed_.notify_all();
}

void FrameWindow::Cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  cancelled_ = true;
  changed_.notify_all();
}

std::optional<RenderUnit> FrameWindow::Claim(int slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  Slot& s = slots_.at(size_t(slot));
  s.active = false;
  for (Pin& pin : s.pins) pin = Pin{};
  std::optional<RenderUnit> unit;
  if (!StoppedLocked() && nextUnit_ <= last_) {
    unit = RenderUnit{nextUnit_,
                      int32_t(std::min<int64_t>(last_, int64_t(nextUnit_) + plan_.unitFrames - 1))};
    nextUnit_ = unit->last + 1;
    s.active = true;
    // The slot takes over the need that nextUnit_ stood for, under the same lock and before the
    // drop below, so the unit's lead-in is not lost in between.
    s.need = std::max(0, unit->first - std::max(plan_.margin, plan_.behind));
    s.current = unit->first;
  }
  DropUnneededLocked();
  changed_.notify_all();
  return unit;
}

void FrameWindow::Advance(int slot, int32_t frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  Slot& s = slots_.at(size_t(slot));
  s.current = frame;
  // The first render needs the whole margin, later ones only `behind`: with margin 12 and behind
  // 2, a unit from 40 needs 28, and advancing to 41 raises that to 39. The maximum keeps the need
  // from moving back or below 0.
  s.need = std::max(s.need, frame - plan_.behind);
  DropUnneededLocked();
  changed_.notify_all();
}

void FrameWindow::Release(int slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  Slot& s = slots_.at(size_t(slot));
  s.active = false;
  for (Pin& pin : s.pins) pin = Pin{};
  DropUnneededLocked();
  changed_.notify_all();
}

hostkit::SharedFramePtr FrameWindow::GetFromSource(int slot, int32_t index) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (StoppedLocked()) return nullptr;
    for (const Pin& pin : slots_.at(size_t(slot)).pins)
      if (pin.index == index) return pin.frame;
  }
  // Fetched without the mutex, so other sessions go on meanwhile. The slot is read again
  // afterwards, since its current frame may have moved.
  hostkit::SharedFramePtr frame = source_->Get(index);
  std::lock_guard<std::mutex> lock(mutex_);
  Slot& s = slots_.at(size_t(slot));
  const auto kept = [&](int32_t i) { return i == s.current || i == s.current - 1; };
  if (!kept(index)) return frame;
  for (Pin& pin : s.pins)
    if (!kept(pin.index)) pin = Pin{};
  // Two pins for two frames: one is free, or holds this frame already.
  Pin& free = s.pins[0].index < 0 || s.pins[0].index == index ? s.pins[0] : s.pins[1];
  free = Pin{index, frame};
  return frame;
}

hostkit::SharedFramePtr FrameWindow::Get(int slot, int32_t index) {
  if (source_) {
    if (index < 0 || index >= clipFrames_) return nullptr;
    return GetFromSource(slot, index);
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (index < 0 || index >= clipFrames_) return nullptr;
  // Raising demand_ lets the decoder go past current + ahead when a session asks for more.
  if (index > demand_) {
    demand_ = index;
    changed_.notify_all();
  }
  const int32_t low = LowestNeededLocked();
  // This session's own need holds the window back and cannot rise while it waits here, so the
  // frame could never be let in.
  if (slots_.at(size_t(slot)).need <= low && int64_t(index) - low >= int64_t(plan_.windowFrames))
    return nullptr;
  changed_.wait(lock, [&] {
    return StoppedLocked() || failure_ || ended_ ||
           int64_t(index) < int64_t(base_) + int64_t(frames_.size());
  });
  if (index < base_) return nullptr;
  // Looked up before failure_, so frames published ahead of a decoder failure are still served.
  if (int64_t(index) < int64_t(base_) + int64_t(frames_.size()))
    return frames_[size_t(index - base_)];
  if (failure_) std::rethrow_exception(failure_);
  return nullptr;
}

size_t FrameWindow::peakFrames() const {
  if (source_) return source_->peakFrames();
  std::lock_guard<std::mutex> lock(mutex_);
  return peak_;
}

bool FrameWindow::DecoderWaits() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return decoderWaits_;
}

}  // namespace autocolor::engine

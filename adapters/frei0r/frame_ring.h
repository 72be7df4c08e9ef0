// The input frames of the current run, kept for temporal smoothing.
//
// Smoothing asks the host for the input at earlier frames.  A streaming
// host such as ffmpeg has long forgotten them, so the filter keeps its own
// copies: the current frame and, before it, as many frames as the smoothing
// window reaches back.  Frames enter in order, each the one after the
// newest (or the newest again, which replaces it); the oldest leaves when
// the ring is full.  Buffers are reused in turn, so a run of frames of one
// size allocates nothing once the ring has filled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hostkit/frames.h"

namespace autocolor::frei0r {

class FrameRing {
 public:
  // A ring of one frame.
  FrameRing();

  // Keeps at most `frames` frames (at least one), the newest ones.
  void SetCapacity(size_t frames);
  size_t capacity() const { return slots_.size(); }
  // Forgets every frame (the buffers stay for reuse).
  void Clear();

  // The buffer for frame `index`, an RGBA image of the given size with
  // undefined contents, to be filled by the caller.  `index` is the newest
  // frame's (its buffer is returned to be overwritten) or the one after it;
  // any other index starts the ring afresh with that frame.
  hostkit::RgbaImage* Push(int32_t index, int32_t width, int32_t height);

  // Frame `index`, or null when the ring does not hold it.
  const hostkit::RgbaImage* Find(int32_t index) const;
  // Whether every frame from `first` to `last` is held (true when last <
  // first).
  bool Holds(int32_t first, int32_t last) const;
  // Frames held now.
  size_t size() const { return count_; }

 private:
  // Slot of the frame `offset` places after the oldest.
  size_t SlotOf(size_t offset) const { return (start_ + offset) % slots_.size(); }

  std::vector<hostkit::RgbaImage> slots_;  // one buffer per frame the ring can hold
  size_t start_ = 0;                       // slot of the oldest frame
  size_t count_ = 0;                       // frames held, oldest first from start_
  int32_t first_ = 0;                      // index of the oldest frame held
};

}  // namespace autocolor::frei0r

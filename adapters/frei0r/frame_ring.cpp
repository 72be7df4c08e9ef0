/*
 * Keeps consecutive frames in a circular buffer: frame first_ sits in slot start_, and the later
 * ones follow it, wrapping at the end. Push, Find and SetCapacity reach the slots through SlotOf,
 * so start_, count_ and first_ must change together.
 */
#include "frame_ring.h"

#include <utility>

namespace autocolor::frei0r {

FrameRing::FrameRing() : slots_(1) {}

void FrameRing::SetCapacity(size_t frames) {
  if (frames == 0) frames = 1;
  if (frames == slots_.size()) return;
  // Keep the newest frames, oldest first from slot 0.
  const size_t kept = count_ < frames ? count_ : frames;
  std::vector<hostkit::RgbaImage> slots(frames);
  // SlotOf still needs the old start_ and slots_ here, so both change afterwards. Shrinking 5
  // frames to 3 moves offsets 2, 3 and 4 into slots 0 to 2, and first_ rises by 2.
  for (size_t i = 0; i < kept; ++i) slots[i] = std::move(slots_[SlotOf(count_ - kept + i)]);
  first_ += int32_t(count_ - kept);
  slots_ = std::move(slots);
  start_ = 0;
  count_ = kept;
}

void FrameRing::Clear() {
  start_ = 0;
  count_ = 0;
}

hostkit::RgbaImage* FrameRing::Push(int32_t index, int32_t width, int32_t height) {
  const int32_t newest = first_ + int32_t(count_) - 1;
  size_t slot;
  if (count_ > 0 && index == newest) {
    slot = SlotOf(count_ - 1);
  } else {
    if (count_ == 0 || index != newest + 1) {
      Clear();
      first_ = index;
    } else if (count_ == slots_.size()) {
      // Full: the oldest frame leaves and its buffer takes the new one.
      start_ = SlotOf(1);
      --count_;
      ++first_;
    }
    // After the oldest frame leaves, this is its slot: with 3 slots and start_ moved from 0 to 1,
    // (1 + 2) % 3 gives 0.
    slot = SlotOf(count_);
    ++count_;
  }
  hostkit::RgbaImage& image = slots_[slot];
  if (image.width != width || image.height != height || image.bits != 8)
    image = hostkit::RgbaImage::Make(width, height, 8);
  return &image;
}

const hostkit::RgbaImage* FrameRing::Find(int32_t index) const {
  if (count_ == 0 || index < first_ || index - first_ >= int32_t(count_)) return nullptr;
  return &slots_[SlotOf(size_t(index - first_))];
}

bool FrameRing::Holds(int32_t first, int32_t last) const {
  if (last < first) return true;
  return count_ > 0 && first >= first_ && last - first_ < int32_t(count_);
}

}  // namespace autocolor::frei0r

// A frame between the stages of a run: decoded and waiting for its
// conversion into host samples (PendingFrame), and rendered and made ready
// for its output (PreparedFrame).  A host's readers and writers (media/)
// give and take frames in these forms, so that the conversions run where
// the pipeline places them: several at once, on any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostkit/frames.h"

namespace autocolor::engine {

// The size and depth of every frame of a clip in host samples.
struct FrameShape {
  int32_t width = 0;      // pixels per row
  int32_t height = 0;     // rows
  int bits = 8;           // 8 or 16
  size_t spareBytes = 0;  // after the last row, for a converter that touches past it
};

// A frame decoded but not yet converted to host samples.  The conversion
// may run on any thread, beside the conversions of other frames, once.
class PendingFrame {
 public:
  virtual ~PendingFrame() = default;
  // Converts the frame into `out`, which has the clip's size and processing
  // depth, writing every sample: its memory may hold an earlier frame's.
  // Throws RunError.
  virtual void ConvertInto(const hostkit::HostPixels& out) = 0;
};

// A rendered frame made ready for its output (its samples converted, or a
// whole image file made), waiting to be stored in order.
class PreparedFrame {
 public:
  virtual ~PreparedFrame() = default;
};

}  // namespace autocolor::engine

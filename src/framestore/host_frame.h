// The samples of a host frame: their type and where its rows lie.
//
// A host frame (World) tells its depth by one flag bit, 16-bit samples when
// it is set, and its rows lie a signed number of bytes apart (negative for a
// bottom-up frame).  Whatever walks host frames itself (the frame store, the
// blend with the original, the histograms of frames fetched for smoothing)
// learns the sample type here and reaches its rows through HostRow, so that
// its loop is one template over the sample type.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framestore/samples.h"
#include "kx_records.h"

namespace autocolor {

// The depth of the frame's samples: 16 when its 16-bit flag is set, else 8.
inline int32_t SampleBitsOf(const World& frame) {
  return (frame.flags & kKxWorldFlagDeep) ? SampleRange<uint16_t>::kBits
                                          : SampleRange<uint8_t>::kBits;
}

// Whether the frame's samples are of type T.
template <typename T>
bool HoldsSamplesOf(const World& frame) {
  return SampleBitsOf(frame) == SampleRange<T>::kBits;
}

// Calls pass(T{}) with T the type of the frame's samples, uint8_t or
// uint16_t.
template <typename Pass>
void VisitFrameSamples(const World& frame, Pass&& pass) {
  if (HoldsSamplesOf<uint16_t>(frame))
    pass(uint16_t{});
  else
    pass(uint8_t{});
}

// Samples from one row of the frame to the next: its row bytes in whole
// samples of type T, rounded down (for 16-bit rows, the row bytes rounded
// down to an even number).
template <typename T>
ptrdiff_t HostRowStep(const World& frame) {
  return SamplesInBytes<T>(frame.rowBytes);
}

// Row y of the frame as samples of type T.  Every row is found from the
// first, so that no pointer ever steps past the frame.
template <typename T>
T* HostRow(const World& frame, int32_t y) {
  return static_cast<T*>(frame.data) + y * HostRowStep<T>(frame);
}

}  // namespace autocolor

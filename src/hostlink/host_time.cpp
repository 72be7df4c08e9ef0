// Host times and frame indices; see host_time.h.
#include "hostlink/host_time.h"

#include <algorithm>
#include <limits>

namespace autocolor {

int32_t FrameStep(const InData& in) {
  return in.timeStep != 0 ? in.timeStep : 1;
}

int32_t FrameIndexAt(const InData& in, int32_t time) {
  const int32_t step = FrameStep(in);
  if (step == -1 && time == std::numeric_limits<int32_t>::min()) return time;  // no overflow
  return time / step;
}

int32_t TimeOfFrame(const InData& in, int64_t frame) {
  const int64_t time = frame * int64_t{FrameStep(in)};
  return static_cast<int32_t>(std::clamp<int64_t>(time, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace autocolor

// Which frames a time on the command line names.  A user gives times as
// ffmpeg takes them (-ss, -to), counted from the start of the file; a frame
// is named by its time stamp, compared exactly: the stamps are ticks of the
// stream's time base, the times microseconds.
#include <algorithm>

#include "media/media.h"

namespace autocolor::media {
namespace {

// Whether frame `index` starts before `us` microseconds of the file.
bool StartsBefore(const ClipInfo& clip, int32_t index, int64_t us) {
  const FrameTimes& t = clip.times;
  using Wide = __int128;
  if (t.starts.size() == size_t(clip.frameCount) && t.base.num > 0) {
    // starts * num / den seconds, against (us + the file's start) / 10^6.
    return Wide(t.starts[size_t(index)]) * t.base.num * 1000000 <
           (Wide(us) + clip.fileStartMicroseconds) * t.base.den;
  }
  // index * den / num seconds from 0.
  return Wide(index) * clip.rate.den * 1000000 < Wide(us) * clip.rate.num;
}

// The first frame that starts at or after `us`; frameCount when none does.
int32_t FirstAtOrAfter(const ClipInfo& clip, int64_t us) {
  int32_t lo = 0, hi = clip.frameCount;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (StartsBefore(clip, mid, us))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

}  // namespace

FrameRange FramesBetween(const ClipInfo& clip, std::optional<int64_t> fromUs,
                         std::optional<int64_t> toUs) {
  const int32_t first = fromUs ? FirstAtOrAfter(clip, *fromUs) : 0;
  const int32_t end = toUs ? FirstAtOrAfter(clip, *toUs) : clip.frameCount;
  return {first, end - 1};
}

}  // namespace autocolor::media

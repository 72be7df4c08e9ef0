#include "media/video/video_index.h"

#include <algorithm>
#include <climits>

namespace autocolor::media {

std::vector<int32_t> SeekFrames(const std::vector<PacketStamp>& packets,
                                const std::vector<int64_t>& starts) {
  const size_t n = std::min<size_t>(packets.size(), INT32_MAX);
  std::vector<int32_t> frames = {0};
  // The earliest time shown from packet k on, walking back from the end.
  std::vector<int64_t> earliestAfter(n + 1, INT64_MAX);
  for (size_t k = n; k-- > 0;) {
    if (packets[k].pts == INT64_MIN) return frames;
    earliestAfter[k] = std::min(earliestAfter[k + 1], packets[k].pts);
  }
  int64_t latestBefore = INT64_MIN;
  for (size_t k = 0; k < n; ++k) {
    const int64_t pts = packets[k].pts;
    const bool presented = k < starts.size() && starts[k] == pts;
    if (k > 0 && packets[k].key && presented && latestBefore < pts && pts < earliestAfter[k + 1])
      frames.push_back(int32_t(k));
    latestBefore = std::max(latestBefore, pts);
  }
  return frames;
}

int32_t SeekFrameBefore(const std::vector<int32_t>& frames, int32_t frame) {
  auto after = std::upper_bound(frames.begin(), frames.end(), frame);
  return after == frames.begin() ? -1 : *std::prev(after);
}

}  // namespace autocolor::media

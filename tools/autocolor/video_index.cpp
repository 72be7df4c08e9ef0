#include "video_index.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

#include "cli_errors.h"

namespace autocolor::cli {
namespace {

// A video packet as the demuxer gives it, in file order.
struct PacketStamp {
  int64_t pts;  // presentation time
  bool key;     // flagged as a keyframe
};

std::vector<PacketStamp> ReadStamps(const std::string& path, int stream) {
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
    throw RunError(path + ": cannot be opened to find its keyframes");
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> input(
      raw, [](AVFormatContext* c) { avformat_close_input(&c); });
  if (stream < 0 && avformat_find_stream_info(input.get(), nullptr) >= 0)
    stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (stream < 0 || unsigned(stream) >= input->nb_streams)
    throw RunError(path + ": has no video stream " + std::to_string(stream));
  // Only the video's packets are read; the demuxer skips the others.
  for (unsigned i = 0; i < input->nb_streams; ++i)
    if (int(i) != stream) input->streams[i]->discard = AVDISCARD_ALL;
  AVPacket* packet = av_packet_alloc();
  if (!packet) throw std::bad_alloc();
  std::vector<PacketStamp> stamps;
  int r;
  while ((r = av_read_frame(input.get(), packet)) >= 0) {
    if (packet->stream_index == stream)
      stamps.push_back({packet->pts, (packet->flags & AV_PKT_FLAG_KEY) != 0});
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  if (r != AVERROR_EOF) throw RunError(path + ": corrupt or truncated video");
  return stamps;
}

}  // namespace

std::vector<SeekPoint> ScanSeekPoints(const std::string& path, int stream) {
  const std::vector<PacketStamp> stamps = ReadStamps(path, stream);
  const size_t n = std::min<size_t>(stamps.size(), INT32_MAX);
  // The earliest time shown from packet k on, walking back from the end.
  std::vector<int64_t> earliestAfter(n + 1, INT64_MAX);
  for (size_t k = n; k-- > 0;) {
    if (stamps[k].pts == AV_NOPTS_VALUE) return {};
    earliestAfter[k] = std::min(earliestAfter[k + 1], stamps[k].pts);
  }
  std::vector<SeekPoint> points;
  int64_t latestBefore = INT64_MIN;
  for (size_t k = 0; k < n; ++k) {
    const int64_t pts = stamps[k].pts;
    if (stamps[k].key && latestBefore < pts && pts < earliestAfter[k + 1])
      points.push_back({int32_t(k), pts});
    latestBefore = std::max(latestBefore, pts);
  }
  return points;
}

const SeekPoint* SeekPointBefore(const std::vector<SeekPoint>& points, int32_t frame) {
  auto after = std::upper_bound(points.begin(), points.end(), frame,
                                [](int32_t f, const SeekPoint& p) { return f < p.frame; });
  return after == points.begin() ? nullptr : &*std::prev(after);
}

}  // namespace autocolor::cli

// Decoders side by side on one video stream, for the codecs whose one
// decoder is a run's ceiling: FFV1, which carries its coder's state from a
// key frame to the next (FFmpeg's default puts one every 12 frames) and so
// decodes a frame only on its few slices, and the intra-only codecs.
//
// The stream is cut into groups of frames, each starting at a frame decoding
// may start at (video_index.h: a key frame nothing crosses); the reader
// demuxes the packets in order and fills the groups, and each group goes
// whole to the next free thread, which decodes it with a decoder of its own,
// opened afresh, and drains it at its end.  The frames come back in the clip's order.  A decoder
// started at such a frame gives the frames a decoder running from the start of the clip gives there
// (that is what makes it a seek point), so the frames are the same as one decoder's; a group that
// gives another count of frames than its packets present ends the run.  Codecs whose frames refer
// to frames before their key frame, or whose packets are not frames (H.264, HEVC, VP9, animations),
// are left to one decoder and its own threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/video/av_support.h"

namespace autocolor::media {

class GroupDecoding {
 public:
  // Opens a decoder (once a group, on a decoding thread).
  using OpenDecoder = std::function<CodecPtr()>;
  // Refuses frame `index` as decoded (RunError); runs on a decoder's thread.
  using CheckFrame = std::function<void(const AVFrame& frame, int32_t index)>;

  // `decoders` decoders side by side on the video of `name` (for messages).
  GroupDecoding(std::string name, int decoders, OpenDecoder open, CheckFrame check);
  // Stops the decoders.
  ~GroupDecoding();
  GroupDecoding(const GroupDecoding&) = delete;
  GroupDecoding& operator=(const GroupDecoding&) = delete;

  // The packets that follow start a group, whose first frame is frame
  // `first` of the clip; the group before it goes to a decoder.
  void StartGroup(int32_t first);
  // Adds a packet of the group being filled; `presents`: it presents a
  // frame (an edit list's packets may only lead up to one).
  void Add(PacketPtr packet, bool presents);
  // No packets follow.
  void End();
  // Groups handed to the decoders whose frames are not all given out.
  size_t GroupsAhead() const;
  // The next frame of the clip into `frame`, waiting for its decoder; false
  // when its group is still being filled (read on) or no group is left.
  // Rethrows a decoder's failure.
  bool Take(AVFrame* frame);

 private:
  struct Group {
    int32_t first = 0;               // index of its first frame in the clip
    std::vector<PacketPtr> packets;  // in file order
    int32_t frames = 0;              // frames its packets present
    bool sealed = false;             // every packet is in
    bool claimed = false;            // a decoder took it
    std::deque<AvFramePtr> decoded;  // its frames not given out yet, in order
    bool done = false;               // its decoder is through
    std::exception_ptr failure;      // what its decoder met
  };

  void Seal();
  void StopDecoders();
  void RunDecoder();
  void DecodeGroup(AVCodecContext* decoder, Group& group);
  void Receive(AVCodecContext* decoder, Group& group, int32_t* count);
  RunError Corrupt(const std::string& why) const;

  const std::string name_;                     // the file, for messages
  const OpenDecoder open_;                     // a decoder for a group
  const CheckFrame check_;                     // refuses a bad frame
  mutable std::mutex mutex_;                   // guards what follows
  std::condition_variable changed_;            // a group sealed, a frame decoded, stop
  std::deque<std::shared_ptr<Group>> groups_;  // in order, the one being filled last
  bool stop_ = false;                          // the decoders end
  std::vector<std::thread> threads_;           // one a decoder
};

}  // namespace autocolor::media

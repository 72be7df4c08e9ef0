// Decoding, rendering and encoding as a pipeline of three threads.
//
// The module may be called from one thread only, so rendering stays on the
// calling thread; a FrameFeed decodes on a thread of its own and a
// FrameSink encodes on another, each a few frames apart through a bounded
// queue.
//
// Temporal smoothing asks the host for input frames at other times: the
// frames ahead of the current one (up to half the smoothing length) when
// they first enter its window, and frames behind it when their cached
// analyses must be redone.  The feed therefore keeps a window of decoded
// frames, from `keepBehind` frames behind the frame being rendered to the
// farthest frame asked for so far, and serves every request from it.  Frames
// are decoded once, in order, and dropped as the window moves on, so memory
// is bounded by the smoothing window and not by the clip's length.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <thread>

#include "bounded_queue.h"
#include "media.h"

namespace autocolor::cli {

// One decoded frame on its way to the renderer, or the end of the clip.
struct DecodedItem {
  int32_t index = 0;  // frame index in the clip
  SourceFrame frame;  // the frame (and the audio met before it)
  bool end = false;   // no more frames; frame.audio holds the rest of the audio
  std::string error;  // the decoder failed with this message (end is set)
};

class FrameFeed {
 public:
  // Starts decoding `reader` at frame `first`.  `stop` is polled between
  // frames (Ctrl-C).
  FrameFeed(FrameReader& reader, int32_t first, const std::atomic<bool>& stop);
  ~FrameFeed();
  FrameFeed(const FrameFeed&) = delete;
  FrameFeed& operator=(const FrameFeed&) = delete;

  // The frame at `index`, decoding up to it; null when the clip has no such
  // frame or it has already left the window.  Throws RunError when decoding
  // failed and Interrupted when stopped.
  const SourceFrame* Get(int32_t index);
  // Drops the frames before `index` (their audio stays for TakeAudio).
  void Forget(int32_t index);
  // Decodes to the end of the clip, for the audio that follows the last frame.
  void DrainToEnd();
  // The audio of every frame received so far that was not taken yet.
  PacketList TakeAudio();
  // The most frames the window held at once.
  size_t peakFrames() const { return peak_; }

 private:
  // Receives the next item into the window; false at the end of the clip.
  bool Receive();

  BoundedQueue<DecodedItem> queue_;  // decoder -> renderer
  std::deque<SourceFrame> window_;   // frames windowStart_, windowStart_ + 1, ...
  int32_t windowStart_;              // index of window_.front()
  PacketList audio_;                 // audio received and not yet taken
  bool ended_ = false;               // the decoder reached the end
  size_t peak_ = 0;                  // largest window_.size() seen
  const std::atomic<bool>& stop_;    // set by Ctrl-C
  std::thread thread_;               // the decoder
};

class FrameSink {
 public:
  // Starts the encoder thread on `writer`.
  explicit FrameSink(FrameWriter& writer);
  ~FrameSink();
  FrameSink(const FrameSink&) = delete;
  FrameSink& operator=(const FrameSink&) = delete;

  // Hands the next rendered frame over, with what its source file held
  // beside the pixels (SourceFrame::extras).  Throws RunError when the
  // encoder has failed.
  void Push(hostkit::RgbaImage image, std::shared_ptr<const FileExtras> extras, PacketList audio);
  // Waits for the encoder to write everything, then completes the output
  // with the last audio.  Throws RunError.
  void Finish(PacketList audio);

 private:
  // A rendered frame and its audio.
  struct Item {
    hostkit::RgbaImage image;                  // host samples
    std::shared_ptr<const FileExtras> extras;  // its source's extras, or null
    PacketList audio;                          // audio to copy before it
  };
  void Run();
  void Join();

  FrameWriter& writer_;              // the output
  BoundedQueue<Item> queue_;         // renderer -> encoder
  std::string error_;                // the encoder's failure, read after joining or a failed push
  std::atomic<bool> failed_{false};  // error_ is set
  std::thread thread_;               // the encoder
};

}  // namespace autocolor::cli

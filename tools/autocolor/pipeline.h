// Decoding and conversion, the first stages of a run, on oneTBB's
// parallel_pipeline: the reader decodes frames in order (a video with its
// codec's own threads), their conversions into host samples run several at
// once, and the converted frames are published in order into the run's
// FrameWindow, from which the effect sessions take them (parallel_render.h).
// The whole pipeline runs on a thread of its own; the window's limits hold
// it back, so memory follows the plan whatever the clip's length.
//
// Each frame is converted once, into the order check-outs serve (alpha,
// red, green, blue), and lent to the module as it is from then on.  The
// audio the reader meets before each frame is kept by frame, for the
// writer to copy with the frame it precedes.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "frame_window.h"
#include "media.h"

namespace autocolor::cli {

class FrameSupply {
 public:
  // Decodes `reader` from window.FirstDecoded(), converting up to
  // `lastNeeded`, and past it only when `toEnd` (for the audio after the
  // last frame), with `tokens` frames in flight.
  FrameSupply(FrameReader& reader, FrameWindow& window, int32_t lastNeeded, bool toEnd,
              size_t tokens);
  // Cancels the window (a run that ends early) and waits for the thread.
  ~FrameSupply();
  FrameSupply(const FrameSupply&) = delete;
  FrameSupply& operator=(const FrameSupply&) = delete;

  // The audio met before frames up to `frame` that was not taken yet.
  PacketList TakeAudioThrough(int32_t frame);
  // What the file of `frame` held beside its pixels (SourceFrame::extras),
  // taken once, for its output; null for most readers.  Any thread.
  std::shared_ptr<const FileExtras> TakeExtras(int32_t frame);
  // Waits for decoding to end; the rest of the audio.  Rethrows the
  // decoder's failure.
  PacketList Finish();

 private:
  void Run(FrameReader& reader, int32_t lastNeeded, bool toEnd, size_t tokens);
  void KeepAudio(int32_t frame, PacketList audio);

  FrameWindow& window_;                  // where frames go
  std::mutex mutex_;                     // guards audio_ and extras_
  std::map<int32_t, PacketList> audio_;  // audio met before each frame (INT32_MAX: after the last)
  std::map<int32_t, std::shared_ptr<const FileExtras>> extras_;  // by frame, until taken
  std::exception_ptr failure_;  // the decoder's failure, read after joining
  std::thread thread_;          // runs the pipeline
};

// A frame converted once into the order check-outs serve.
hostkit::SharedFramePtr ConvertShared(PendingFrame& pending, const ClipInfo& clip);

}  // namespace autocolor::cli

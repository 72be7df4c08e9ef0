// The frames of a run whose window does not fit its memory budget, decoded
// again when a render asks for them (render_plan.h: a plan that decodes
// frames again).
//
// Smoothing analyses each frame once as it enters the window ahead of the
// frame rendered, and renders it once it is the current frame; a window of
// host frames holds every frame in between.  Here nothing is held but what
// fits: a few decoders of the clip (cursors, FrameDecoder::Reopen) each
// move through it on their own, one following the frames analysed and one
// the frames rendered, and the frames a cursor passes on its way to the one
// asked for are kept as decoded (the decoder's own samples, smaller than
// host samples) for as long as there is room, the least recently used
// going first.  A frame asked for that no cursor can reach by decoding
// forward is decoded from the seek point before it (the clip's index makes
// that a short way for intra-only and short-GOP input).  Every frame is the
// one a decoder gives there, so the renders are those of a run that holds
// its window: the same bytes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/pipeline/frame_supply.h"
#include "engine/render/frame_window.h"

namespace autocolor::engine {

class FramesOnDemand final : public FrameSource {
 public:
  // `cursors` decoders of `decoder`'s clip, of `clipFrames` frames, and room
  // for `keptFrames` frames as decoded.  Throws RunError when the clip
  // cannot be read again.
  FramesOnDemand(FrameDecoder& decoder, int cursors, size_t keptFrames, int32_t clipFrames);

  hostkit::SharedFramePtr Get(int32_t index) override;
  size_t peakFrames() const override;

 private:
  // A decoder moving through the clip.
  struct Cursor {
    std::unique_ptr<FrameDecoder> decoder;
    int32_t next = 0;   // the frame Next gives
    bool busy = false;  // decoding for a Get
    uint64_t used = 0;  // when it last served one, for the choice between idle cursors
  };
  struct Decoded;
  // A frame kept as decoded.
  struct Kept {
    std::shared_ptr<Decoded> frame;
    std::list<int32_t>::iterator age;  // its place in ages_
  };

  // Frame `index` as decoded, from the kept ones or a cursor.
  std::shared_ptr<Decoded> DecodedFrame(int32_t index);
  // The idle cursor that reaches `index` at least cost, and the frame it
  // starts from in `from`; waits while none is idle.
  Cursor& ChooseLocked(std::unique_lock<std::mutex>& lock, int32_t index, int32_t* from);
  // Keeps `frame` as frame `index`, dropping the least recently used past
  // the room there is.
  void KeepLocked(int32_t index, std::shared_ptr<Decoded> frame);
  std::shared_ptr<Decoded> FindLocked(int32_t index);

  FrameDecoder& decoder_;         // the clip's, for its shape and seek points
  const FrameShape shape_;        // what frames convert into
  const size_t room_;             // frames kept as decoded, at most
  const int32_t clipFrames_;      // frames in the clip
  mutable std::mutex mutex_;      // guards what follows
  std::condition_variable idle_;  // a cursor is free again
  std::vector<Cursor> cursors_;   // the decoders
  std::map<int32_t, Kept> kept_;  // frames kept as decoded, by index
  std::list<int32_t> ages_;       // their indices, the least recently used first
  std::map<int32_t, std::weak_ptr<const hostkit::SharedFrame>>
      converted_;       // still in use somewhere
  uint64_t clock_ = 0;  // counts Gets, for Cursor::used
  size_t peak_ = 0;     // most frames kept at once
};

}  // namespace autocolor::engine

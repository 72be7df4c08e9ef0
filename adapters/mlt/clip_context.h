// One clip as the filter renders it: the clip's frames, shared by every
// render thread, and the renderer with the parameters' timelines.
//
// The pulling thread (the filter's process step) prepares each frame: it
// finds the frame's index in the clip, keeps the frames of its smoothing
// window and fetches those not yet fetched (clip_frames.h).  A render
// thread then renders it: the first render to need a frame of the window
// makes its image, every other render uses that one (random_access_frames.h),
// and the module gets them all through one session
// (engine/render/random_access.h).
//
// The frame's own image comes the same way when its way to the filter is
// the fetched frames' way (the same image steps): its image is then made
// once, in order with its neighbours, instead of twice, and a long-GOP
// decoder never has to go back for it.  A frame that comes another way
// (through filters on a track before this one) differs from the clip's
// frame at its index, which its neighbours' renders analyse: smoothing it
// would make each frame depend on which render analysed it first, so it
// is corrected on its own, from its own image, and the filter says so
// once.
//
// A context belongs to one clip, one cut's offset of the filter's keys, one
// set of property values and one frame rate; a frame that differs in any
// of them gets a new context, and frames in flight keep the one they were
// prepared with.
#pragma once

#include <framework/mlt.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "clip_frames.h"
#include "engine/render/random_access.h"
#include "engine/render/random_access_frames.h"
#include "module_home.h"

namespace autocolor::mlt {

// What a frame carries from the process step to its render.
struct FrameJob {
  std::shared_ptr<class ClipContext> context;  // prepared with
  int32_t index = 0;                           // the frame's index in the clip
  int32_t first = 0, last = -1;                // its smoothing window's frames
  std::unique_ptr<engine::RandomAccessFrames<ClipImage>::Hold> window;  // the window, kept
  bool sameWay = false;  // its image is the fetched frame's at its index (else: no smoothing)
};

class ClipContext {
 public:
  ~ClipContext();
  ClipContext(const ClipContext&) = delete;
  ClipContext& operator=(const ClipContext&) = delete;

  // The context for `frame`, which `filter` received from `origin`, with
  // the filter's properties `values` (property_timelines.h); null with the
  // reason in `error` when the frame cannot be placed in its clip or a
  // value is bad.
  static std::shared_ptr<ClipContext> Create(mlt_filter filter, mlt_frame frame,
                                             const ClipOrigin& origin,
                                             std::shared_ptr<const EffectModule> module,
                                             const std::string& values, std::string* error);

  // Whether `frame`, from `origin` with property values `values`, belongs
  // to this context.
  bool Fits(mlt_filter filter, mlt_frame frame, const ClipOrigin& origin,
            const std::string& values) const;

  // On the pulling thread: what `frame`'s render needs.  Null with the
  // reason in `error` when the frame lies outside its clip.
  std::unique_ptr<FrameJob> Prepare(mlt_frame frame, std::string* error);

  // On a render thread: renders `job`'s frame into `*image` as the
  // consumer asks (`format`, `width`, `height`).  False with the reason in
  // `error` when it cannot; `*image` then holds the input unchanged when
  // one could be made (and is null otherwise).
  bool Render(FrameJob& job, mlt_frame frame, uint8_t** image, mlt_image_format* format, int* width,
              int* height, std::string* error);

  // A note for the filter to print once, or empty.
  std::string TakeNote();

 private:
  ClipContext() = default;
  // The index in the clip of a frame with original position `original`.
  int32_t IndexOf(int32_t original) const { return original - shift_; }
  // Finds how the clip's producer numbers its frames; false when it
  // cannot.
  bool Calibrate(mlt_frame frame);
  // Offers the frames from `first` to `last` not yet offered.
  void Fetch(int32_t first, int32_t last);
  // The frame at `index` for the module, or null.
  hostkit::SharedFramePtr ServeFrame(int32_t index);
  // The request every image of the clip is made with, fixed by the first
  // render; false when `request` asks for another.
  bool FixRequest(const ImageRequest& request);
  // The input of a render from the frame's own image.
  hostkit::SharedFramePtr OwnInput(mlt_frame frame, const ImageRequest& request, uint8_t** image,
                                   int* width, int* height);
  // The input of a render from the fetched frame at `index`, which
  // replaces the frame's own image.
  hostkit::SharedFramePtr FetchedInput(mlt_frame frame, int32_t index);

  std::shared_ptr<const EffectModule> module_;              // the module and its parameters
  std::unique_ptr<ClipFrames> clipFrames_;                  // fetches the clip's frames
  mlt_producer clip_ = nullptr;                             // whose frames (identity only)
  mlt_producer cut_ = nullptr;                              // through which cut (identity only)
  std::shared_ptr<std::atomic<bool>> clipAlive_;            // false once the clip is closed
  std::atomic<bool> requestChanged_{false};                 // a render asked for other images
  std::string values_;                                      // the property values it was made for
  int32_t length_ = 0;                                      // frames in the clip
  int32_t shift_ = 0;                                       // original position minus index
  int32_t offset_ = 0;                                      // index at the filter's position 0
  hostkit::TimeBase time_;                                  // the profile's frame rate
  std::unique_ptr<engine::RandomAccessRenderer> renderer_;  // the module at work on the clip
  engine::RandomAccessFrames<ClipImage> frames_;            // the clip's frames by index
  // The newest frame's window, kept beyond its render: the next frame's
  // render, which may start only after this one's ended, finds it.
  std::unique_ptr<engine::RandomAccessFrames<ClipImage>::Hold> newest_;

  std::mutex mutex_;                       // guards everything below
  std::map<int32_t, ImageSteps> steps_;    // fetched frames' image steps, by index
  std::unique_ptr<ImageRequest> request_;  // fixed by the first render
  int frameWidth_ = 0, frameHeight_ = 0;   // the size of the clip's images
  std::string note_;                       // to print once
  bool noted_ = false;                     // the note was taken
};

}  // namespace autocolor::mlt

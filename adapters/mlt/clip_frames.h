// The clip a frame comes from, and that clip's frames at other positions.
//
// Smoothing needs the filter's input at frames the consumer has not asked
// for yet.  MLT gives a service the frames of a producer at any position:
// seek the producer and get a frame, as MLT does itself for deinterlacers
// (a producer's "_need_previous_next") and as the freeze filter does.  The
// clip is the producer that made the frame: a cut's parent (a timeline
// clip of an editor is a cut of the media), or the producer itself.
// Positions count the clip's frames from 0, whatever in and out points the
// cut or the producer have, so a frame near a cut's in point still finds
// the frames before it, and a sub-range renders as the whole clip does.
//
// A fetched frame is the filter's input at that position when everything
// between the clip and the filter is reproduced: the clip's own attached
// filters (the loader's normalizers, an editor's clip effects), those
// before this filter when it is attached there, and then the cut's.
// Filters elsewhere (on a track, a playlist, before this one in a field)
// are not; whether a frame's own way to the filter was the same shows in
// its image stack (SameWay): the get_image steps it will run.
//
// Fetching seeks producers, which only the thread that pulls frames may
// do, so FrameAt runs in the filter's process step.  The frames it returns
// are lazy: their images are made when first asked for (LoadImage), on any
// thread, exactly as the consumer's render threads do.
#pragma once

#include <framework/mlt.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hostkit/frames.h"

namespace autocolor::mlt {

// Where a frame that reaches a filter comes from.
struct ClipOrigin {
  mlt_producer clip = nullptr;  // the clip: a cut's parent, or a producer that is no cut
  mlt_producer cut = nullptr;   // the cut of it the frame came through, or `clip` itself
};

// The origin of the frames `filter` receives: the producer (or chain) it
// is attached to, or else the producer that made `frame`; false when there
// is none.
bool OriginOf(mlt_filter filter, mlt_frame frame, ClipOrigin* origin);

// The get_image steps a frame will run, in order.
using ImageSteps = std::vector<void*>;
ImageSteps ImageStepsOf(mlt_frame frame);

class ClipFrames {
 public:
  // The frames of `origin`'s clip as `filter` receives them.  Holds no
  // reference to the clip (which, when the filter is attached to it,
  // holds the filter): the frames the filter receives from it keep it
  // alive while they are fetched.
  ClipFrames(mlt_filter filter, const ClipOrigin& origin);
  ClipFrames(const ClipFrames&) = delete;
  ClipFrames& operator=(const ClipFrames&) = delete;

  // Frames in the clip.
  int32_t length() const;
  // A new frame of the clip at `position` (0 to length() - 1), its image
  // not yet made; null when the clip gives none.  Only from the thread
  // that pulls frames (the filter's process step).
  mlt_frame FrameAt(int32_t position);

 private:
  // The clip's frame at `position` with its filters before `limit` (all
  // when `limit` is null) applied, as mlt_service_get_frame gives it.
  mlt_frame ClipFrameAt(int32_t position, mlt_filter limit);
  // Points the clip at `position`, whatever its in and out points.
  void Seek(int32_t position);

  mlt_filter filter_;  // the filter the frames are for
  mlt_producer clip_;  // whose frames
  mlt_producer cut_;   // the cut between them, or clip_
};

// What an image request asks for: the consumer's size and format and the
// consumer's properties on the frame (scaling, deinterlacing, colour
// range), which every frame of the clip must be made with alike.
struct ImageRequest {
  mlt_image_format format = mlt_image_rgba;                   // rgba, or rgba64 where MLT has it
  int width = 0;                                              // as the consumer asks
  int height = 0;                                             // as the consumer asks
  std::vector<std::pair<std::string, std::string>> consumer;  // "consumer.*" properties

  // The request a current frame makes.
  static ImageRequest Of(mlt_frame frame, mlt_image_format format, int width, int height);
  bool operator==(const ImageRequest& other) const;
};

// A frame's image, made and taken from MLT.
struct ClipImage {
  hostkit::SharedFramePtr pixels;  // in the order the module's check-outs serve
  // The properties making the image gave the frame (its colour space,
  // range, scan), for a frame whose own image this one replaces.
  std::vector<std::pair<std::string, std::string>> gained;
};

// Makes `frame`'s image as `request` asks and takes it for the module;
// null when MLT fails or gives another format.  The frame is closed.
std::shared_ptr<const ClipImage> LoadImage(mlt_frame frame, const ImageRequest& request);

// The image of a frame in `format` (rgba or rgba64) for the module, copied
// from `image` of `width` x `height` pixels.
hostkit::SharedFramePtr PixelsOf(const uint8_t* image, mlt_image_format format, int width,
                                 int height);

// Bytes of an image in `format` (rgba or rgba64).
size_t ImageBytes(mlt_image_format format, int width, int height);

// Whether MLT has a 16-bit RGBA image format (mlt_image_rgba64).
bool HasRgba64();
// The 16-bit format where MLT has one, else rgba.
mlt_image_format DeepFormat();

}  // namespace autocolor::mlt

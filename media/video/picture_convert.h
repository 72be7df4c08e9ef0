// Between a video's pictures and host frames, straight: a frame is
// converted once on its way in and once on its way out, with no frame of
// samples between.
//
// In: swscale writes the decoded picture into the host frame's own memory
// as RGBA at the processing depth, with the stream's matrix and range; one
// pass in place then gives the host samples in the frame's order (the fixed
// conversion of pixel_convert.h).  Out: one pass in place turns the
// rendered frame's samples into RGBA file samples, which swscale reads
// straight into the encoder's picture.  swscale touches a little past a
// frame's last row (it reads up to 32 bytes past an odd-width frame), which
// the frames the pipeline makes have spare (media.h: kConverterSpareBytes);
// a frame without it is copied first.
#pragma once

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <memory>

#include "media/media.h"

namespace autocolor::media {

struct SwsCloser {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using SwsPtr = std::unique_ptr<SwsContext, SwsCloser>;

// The YUV matrix of a picture of `height` rows whose stream does not say:
// BT.709 for HD, BT.601 below, as players assume.  (ProRes in .mov loses
// its colour description on the way back in with these libraries.)
AVColorSpace GuessedSpace(int height);

// Converts a decoded picture into host samples in `out`, which has the
// clip's size and processing depth.  `sws` is the caller's context, kept
// between frames.  Throws RunError naming the clip.
void ConvertPicture(const AVFrame& picture, const ClipInfo& info, SwsPtr* sws,
                    const HostPixels& out);

// A converter from host frames of `width` x `height` at `bits` to pictures
// in `to`, with the YUV side in `space` (full range when `fullRange`) and
// chroma subsampled where `chroma` says it sits (swscale's own centre
// otherwise); null when swscale cannot convert to `to`.
SwsPtr ScalerTo(int width, int height, int bits, AVPixelFormat to, int space, bool fullRange,
                AVChromaLocation chroma);

// Converts `image` into `picture` through `sws` (ScalerTo).  The samples of
// `image` are the converter's: they are overwritten on the way.
void ConvertToPicture(const HostPixels& image, SwsContext* sws, AVFrame* picture);

}  // namespace autocolor::media

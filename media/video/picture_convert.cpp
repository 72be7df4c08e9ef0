/*
 * Converts between decoded or encodable pictures and host frames with swscale, at one size and
 * without an intermediate frame where the host memory allows. On the way in, swscale writes RGBA
 * and a pass in place turns it into host samples; on the way out, the same two steps run in
 * reverse. Both directions test the host frame's layout first and go through a padded, packed copy
 * when it does not suit swscale. They also share the scaling flags and the choice of matrix.
 */
#include "media/video/picture_convert.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "media/pixel_convert.h"

namespace autocolor::media {
namespace {

constexpr int kSwsFlags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_BITEXACT;

// swscale's matrix number for a stream's colour space.
int SwsMatrixOf(int space, int height) {
  // An untagged picture of 1080 rows gets BT.709; one of 480 rows is guessed as SMPTE 170M and
  // falls to the default below, swscale's BT.601 coefficients.
  if (space == AVCOL_SPC_UNSPECIFIED) space = GuessedSpace(height);
  switch (space) {
    case AVCOL_SPC_BT709:
      return SWS_CS_ITU709;
    case AVCOL_SPC_FCC:
      return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M:
      return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      return SWS_CS_BT2020;
    default:
      return SWS_CS_DEFAULT;
  }
}

// RGBA at a processing depth, as swscale names it.
AVPixelFormat HostSideFormat(int bits) {
  return bits == 16 ? AV_PIX_FMT_RGBA64 : AV_PIX_FMT_RGBA;
}

// Sets the YUV side of a conversion between RGB and YUV; RGB to RGB
// ignores it.
void SetYuvDetails(SwsContext* sws, bool toYuv, int space, int height, bool fullRange) {
  // The RGB side is full range in both directions; only the YUV side follows the stream.
  // Brightness 0 and 1 << 16 (1.0 in 16.16 fixed point) for contrast and saturation leave the
  // picture unadjusted.
  const int* yuv = sws_getCoefficients(SwsMatrixOf(space, height));
  const int* rgb = sws_getCoefficients(SWS_CS_DEFAULT);
  if (toYuv)
    sws_setColorspaceDetails(sws, rgb, 1, yuv, fullRange ? 1 : 0, 0, 1 << 16, 1 << 16);
  else
    sws_setColorspaceDetails(sws, yuv, fullRange ? 1 : 0, rgb, 1, 0, 1 << 16, 1 << 16);
}

// Whether swscale may work in `frame`'s own memory: its rows packed top
// down and aligned for their samples, with room past the last one.
bool ConvertsInPlace(const HostPixels& frame) {
  // A row of 1920 pixels packs to 7680 bytes at 8 bits and 15360 at 16. Rows stored bottom up have
  // a negative rowBytes and so fail the comparison.
  const ptrdiff_t packed = ptrdiff_t(frame.width) * 4 * (frame.bits == 16 ? 2 : 1);
  const bool aligned = reinterpret_cast<uintptr_t>(frame.data) % alignof(uint16_t) == 0;
  return frame.rowBytes == packed && aligned && frame.spareBytes >= kConverterSpareBytes;
}

// A frame of `like`'s size and depth in memory of its own, packed, with the
// room past its end that swscale needs: for frames that come without it.
struct RoomyCopy {
  // `pixels` points into `bytes`, so a copied RoomyCopy would still view the first one's memory.
  // The channel order comes from `like`, so the in-place passes treat both alike.
  explicit RoomyCopy(const HostPixels& like) {
    pixels = like;
    pixels.rowBytes = ptrdiff_t(like.width) * 4 * (like.bits == 16 ? 2 : 1);
    pixels.spareBytes = kConverterSpareBytes;
    bytes.assign(size_t(pixels.rowBytes) * size_t(like.height) + kConverterSpareBytes, 0);
    pixels.data = bytes.data();
  }
  std::vector<uint8_t> bytes;  // the rows and the room past them
  HostPixels pixels;           // a view of them, in `like`'s order
};

}  // namespace

AVColorSpace GuessedSpace(int height) {
  return height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
}

void ConvertPicture(const AVFrame& picture, const ClipInfo& info, SwsPtr* sws,
                    const HostPixels& out) {
  const AVPixelFormat from = AVPixelFormat(picture.format);
  // swscale reuses the context when the parameters match and frees it otherwise, so ownership is
  // released to it first; keeping it in the pointer would free it twice.
  sws->reset(sws_getCachedContext(sws->release(), info.width, info.height, from, info.width,
                                  info.height, HostSideFormat(info.hostBits), kSwsFlags, nullptr,
                                  nullptr, nullptr));
  if (!*sws)
    throw RunError(info.path +
                   ": corrupt or truncated video: its pixel format cannot be converted");
  // Set for each picture, since the matrix and range come from the frame and the cached context
  // may have served another.
  SetYuvDetails(sws->get(), false, picture.colorspace, info.height,
                picture.color_range == AVCOL_RANGE_JPEG);
  std::optional<RoomyCopy> copy;
  // Nothing is copied in, as every row of the target is about to be written.
  if (!ConvertsInPlace(out)) copy.emplace(out);
  const HostPixels& target = copy ? copy->pixels : out;
  uint8_t* planes[4] = {target.data, nullptr, nullptr, nullptr};
  int strides[4] = {int(target.rowBytes), 0, 0, 0};
  sws_scale(sws->get(), picture.data, picture.linesize, 0, info.height, planes, strides);
  FileToHostInPlace(target);
  // Rows are copied one by one because the two strides differ; a negative out.rowBytes steps
  // upwards through memory.
  if (copy)
    for (int32_t y = 0; y < out.height; ++y)
      std::memcpy(out.data + ptrdiff_t(y) * out.rowBytes, target.data + y * target.rowBytes,
                  size_t(target.rowBytes));
}

SwsPtr ScalerTo(int width, int height, int bits, AVPixelFormat to, int space, bool fullRange,
                AVChromaLocation chroma) {
  // Built option by option rather than by sws_getContext, which has no parameter for the chroma
  // position; the options must be set before sws_init_context.
  SwsPtr sws(sws_alloc_context());
  if (!sws) throw std::bad_alloc();
  av_opt_set_int(sws.get(), "srcw", width, 0);
  av_opt_set_int(sws.get(), "srch", height, 0);
  av_opt_set_int(sws.get(), "dstw", width, 0);
  av_opt_set_int(sws.get(), "dsth", height, 0);
  av_opt_set_int(sws.get(), "src_format", HostSideFormat(bits), 0);
  av_opt_set_int(sws.get(), "dst_format", to, 0);
  av_opt_set_int(sws.get(), "sws_flags", kSwsFlags, 0);
  // Positions are in 1/256 of a luma sample: chroma sited left gives x = 0, y = 128.
  int x = 0, y = 0;
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(58, 29, 100)
  const bool sited =
      chroma != AVCHROMA_LOC_UNSPECIFIED && av_chroma_location_enum_to_pos(&x, &y, chroma) == 0;
#else
  const bool sited =
      chroma != AVCHROMA_LOC_UNSPECIFIED && avcodec_enum_to_chroma_pos(&x, &y, chroma) == 0;
#endif
  if (sited) {
    av_opt_set_int(sws.get(), "dst_h_chr_pos", x, 0);
    av_opt_set_int(sws.get(), "dst_v_chr_pos", y, 0);
  }
  // The unique_ptr frees the context on this return.
  if (sws_init_context(sws.get(), nullptr, nullptr) < 0) return nullptr;
  SetYuvDetails(sws.get(), true, space, height, fullRange);
  return sws;
}

// `picture` must already have its buffers, in the size and format `sws` was made for. Where a copy
// is made, the pass in place overwrites the copy and `image` keeps its samples.
void ConvertToPicture(const HostPixels& image, SwsContext* sws, AVFrame* picture) {
  std::optional<RoomyCopy> copy;
  if (!ConvertsInPlace(image)) {
    copy.emplace(image);
    for (int32_t y = 0; y < image.height; ++y)
      std::memcpy(copy->pixels.data + y * copy->pixels.rowBytes,
                  image.data + ptrdiff_t(y) * image.rowBytes, size_t(copy->pixels.rowBytes));
  }
  const HostPixels& source = copy ? copy->pixels : image;
  HostToFileInPlace(source);
  const uint8_t* planes[4] = {source.data, nullptr, nullptr, nullptr};
  const int strides[4] = {int(source.rowBytes), 0, 0, 0};
  sws_scale(sws, planes, strides, 0, image.height, picture->data, picture->linesize);
}

}  // namespace autocolor::media

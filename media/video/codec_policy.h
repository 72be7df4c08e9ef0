// How a video is encoded: the codec an output is written in unless
// --codec says (its container's row, containers.h), the pixel format, the
// encoders' settings (at their own speed, or, shardable, those that keep a
// clip's bytes the same on every machine and in every shard), the colour
// description written, and the groups of frames between fresh encoders, on
// which a join may cut.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

#include <cstdint>
#include <string>

#include "media/media.h"

namespace autocolor::media {

// The video codecs an output may be written in, by the names --codec takes:
// the codec's own and its FFmpeg encoder's.
struct VideoCodec {
  const char* name;     // as --codec names it
  const char* encoder;  // FFmpeg's encoder, which --codec takes too
  int crfLimit;         // largest rate factor (--crf), 0: the codec takes none (nor --bitrate)
  int defaultCrf;       // the rate factor unless --crf says
  bool fractionalCrf;   // the rate factor may be a fraction (18.5), else it is whole
  const char* presets;  // the speed presets --preset takes, fastest first; null: none
  const char* defaultPreset;  // the encoder's own unless --preset says
  // What the encoder holds, in bytes a pixel of 8-bit 4:2:0 frames (its
  // lookahead, references and threads' frames, its packet buffers), as
  // measured on FFmpeg 5.1's encoders with the settings below (the peak
  // resident memory of ffmpeg encoding 1080p and 2160p, less its decoding
  // alone), rounded up: what it holds whatever its threads, what each of its
  // threads adds where that is much (x264's frame threads), and in MiB
  // whatever the frames' size (SVT-AV1's pools of pictures).
  int heldBytesPerPixel;
  int heldBytesPerThread;
  int heldFixedMiB;
  bool heldScalesWithFormat;  // deeper or fuller samples hold more (not FFV1's buffer)
  const char* help;           // what an extension whose default it is writes, for --help
};

// The codec of the output `path`: --codec (`asked`), else its container's
// default.  Throws UsageError for an unknown --codec.
const VideoCodec& CodecFor(const std::string& path, const std::string& asked);

// The codec named `name` (a container row's default).
const VideoCodec& CodecNamed(const std::string& name);

// For --help, from the codecs' rows: the names --codec takes ("ffv1, h264
// (libx264), ..."), what --crf takes ("h264 and hevc (0-51, ...) and vp9
// (...)") and the presets --preset takes.
std::string CodecNamesHelp();
// The largest rate factor a codec takes (the command line's bound; each
// codec's own is checked once the output names the codec).
inline constexpr int kLargestCrf = 63;
std::string CrfHelp();
std::string PresetHelp();

// Whether every frame of `codec` is coded on its own.
bool IntraOnly(const VideoCodec& codec);

// Whether the encoder of `codec` codes an interlaced clip's frames as
// fields, so that its stream says they are (x264, ProRes); the others code
// frames alike whatever they hold, and the field order is the container's
// to say.
bool CodesFields(const VideoCodec& codec);

// Whether the source is an interlaced video, and its top field shown
// first.
bool Interlaced(const ClipInfo& source);
bool TopFieldFirst(const ClipInfo& source);

// "top field first" or "bottom field first".
std::string FieldOrderName(const ClipInfo& source);

// Marks `picture` as the interlaced frame of `source` it is, for an encoder
// that codes fields (CodesFields).
void MarkFields(AVFrame* picture, const ClipInfo& source);

// Frames of the clip between fresh encoders: 1 for the intra-only codecs,
// whose frames never depend on one another; shardable, --gop; else 0, one
// encoder for the whole clip.
int32_t GroupFrames(const VideoCodec& codec, const EncodeOptions& encode);

// What encoder `codec` holds of its own, as `encode` sets it up, for
// frames of `width` x `height` whose pictures are `pictureBytes` each.
uint64_t EncoderHeldBytes(const VideoCodec& codec, const EncodeOptions& encode, int width,
                          int height, uint64_t pictureBytes);

// The pixel format of the output: --pix-fmt, else the codec's choice for
// the clip where the encoder takes it (with a YUV video's own 4:2:2 or
// 4:4:4 chroma where the encoder stores that), else its first.  What the
// choice loses of the clip, depth, chroma or alpha, is noted.  Throws
// UsageError for a --pix-fmt the encoder does not take, and RunError for a
// format whose chroma cannot halve the clip's odd width or height (naming
// the fix).
AVPixelFormat PixelFormatFor(const std::string& path, const VideoCodec& choice,
                             const AVCodec& codec, const std::string& asked,
                             const ClipInfo& source);

// Rate factor or bit rate, preset and the codecs' own settings of encoder
// `e` (its size and pixel format set) for `source`.  Throws UsageError for
// options the codec does not take, before the encoder sees them: a preset
// it does not know is one line of ours, not the encoder's.
void SetCodecOptions(AVCodecContext* e, const VideoCodec& choice, const EncodeOptions& encode,
                     const ClipInfo& source);

// The colour description written: the source video's own where it has
// one.  A YUV output of a source without a matrix (a still, an RGB or
// untagged video) gets the one players assume for its size; a still gets
// BT.709 or BT.601 primaries and transfer with it, a video only those it
// says.  An RGB output says RGB, with the source's primaries and transfer
// where it has them.
struct OutputColor {
  AVColorSpace space = AVCOL_SPC_UNSPECIFIED;
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
  AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
  AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
  AVChromaLocation chroma = AVCHROMA_LOC_UNSPECIFIED;
};

OutputColor ColorFor(const ClipInfo& source, const AVPixFmtDescriptor& format, bool prores);

// Whether the source video says more of its colour than RGB does.
bool HasColorDescription(const ClipInfo& source);

}  // namespace autocolor::media

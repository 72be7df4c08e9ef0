#include "media/video/codec_policy.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "engine/render/render_plan.h"
#include "media/containers.h"
#include "media/video/picture_convert.h"

namespace autocolor::media {
namespace {

// Shardable, the threads of the encoders whose output depends on their
// number (x264, libvpx): fixed, so that a clip encodes alike on every
// machine.
constexpr int kFixedEncoderThreads = 8;
// Shardable, the frames x265 encodes at once, which its output depends on.
constexpr int kHevcFrameThreads = 4;

// SVT-AV1 refuses smaller frames.
constexpr int kSvtAv1Smallest = 64;

// x264's and x265's speed presets (their x264_preset_names and
// x265_preset_names), fastest first.
constexpr const char* kX26xPresets =
    "ultrafast superfast veryfast faster fast medium slow slower veryslow placebo";

// SVT-AV1's speed presets (0 slowest; its own default 10).
constexpr const char* kSvtAv1Presets = "13 12 11 10 9 8 7 6 5 4 3 2 1 0";

// FFV1's held bytes are its worst-case packet buffer, 148 bytes a pixel
// whatever the samples.  x264 holds 170 bytes a pixel on one thread and 12
// more for each (on 15 cores it runs 22: 434); x265 and libvpx hold about
// as much on their own threads as on the shardable ones.  ProRes holds 23
// to 28.  SVT-AV1 holds about 200 MiB whatever the size (its pools, for the
// fixed number of threads below) and 200 to 240 bytes a pixel more from VGA
// to 4K.
// clang-format off
constexpr VideoCodec kVideoCodecs[] = {
    // name    encoder       crf max, default, fraction  presets         default    held  thread MiB  scales
    {"ffv1",   "ffv1",       0,  0,  false, nullptr,        nullptr,   160,  0,  0,   false,
     "FFV1 lossless (16-bit RGB for 16-bit frames)"},
    {"h264",   "libx264",    51, 18, true,  kX26xPresets,   "medium",  175,  12, 0,   true,
     "H.264 (CRF 18; 10-bit for deeper inputs)"},
    {"hevc",   "libx265",    51, 20, true,  kX26xPresets,   "medium",  250,  0,  0,   true,
     "HEVC (CRF 20)"},
    {"prores", "prores_ks",  0,  0,  false, nullptr,        nullptr,   30,   0,  0,   true,
     "ProRes 422 HQ (4444 for alpha, 4:4:4 and more than 10 bits)"},
    {"vp9",    "libvpx-vp9", 63, 24, false, nullptr,        nullptr,   190,  0,  0,   true,
     "VP9"},
    {"av1",    "libsvtav1",  63, 35, false, kSvtAv1Presets, "10",      260,  0,  200, true,
     "AV1 (CRF 35; 10-bit for deeper inputs)"},
};
// clang-format on

// The frame threads x264 runs on its own (its auto setting): one and a half
// a CPU the process may use, at most one for every two rows of macroblocks.
int X264AutoThreads(int height) {
  return std::max(1, std::min(engine::UsableCpus() * 3 / 2, (height + 15) / 16 / 2));
}

constexpr int TableLargestCrf() {
  int largest = 0;
  for (const VideoCodec& c : kVideoCodecs) largest = std::max(largest, c.crfLimit);
  return largest;
}
static_assert(TableLargestCrf() == kLargestCrf, "kLargestCrf is the codec table's largest");

// The codec --codec names by its own name or its encoder's, as ffmpeg's
// -c:v does (libx264).
const VideoCodec* FindCodec(const std::string& name) {
  for (const VideoCodec& c : kVideoCodecs)
    if (name == c.name || name == c.encoder) return &c;
  return nullptr;
}

std::vector<std::string> Words(const char* text) {
  std::istringstream in(text ? text : "");
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::string NumberText(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// The names of the codecs for which `has` holds, "h264 and hevc".
template <typename Has>
std::string NamesWhere(Has has, const char* last) {
  std::vector<std::string> names;
  for (const VideoCodec& c : kVideoCodecs)
    if (has(c)) names.push_back(c.name);
  return ListOf(names, last);
}

// Refuses what --crf and --bitrate ask of `codec` that it cannot take.
void CheckRate(const VideoCodec& codec, const EncodeOptions& encode) {
  const std::string name = codec.name;
  const auto rated = [](const VideoCodec& c) { return c.crfLimit > 0; };
  if ((encode.crf || encode.bitRate) && !codec.crfLimit)
    throw UsageError(std::string(encode.crf ? "--crf" : "--bitrate") + " applies to " +
                     NamesWhere(rated, "and") + ", not " + name);
  if (encode.crf && encode.bitRate)
    throw UsageError("--crf and --bitrate each set how " + name + " spends bits: give one");
  if (!encode.crf) return;
  const double crf = *encode.crf;
  if (crf > codec.crfLimit || (!codec.fractionalCrf && crf != std::floor(crf)))
    throw UsageError("--crf: " + name + " takes " +
                     (codec.fractionalCrf ? "0 to " : "a whole number from 0 to ") +
                     std::to_string(codec.crfLimit) + ", not " + NumberText(crf));
}

void CheckPreset(const VideoCodec& codec, const std::string& preset) {
  if (preset.empty()) return;
  const std::vector<std::string> presets = Words(codec.presets);
  if (presets.empty())
    throw UsageError("--preset applies to " +
                     NamesWhere([](const VideoCodec& c) { return c.presets != nullptr; }, "and") +
                     ", not " + codec.name);
  if (std::find(presets.begin(), presets.end(), preset) == presets.end())
    throw UsageError("--preset: " + std::string(codec.name) + " takes " + ListOf(presets, "or") +
                     ", not \"" + preset + "\"");
}

}  // namespace

uint64_t EncoderHeldBytes(const VideoCodec& codec, const EncodeOptions& encode, int width,
                          int height, uint64_t pictureBytes) {
  const uint64_t pixels = uint64_t(width) * uint64_t(height);
  // Against 8-bit 4:2:0, 1.5 bytes a pixel.
  const double scale = codec.heldScalesWithFormat
                           ? std::max(1.0, double(pictureBytes) / (1.5 * double(pixels)))
                           : 1.0;
  const int threads = codec.heldBytesPerThread == 0 ? 0
                      : encode.shardable            ? kFixedEncoderThreads
                                                    : X264AutoThreads(height);
  const double perPixel = codec.heldBytesPerPixel + double(codec.heldBytesPerThread) * threads;
  return uint64_t(double(pixels) * perPixel * scale) + (uint64_t(codec.heldFixedMiB) << 20);
}

const VideoCodec& CodecFor(const std::string& path, const std::string& asked) {
  const Container* container = ContainerOf(path);
  const VideoCodec* codec = FindCodec(!asked.empty() ? asked
                                      : container    ? container->defaultCodec
                                                     : Containers().front().defaultCodec);
  if (codec) return *codec;
  throw UsageError("--codec: \"" + asked + "\" is not " + CodecNamesHelp() + " for a video");
}

const VideoCodec& CodecNamed(const std::string& name) {
  if (const VideoCodec* codec = FindCodec(name)) return *codec;
  throw std::logic_error("no video codec " + name);
}

std::string CodecNamesHelp() {
  std::vector<std::string> names;
  for (const VideoCodec& c : kVideoCodecs)
    names.push_back(c.name +
                    (c.name == std::string(c.encoder) ? "" : " (" + std::string(c.encoder) + ")"));
  return ListOf(names, "or");
}

std::string CrfHelp() {
  // The codecs in runs of the same range, each run with its defaults.
  std::vector<std::vector<const VideoCodec*>> runs;
  for (const VideoCodec& c : kVideoCodecs) {
    if (!c.crfLimit) continue;
    if (runs.empty() || runs.back().front()->crfLimit != c.crfLimit ||
        runs.back().front()->fractionalCrf != c.fractionalCrf)
      runs.emplace_back();
    runs.back().push_back(&c);
  }
  std::vector<std::string> parts;
  for (const std::vector<const VideoCodec*>& run : runs) {
    std::vector<std::string> names, defaults;
    for (const VideoCodec* c : run) {
      names.push_back(c->name);
      defaults.push_back(std::to_string(c->defaultCrf));
    }
    parts.push_back(ListOf(names, "and") + " (0-" + std::to_string(run.front()->crfLimit) +
                    (run.front()->fractionalCrf ? ", fractions too" : "") + "; default " +
                    ListOf(defaults, "and") + ")");
  }
  return ListOf(parts, "and");
}

std::string PresetHelp() {
  // Codecs with the same presets share one list.
  std::string help;
  std::vector<std::pair<const char*, std::vector<std::string>>> lists;
  for (const VideoCodec& c : kVideoCodecs) {
    if (!c.presets) continue;
    auto it = std::find_if(lists.begin(), lists.end(),
                           [&](const auto& l) { return std::string(l.first) == c.presets; });
    if (it == lists.end()) it = lists.insert(lists.end(), {c.presets, {}});
    it->second.push_back(c.name);
  }
  for (const auto& [presets, names] : lists) {
    const VideoCodec& first = CodecNamed(names.front());
    help += (help.empty() ? "" : "; ") + ListOf(names, "and") + ": " +
            ListOf(Words(presets), "or") + " (default " + first.defaultPreset + ")";
  }
  return help;
}

bool IntraOnly(const VideoCodec& codec) {
  return codec.name == std::string("ffv1") || codec.name == std::string("prores");
}

bool CodesFields(const VideoCodec& codec) {
  return codec.name == std::string("h264") || codec.name == std::string("prores");
}

bool Interlaced(const ClipInfo& source) {
  return source.kind == MediaKind::kVideo && source.fieldOrder != AV_FIELD_UNKNOWN &&
         source.fieldOrder != AV_FIELD_PROGRESSIVE;
}

// The field shown first: the second letter of FFmpeg's order (TB: top
// coded first, bottom shown first).
bool TopFieldFirst(const ClipInfo& source) {
  return source.fieldOrder == AV_FIELD_TT || source.fieldOrder == AV_FIELD_BT;
}

std::string FieldOrderName(const ClipInfo& source) {
  return TopFieldFirst(source) ? "top field first" : "bottom field first";
}

void MarkFields(AVFrame* picture, const ClipInfo& source) {
  if (!Interlaced(source)) return;
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(58, 7, 100)
  picture->flags |= AV_FRAME_FLAG_INTERLACED;
  if (TopFieldFirst(source)) picture->flags |= AV_FRAME_FLAG_TOP_FIELD_FIRST;
#else
  picture->interlaced_frame = 1;
  picture->top_field_first = TopFieldFirst(source);
#endif
}

int32_t GroupFrames(const VideoCodec& codec, const EncodeOptions& encode) {
  if (IntraOnly(codec)) return 1;
  return encode.shardable ? encode.gop.value_or(kDefaultGop) : 0;
}

int32_t JoinGrid(const std::string& path, const EncodeOptions& encode) {
  EncodeOptions shardable = encode;
  shardable.shardable = true;
  return GroupFrames(CodecFor(path, encode.codec), shardable);
}

namespace {

// The pixel format a codec stores the clip in unless --pix-fmt says: the
// processing depth where the codec holds it, and alpha where it holds that.
// ProRes is 4444 for alpha and for more than 10 bits, else 422 HQ.
AVPixelFormat DefaultPixelFormat(const std::string& codec, const ClipInfo& source) {
  const bool deep = source.hostBits == 16;
  const bool deeper = deep && (source.floatSamples || source.fileBits > 10);
  if (codec == "ffv1")
    return source.alpha ? (deep ? AV_PIX_FMT_RGBA64LE : AV_PIX_FMT_BGRA)
                        : (deep ? AV_PIX_FMT_RGB48LE : AV_PIX_FMT_BGR0);
  if (codec == "prores")
    return source.alpha ? AV_PIX_FMT_YUVA444P10LE
                        : (deeper ? AV_PIX_FMT_YUV444P10LE : AV_PIX_FMT_YUV422P10LE);
  // SVT-AV1 stores 10 bits at most.
  if (codec == "h264" || codec == "av1") return deep ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
  return deeper ? AV_PIX_FMT_YUV420P12LE : deep ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
}

bool EncoderTakes(const AVCodec& encoder, AVPixelFormat format) {
  for (const AVPixelFormat* f = encoder.pix_fmts; f && *f != AV_PIX_FMT_NONE; ++f)
    if (*f == format) return true;
  return false;
}

std::string PixelFormatsOf(const AVCodec& encoder) {
  std::string list;
  for (const AVPixelFormat* f = encoder.pix_fmts; f && *f != AV_PIX_FMT_NONE; ++f)
    list += (list.empty() ? "" : ", ") + std::string(av_get_pix_fmt_name(*f));
  return list;
}

// The chroma of a YUV video, in FFmpeg's terms: log2 of the pixels a
// chroma sample spans across and down (1, 1 for 4:2:0; 1, 0 for 4:2:2; 0, 0
// for 4:4:4), or null for a source without (RGB, grey, a still).
const AVPixFmtDescriptor* YuvSource(const ClipInfo& source) {
  if (source.kind != MediaKind::kVideo || source.pixelFormat < 0) return nullptr;
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(source.pixelFormat));
  return d && !(d->flags & AV_PIX_FMT_FLAG_RGB) && d->nb_components >= 3 ? d : nullptr;
}

// "4:2:0" for a format's chroma.
std::string ChromaName(const AVPixFmtDescriptor& d) {
  return d.log2_chroma_w == 0 ? "4:4:4" : d.log2_chroma_h == 0 ? "4:2:2" : "4:2:0";
}

// `format` (planar YUV) with chroma of `across`, `down` (as YuvSource), if
// FFmpeg has it: yuv420p10le with 0, 0 is yuv444p10le.
AVPixelFormat WithChroma(AVPixelFormat format, int across, int down) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  if (!d || (d->flags & AV_PIX_FMT_FLAG_RGB) || across < 0 || down < 0 || down > across ||
      across > 1)
    return AV_PIX_FMT_NONE;
  const int bits = d->comp[0].depth;
  const std::string name = std::string((d->flags & AV_PIX_FMT_FLAG_ALPHA) ? "yuva" : "yuv") +
                           (across == 0 ? "444"
                            : down == 0 ? "422"
                                        : "420") +
                           "p" + (bits > 8 ? std::to_string(bits) + "le" : "");
  return av_get_pix_fmt(name.c_str());
}

// A YUV video keeps its 4:2:2 or 4:4:4 chroma where the encoder stores it,
// as FFmpeg's own tools do, rather than the codec's 4:2:0 (ProRes's 4:2:2):
// `format` with the source's chroma, or `format` itself.
AVPixelFormat KeepSourceChroma(AVPixelFormat format, const AVCodec& encoder,
                               const ClipInfo& source) {
  const AVPixFmtDescriptor* in = YuvSource(source);
  const AVPixFmtDescriptor* out = av_pix_fmt_desc_get(format);
  if (!in || !out || (out->flags & AV_PIX_FMT_FLAG_RGB) ||
      in->log2_chroma_w + in->log2_chroma_h >= out->log2_chroma_w + out->log2_chroma_h)
    return format;
  const AVPixelFormat kept = WithChroma(format, in->log2_chroma_w, in->log2_chroma_h);
  return kept != AV_PIX_FMT_NONE && EncoderTakes(encoder, kept) ? kept : format;
}

// Refuses a clip whose width or height the format's chroma cannot halve
// (x264 takes no odd size in 4:2:0), naming the fix: the 4:4:4 format of
// the same depth where the encoder has one, or an .mkv output (FFV1, RGB).
void CheckSizeFits(const std::string& path, AVPixelFormat format, const AVCodec& encoder,
                   const ClipInfo& source) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  const bool oddWidth = desc->log2_chroma_w > 0 && source.width % 2;
  const bool oddHeight = desc->log2_chroma_h > 0 && source.height % 2;
  if (!oddWidth && !oddHeight) return;
  const AVPixelFormat full = WithChroma(format, 0, 0);
  const std::string fix = full != AV_PIX_FMT_NONE && EncoderTakes(encoder, full)
                              ? "--pix-fmt " + std::string(av_get_pix_fmt_name(full)) +
                                    " (chroma at full size) or an .mkv output takes it"
                              : "an .mkv output takes it";
  throw RunError(path + ": " + av_get_pix_fmt_name(format) + " needs an even width" +
                 (desc->log2_chroma_h > 0 ? " and height" : "") + "; the clip is " +
                 std::to_string(source.width) + "x" + std::to_string(source.height) + "; " + fix);
}

// Bits per sample of the clip as the file holds it, at most the 16 that
// the host carries.
int SourceBits(const ClipInfo& source) {
  return source.floatSamples ? 16 : std::min(source.fileBits, 16);
}

}  // namespace

AVPixelFormat PixelFormatFor(const std::string& path, const VideoCodec& choice,
                             const AVCodec& codec, const std::string& asked,
                             const ClipInfo& source) {
  AVPixelFormat format = DefaultPixelFormat(choice.name, source);
  if (!asked.empty()) {
    format = av_get_pix_fmt(asked.c_str());
    if (format == AV_PIX_FMT_NONE || !EncoderTakes(codec, format))
      throw UsageError("--pix-fmt: the " + std::string(choice.name) + " encoder takes " +
                       PixelFormatsOf(codec) + ", not " + asked);
  } else if (codec.pix_fmts && !EncoderTakes(codec, format)) {
    format = codec.pix_fmts[0];  // an encoder built for fewer depths (an 8-bit x264)
  } else {
    format = KeepSourceChroma(format, codec, source);
  }
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  CheckSizeFits(path, format, codec, source);
  const int bits = desc->comp[0].depth;
  if (asked.empty() && source.hostBits == 16 && bits < SourceBits(source))
    Note(path + ": the input's " +
         (source.floatSamples ? "floating-point" : std::to_string(source.fileBits) + "-bit") +
         " samples are written at " + std::to_string(bits) + " bits, the most " + choice.name +
         " stores here");
  const AVPixFmtDescriptor* in = YuvSource(source);
  if (asked.empty() && in && !(desc->flags & AV_PIX_FMT_FLAG_RGB) &&
      in->log2_chroma_w + in->log2_chroma_h < desc->log2_chroma_w + desc->log2_chroma_h)
    Note(path + ": the input's " + ChromaName(*in) + " chroma is written " + ChromaName(*desc) +
         ", the finest " + choice.name + " stores here");
  if (source.alpha && !(desc->flags & AV_PIX_FMT_FLAG_ALPHA))
    Note(path + ": alpha is not written: " + av_get_pix_fmt_name(format) +
         " has none (.mkv and .mov keep it)");
  return format;
}

void SetCodecOptions(AVCodecContext* e, const VideoCodec& choice, const EncodeOptions& encode,
                     const ClipInfo& source) {
  const std::string name = choice.name;
  CheckRate(choice, encode);
  CheckPreset(choice, encode.preset);
  if (encode.quality) throw UsageError("--quality applies to still images; video takes --crf");
  if (encode.gop && IntraOnly(choice))
    throw UsageError("--gop applies to " +
                     NamesWhere([](const VideoCodec& c) { return !IntraOnly(c); }, "and") +
                     ", not " + name + ", whose frames are each coded alone");
  // The stream says how its frames are scanned, and the encoders that can
  // code the fields of an interlaced clip do.
  e->field_order = AVFieldOrder(source.fieldOrder);
  if (Interlaced(source) && CodesFields(choice))
    e->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
  if (encode.bitRate)
    e->bit_rate = *encode.bitRate;
  else if (choice.crfLimit)
    av_opt_set_double(e->priv_data, "crf", encode.crf.value_or(choice.defaultCrf), 0);
  if (!encode.preset.empty()) av_opt_set(e->priv_data, "preset", encode.preset.c_str(), 0);
  if (name == "prores") {
    e->profile = av_pix_fmt_desc_get(e->pix_fmt)->log2_chroma_w == 0 ? FF_PROFILE_PRORES_4444
                                                                     : FF_PROFILE_PRORES_HQ;
  } else if (name == "ffv1") {
    // Version 3: slices coded in parallel, each with a checksum that lets
    // a later read detect damage.  Pictures of HD size get 24 slices, so
    // that every core has some; smaller ones keep the encoder's choice.
    e->gop_size = 1;
    e->level = 3;
    if (source.width >= 640 && source.height >= 360) e->slices = 24;
    av_opt_set_int(e->priv_data, "slicecrc", 1, 0);
  } else if (name == "h264") {
    // Shardable, x264's choices depend on how many threads it runs, so
    // their number is fixed rather than the machine's: a shard encodes the
    // same on any machine.  Its lookahead runs on the encoding threads
    // rather than a thread of its own: that thread's frame-type decisions
    // for the last frames before a flush (every group ends in one) depend
    // on when it gets to run, so on a busy core the same frames could
    // encode differently from one run to the next.  Otherwise x264 picks
    // its threads and runs its lookahead beside them, as a plain ffmpeg
    // transcode does: the same bytes for the same number of cores.
    if (encode.shardable) {
      e->thread_count = kFixedEncoderThreads;
      av_opt_set(e->priv_data, "x264-params", "sync-lookahead=0", 0);
    }
  } else if (name == "hevc") {
    // x265 prints its settings on stderr itself unless told not to.  Its
    // frames depend on how many it encodes at once, fixed when shardable;
    // its pool of worker threads (every core) changes only the settings it
    // writes into the stream, which are left out.
    const std::string frameThreads =
        encode.shardable ? ":frame-threads=" + std::to_string(kHevcFrameThreads) : "";
    av_opt_set(e->priv_data, "x265-params", ("log-level=error:info=0" + frameThreads).c_str(), 0);
  } else if (name == "vp9") {
    if (!encode.bitRate) e->bit_rate = 0;  // quality set by the rate factor alone
    // libvpx's rows depend on how many threads share them: fixed when
    // shardable, as x264's.
    av_opt_set_int(e->priv_data, "row-mt", 1, 0);
    if (encode.shardable) e->thread_count = kFixedEncoderThreads;
  } else if (name == "av1") {
    if (source.width < kSvtAv1Smallest || source.height < kSvtAv1Smallest)
      throw UsageError("av1: SVT-AV1 takes frames of " + std::to_string(kSvtAv1Smallest) + "x" +
                       std::to_string(kSvtAv1Smallest) + " or more, not " +
                       std::to_string(source.width) + "x" + std::to_string(source.height));
    if (!encode.bitRate) e->bit_rate = 0;
    // Its output is the same on any number of threads, but what it holds
    // grows with them: fixed, so that its memory is the one stated.
    av_opt_set(e->priv_data, "svtav1-params",
               ("lp=" + std::to_string(kFixedEncoderThreads)).c_str(), 0);
  }
  // One encoder for the whole clip puts a keyframe at least every --gop
  // frames; shardable, every group starts with one anyway.
  if (!IntraOnly(choice) && !encode.shardable && encode.gop) e->gop_size = *encode.gop;
}

OutputColor ColorFor(const ClipInfo& source, const AVPixFmtDescriptor& format, bool prores) {
  const VideoColor& c = source.color;
  const bool video = source.kind == MediaKind::kVideo;
  OutputColor out;
  if (video) {
    out.primaries = AVColorPrimaries(c.primaries);
    out.transfer = AVColorTransferCharacteristic(c.transfer);
  }
  if (format.flags & AV_PIX_FMT_FLAG_RGB) {
    out.space = AVCOL_SPC_RGB;
    out.range = AVCOL_RANGE_JPEG;
    return out;
  }
  const bool yuvSource = video && c.space != AVCOL_SPC_UNSPECIFIED && c.space != AVCOL_SPC_RGB;
  const bool hd = GuessedSpace(source.height) == AVCOL_SPC_BT709;
  out.space = yuvSource ? AVColorSpace(c.space) : GuessedSpace(source.height);
  // A video that does not say its primaries or transfer gets none: what
  // the output says of it is what the input said, and the matrix it was
  // read with (noted by the reader).
  if (out.primaries == AVCOL_PRI_UNSPECIFIED && !video)
    out.primaries = hd ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
  if (out.transfer == AVCOL_TRC_UNSPECIFIED && !video)
    out.transfer = hd ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
  // ProRes is limited range by definition.
  out.range =
      yuvSource && c.range == AVCOL_RANGE_JPEG && !prores ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  if (video && (format.log2_chroma_w > 0 || format.log2_chroma_h > 0))
    out.chroma = AVChromaLocation(c.chromaLocation);
  return out;
}

bool HasColorDescription(const ClipInfo& source) {
  const VideoColor& c = source.color;
  return source.kind == MediaKind::kVideo &&
         (c.primaries != AVCOL_PRI_UNSPECIFIED || c.transfer != AVCOL_TRC_UNSPECIFIED ||
          (c.space != AVCOL_SPC_UNSPECIFIED && c.space != AVCOL_SPC_RGB));
}

}  // namespace autocolor::media

// Clips in and out: still images, numbered image sequences, videos and
// animated images behind one reader and one writer interface.
//
// A reader delivers the frames of a clip in order, already converted to the
// host's samples (pixel_convert.h) at the processing depth.  A writer takes
// host frames in order and stores them in the output's own samples.  Stills
// and sequences go through OpenImageIO (image_files.cpp), videos through
// FFmpeg's libraries (video_files.cpp); animated GIF and PNG are read as
// videos of all their frames, animated WebP through libwebp (webp_files.cpp),
// each timed by its own frame delays (animated_images.h).  A video reader
// also hands over the
// compressed packets of the clip's audio streams as it meets them, so that a
// video writer can copy them unchanged; they travel with the frames.
//
// Outputs are written under temporary names beside their final ones and
// renamed into place by Finish; a writer destroyed before Finish leaves
// nothing behind (output_file.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hostkit/frames.h"
#include "media/layer.h"
#include "media/video/video_index.h"

struct AVCodecParameters;
struct AVPacket;
struct AVStream;

namespace autocolor::media {

// What a path names.
enum class MediaKind {
  kStill,     // one image
  kSequence,  // numbered images, a printf-style pattern
  kVideo      // a container with a video stream, or an animated image
};

// Compressed packets copied from input to output unchanged.
struct PacketDeleter {
  void operator()(AVPacket* packet) const;
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using PacketList = std::vector<PacketPtr>;

// Colour description of a YUV video, as FFmpeg numbers it (0: unknown).
struct VideoColor {
  int space = 0;           // AVColorSpace: the YUV matrix
  int range = 0;           // AVColorRange: 1 limited, 2 full
  int primaries = 0;       // AVColorPrimaries
  int transfer = 0;        // AVColorTransferCharacteristic
  int chromaLocation = 0;  // AVChromaLocation: where subsampled chroma sits
};

// A fraction of two integers: a time base (seconds per tick) or a sample
// aspect ratio (pixel width / height).
struct Ratio {
  int num = 0;  // 0: unknown
  int den = 1;
};

// When the frames of a video are shown, as its container stamps them.  A
// phone's clip has frames of varying length, an AVI frames left out; both
// keep their times in the output.
struct FrameTimes {
  Ratio base;                   // the video stream's time base
  std::vector<int64_t> starts;  // when each frame starts, in ticks (empty: unknown)
  int64_t end = 0;              // when the last frame ends, in ticks
  bool constantRate = true;     // every frame starts at its slot of the average rate
};

// Metadata tags, key and value, in file order.
using Tags = std::vector<std::pair<std::string, std::string>>;

// A chapter of a video, in its own time base.
struct Chapter {
  Ratio base;         // seconds per tick
  int64_t start = 0;  // ticks
  int64_t end = 0;    // ticks
  Tags tags;          // its title, among others
};

// How long each frame of a clip shows, where its file says so frame by
// frame (animated images).
struct FrameDelays {
  int64_t ticksPerSecond = 0;      // unit of `durations`
  std::vector<int64_t> durations;  // one a frame, in ticks; empty when not known
};

// What an image file holds beside the samples a host frame carries: its
// metadata (profile, EXIF, IPTC, resolution...) and, where an output can
// store them as they were, its own alpha samples, which the host's 16-bit
// range cannot always hold (it has 32769 levels, a 16-bit file 65536, and
// floating point any value).  Only the image reader and writer look inside.
struct FileExtras;

// What a reader knows of its clip once it is open.
struct ClipInfo {
  MediaKind kind = MediaKind::kStill;  // still, sequence or video
  std::string path;                    // as given on the command line
  int32_t width = 0;                   // pixels per row
  int32_t height = 0;                  // rows
  int32_t frameCount = 1;              // frames in the clip
  FrameRate rate;                      // frames per second
  int hostBits = 8;                    // processing depth: 8 or 16
  int fileBits = 8;                    // bits per sample in the file (8, 10, 16, 32...)
  bool floatSamples = false;           // the file holds floating-point samples
  bool alpha = false;                  // the file carries alpha
  bool grey = false;                   // the file holds grey, not colour
  int64_t firstNumber = 0;             // the number of frame 0: a sequence's own, else --start
  int64_t startMicroseconds = 0;       // video: when its first frame starts
  int64_t fileStartMicroseconds = 0;   // video: when its file starts (its earliest stream),
                                       // where times on the command line count from
  VideoColor color;                    // video: colour description of the source
  int pixelFormat = -1;                // video: its frames' AVPixelFormat as decoded (-1: none)
  int fieldOrder = 0;                  // video: AVFieldOrder (0 unknown, 1 progressive, else
                                       // interlaced, the field first shown and coded)
  std::vector<std::string> notes;      // what reading it had to assume or cannot keep, a line each
  FrameTimes times;                    // video: when each frame is shown
  FrameDelays delays;                  // animated image: each frame's own delay
  Ratio sampleAspect{1, 1};            // shape of a pixel (64:45 for anamorphic PAL 16:9)
  std::vector<StreamSideData> sideData;      // video: the stream's rotation and HDR data
  Tags containerTags;                        // video: the file's metadata (title...)
  Tags videoTags;                            // video: the video stream's metadata (language...)
  std::vector<Chapter> chapters;             // video: its chapters
  std::vector<int32_t> seekFrames;           // video: where decoding may start (video_index.h)
  std::shared_ptr<const VideoIndex> index;   // video: what counting its packets found
  std::shared_ptr<const FileExtras> extras;  // stills and sequences: the first file's metadata
  // What reading holds, for the run's memory plan (render_plan.h).
  uint64_t decodedBytes = 0;  // one frame as read, before conversion (0: as a host frame)
  uint64_t decoderBytes = 0;  // the decoder's own frames: its threads', its references
  int decoders = 1;           // video: decoders side by side (group_decoding.h)
  // What one more reader of the clip holds of its own (FrameReader::ReadAgain),
  // 0 where the clip cannot be read again.
  uint64_t againDecoderBytes = 0;
};

// When frame `frame` of `clip` is shown, in seconds: the time its file
// stamps it with (a video's or an animated image's own), else its slot at
// the clip's rate from the clip's start.
double FrameSeconds(const ClipInfo& clip, int32_t frame);

// A frame as read: the host image and the packets of the other streams
// (audio, subtitles) met before it.
struct SourceFrame {
  hostkit::RgbaImage image;                  // host samples at ClipInfo::hostBits
  PacketList audio;                          // packets to copy, in file order
  std::shared_ptr<const FileExtras> extras;  // for an image output (ReadOptions), else null
};

// A frame decoded but not yet converted to host samples (the engine's
// PendingFrame), and what its file held beside the pixels.
class DecodedFrame : public engine::PendingFrame {
 public:
  // What its file held beside the pixels (SourceFrame::extras), once
  // converted; null for most.
  virtual std::shared_ptr<const FileExtras> Extras() const { return nullptr; }
};

class FrameReader {
 public:
  virtual ~FrameReader() = default;
  const ClipInfo& info() const { return info_; }
  // Moves to frame `index` (from the current position, forward only), without
  // converting the frames passed over.  Throws RunError.
  virtual void SkipTo(int32_t index) = 0;
  // The next frame; false after the last, when `frame->audio` receives the
  // packets that followed it.  Throws RunError on a file that cannot be read.
  virtual bool Next(SourceFrame* frame) = 0;
  // The next frame as Next gives it, with its conversion left for the
  // caller to run, on any thread (a reader may leave decoding there too).
  // False after the last frame, as Next.
  virtual bool NextPending(std::unique_ptr<DecodedFrame>* frame, PacketList* audio);
  // The streams of a video other than the one read (audio, subtitles,
  // attachments...), else none; the reader hands over the packets of its
  // audio and subtitle streams, and the writer keeps what its container
  // can hold.
  virtual std::vector<const AVStream*> CopiedStreams() const { return {}; }
  // The next packet of the streams whose packets the reader hands over
  // (audio and subtitles), in file order, passing over the video without
  // decoding it; false at the end of the file.  For a caller that takes
  // the video from elsewhere (autocolor join) and reads no frames.  Throws
  // RunError.
  virtual bool NextCopiedPacket(PacketPtr* packet);
  // How many frames were decoded so far (converted or passed over).
  int64_t decodedFrames() const { return decoded_.load(); }
  // Another reader of the same clip, for a run that decodes frames again
  // (engine/pipeline/frames_on_demand.h): it reads only the frames, with one
  // decoder on one thread, from frame 0, and moves back as well (MoveTo);
  // null where the clip cannot be read again.  Throws RunError.
  virtual std::unique_ptr<FrameReader> ReadAgain() const { return nullptr; }
  // Moves to frame `start`, forward or back, so that the next frame is
  // `start`: a seek frame of a video (ClipInfo::seekFrames), any frame of
  // a sequence.  Throws RunError.
  virtual void MoveTo(int32_t start);

 protected:
  ClipInfo info_;                    // filled by the opening factory
  std::atomic<int64_t> decoded_{0};  // frames decoded since opening (by the decoder thread)
};

// The frames of `clip` shown from `fromUs` to `toUs`, microseconds counted
// from the start of its file as ffmpeg counts them (-ss and -to): a frame is
// in when from <= its time stamp < to, the frames ffmpeg's trim filter
// keeps.  Frames without time stamps of their own (stills, sequences, a
// video whose stamps are missing) are at the clip's rate from 0.  Unset
// ends are the clip's; last < first when no frame is shown between them.
FrameRange FramesBetween(const ClipInfo& clip, std::optional<int64_t> fromUs,
                         std::optional<int64_t> toUs);

// Processing depth requested with --depth.
enum class DepthChoice {
  kAuto,  // 16 bits when the input has more than 8 bits per channel, else 8
  k8,     // always 8 bits
  k16     // always 16 bits
};

// The largest frame read unless --max-pixels says otherwise: 2^28 pixels
// (16384 x 16384).  A header that claims more is refused before its pixels
// are allocated, so that a small hostile file cannot take the memory of a
// huge one.
constexpr int64_t kDefaultMaxPixels = int64_t(1) << 28;

// How an output is encoded, as the command line asks; what is left empty
// or unset is the output format's default.
struct EncodeOptions {
  std::string codec;          // --codec: a video codec (codec_policy.h) or a still format's own
  std::optional<double> crf;  // --crf: rate factor of h264, hevc, vp9 and av1 (lower is better)
  std::optional<int64_t> bitRate;       // --bitrate: the video's bits a second, in place of --crf
  std::optional<int> quality;           // --quality: 1-100 for stills of lossy formats (JPEG)
  std::string preset;                   // --preset: the encoder's speed preset (h264, hevc)
  std::string pixelFormat;              // --pix-fmt: FFmpeg's name of the video's pixel format
  bool dropAudio = false;               // -an: no audio
  std::string audioCodec;               // --audio-codec: copy or an encoder; empty: copy where
                                        // the container takes the codec, else re-encode
  std::optional<int64_t> audioBitRate;  // --audio-bitrate: of audio encoded; without
                                        // --audio-codec, audio is encoded to have it
  std::optional<int32_t> gop;           // --gop: the longest distance between keyframes (h264,
                                        // hevc, vp9); shardable: frames between fresh encoders,
                                        // else kDefaultGop
  // --shardable (and every piece): encoded so that pieces of the clip join
  // into the bytes of one run: the encoders on a fixed number of threads,
  // the inter-frame codecs in closed groups, each by a fresh encoder.
  // Otherwise one encoder takes the whole clip at its own speed, on threads
  // of its choosing.
  bool shardable = false;
};

// Shardable, the inter-frame codecs are encoded in closed groups of this
// many frames of the clip unless --gop says, each group by a fresh encoder,
// so that a shard that starts on a group encodes exactly as those frames of
// one run.  (x264's own longest keyframe interval.)
inline constexpr int32_t kDefaultGop = 250;

// How inputs are read.
struct ReadOptions {
  DepthChoice depth = DepthChoice::kAuto;   // processing depth
  FrameRate fps;                            // rate of sequences and stills
  std::optional<int64_t> start;             // --start: an input sequence's first number, else
                                            // the number given to frame 0
  int64_t maxPixels = kDefaultMaxPixels;    // largest frame accepted, in pixels
  const std::atomic<bool>* stop = nullptr;  // polled while a video is counted (Ctrl-C)
  bool forImageOutput = false;  // frames carry what an image output may keep (SourceFrame::extras)
  // Only the video is wanted (a shard): a video reader hands over no other
  // packets, and SkipTo seeks to the seek point before a far frame
  // (ClipInfo::seekFrames) rather than decoding up to it.
  bool videoOnly = false;
  // Decoders a video is decoded with side by side where its codec allows
  // (group_decoding.h); 0: as many as keep the cores busy.
  int decoders = 0;
  // Threads of a video's decoder, on the slices of one frame; 0: every
  // core, on frames or slices as the codec decodes fastest.
  int decoderThreads = 0;
  // The frames NextPending hands out are copies, not the decoder's own
  // pictures, for a caller that keeps frames long (a decoder's pool keeps
  // as many pictures as were ever out at once).
  bool copyFrames = false;
  // The run's budget for the frames it holds (--memory), which a reader's
  // own frames keep well within; 0: unknown.
  uint64_t memoryBytes = 0;
  // A video's index as a plan found it (ClipInfo::index): the reader takes
  // it instead of passing over the file to count its frames.  It must be
  // the index of this very file.
  std::shared_ptr<const VideoIndex> index;
};

// Refuses (RunError naming `path`) what cannot be read as a file: a missing
// path, a folder, a FIFO or a device, a file the user may not read.
void CheckInputFile(const std::string& path);

// Refuses (RunError naming `path`) a frame of `width` x `height` above the
// pixel limit, before anything is allocated for it (sizes 0 to 2^31).
void CheckFrameSize(const std::string& path, int64_t width, int64_t height, int64_t maxPixels);

// The processing depth for a file of `fileBits` bits (float counts as 32).
inline int HostBitsFor(DepthChoice depth, int fileBits) {
  if (depth == DepthChoice::k8) return 8;
  if (depth == DepthChoice::k16) return 16;
  return fileBits > 8 ? 16 : 8;
}

// Bytes past the last row of a frame that the media layer's converters
// may touch (swscale reads up to 32 past an odd-width frame): the frames a
// pipeline makes for them have this much spare (hostkit's HostFrame), and a
// frame without it is copied first.
constexpr size_t kConverterSpareBytes = 128;

// Opens `path` as a still, a sequence or a video.  Throws RunError with one
// line naming the file and the reason.  Only regular files are read: a FIFO
// or a device would block or never end.  A frame larger than
// options.maxPixels is refused from its header, before anything is
// allocated for it.
std::unique_ptr<FrameReader> OpenReader(const std::string& path, const ReadOptions& options);

// What a writer holds, for the run's memory plan (render_plan.h).
struct WriterFootprint {
  uint64_t prepared = 0;   // one frame as Prepare leaves it for WritePrepared
  uint64_t preparing = 0;  // what one Prepare takes besides, while it runs
  uint64_t encoder = 0;    // the encoder's own frames (lookahead, references) and buffers
};

class FrameWriter {
 public:
  // Discards whatever was written when Finish did not complete.
  virtual ~FrameWriter() = default;
  // Stores the next frame (host samples) and copies `audio`.  Throws RunError.
  virtual void Write(const hostkit::RgbaImage& image, PacketList audio);
  // The same for a frame read with `extras` (SourceFrame::extras, may be
  // null), which an image writer keeps what it can of.
  void WriteWithExtras(const hostkit::RgbaImage& image, const FileExtras* extras, PacketList audio);
  // The work on the frame at `position` (0 for the first frame written)
  // that needs no other frame: converting its samples, or a whole image
  // file, with `extras` as above.  The samples of `image` are the writer's
  // from then on: a video writer converts them in place.  Runs on any
  // thread, several frames at once.  Throws RunError.
  virtual std::unique_ptr<PreparedFrame> Prepare(int64_t position, const HostPixels& image,
                                                 const FileExtras* extras) = 0;
  // Stores the next prepared frame and copies `audio`, in order.  Throws
  // RunError.
  virtual void WritePrepared(std::unique_ptr<PreparedFrame> frame, PacketList audio) = 0;
  // Copies the last packets, completes the output and renames it into
  // place.  Throws RunError.
  virtual void Finish(PacketList audio) = 0;
  // What it holds of the frames it writes, at most.
  virtual WriterFootprint Footprint() const = 0;
  // Whether storing the frames in order (WritePrepared) is work of its own,
  // as a video's encoder is; false where Prepare does it all (an image
  // file a frame), so that the frames are written as fast as there are
  // sessions to prepare them.
  virtual bool WritesInOrder() const { return true; }

 private:
  int64_t written_ = 0;  // frames stored through Write
};

// How outputs are written.
struct WriteOptions {
  bool overwrite = false;  // replace existing files
  FrameRange frames;       // the source frames that will be written
  EncodeOptions encode{};  // codec, quality and streams the command line asks for
  int pngCompression = 3;  // zlib level of PNG outputs, 0-9
  // A video written as a piece of the clip for autocolor join (segment.h):
  // the video alone, stamped as one run over the whole clip stamps these
  // frames, and `segmentTag` in the container's metadata.
  bool segment = false;
  std::string segmentTag = {};  // what identifies the piece (segment.h)
  // Where in the tag the checksum of the packets goes once they are
  // written (SealPiece).
  std::string segmentPlaceholder = {};
};

// Refuses a name that no output file can have: an empty one, "-" (standard
// output), a folder, and a device or pipe.
void CheckOutputName(const std::string& path);

// Opens an output at `path` for the frames of `source` selected in
// `options` (its name checked as above).  Refuses, before anything is written, an output that
// exists (without overwrite), an unknown format, a still for more than one frame, and audio the
// container cannot hold.  Throws RunError.
std::unique_ptr<FrameWriter> CreateWriter(const std::string& path, const FrameReader& source,
                                          const WriteOptions& options);

// What --quality sets, for --help: "quality of JPEG and WebP outputs, 1 to
// 100 (default: JPEG 98 and WebP 100)".
std::string QualityHelp();

// Writes `image` (host samples; alpha is left out) as the still image
// `path`, in the format its extension names.  Throws RunError.
void WriteStill(const std::string& path, const hostkit::RgbaImage& image, bool overwrite);

// The bytes of a PNG file of `image` (8-bit samples; alpha is left out), for
// a picture that goes inside another file.  Throws RunError.
std::vector<uint8_t> PngBytes(const hostkit::RgbaImage& image);

// The extension of `path`, lower case, without its dot; empty when it has
// none.
std::string LowerExtension(const std::string& path);

// A video output whose frames arrive encoded: autocolor join copies the
// pieces' packets through it.  It is the writer CreateWriter opens for the
// same source and options, with the frames left out: the container, its
// streams, the copied and re-encoded audio, the time stamps and every header
// field are apply's, so that a joined file is the file one run writes.
class PacketWriter {
 public:
  // Discards whatever was written when Finish did not complete.
  virtual ~PacketWriter() = default;
  // The video stream as its encoder describes it, for a piece to be
  // compared with.
  virtual const AVCodecParameters& VideoParameters() const = 0;
  // The time stamp this output gives frame `frame` of the clip, in `base`.
  virtual int64_t StampOf(int32_t frame, Ratio base) const = 0;
  // Copies `others` (packets of the input's other streams as its reader
  // hands them over), then `video`, a packet holding frame `frame` whose
  // decoding time stamp is in `base`; its presentation time and duration
  // are the output's own for that frame.  Throws RunError.
  virtual void Write(PacketPtr video, Ratio base, int32_t frame, PacketList others) = 0;
  // Copies the last packets, completes the output and renames it into
  // place.  Throws RunError.
  virtual void Finish(PacketList others) = 0;
};

// Opens a video output at `path` for all of `source`'s frames, as
// `options` would encode them, whose video packets are copied from a
// stream described by `copied` (a piece's, in the same container).
// Refuses what CreateWriter refuses.  Throws RunError.
std::unique_ptr<PacketWriter> CreateCopyWriter(const std::string& path, const FrameReader& source,
                                               const WriteOptions& options,
                                               const AVCodecParameters& copied);

// Every how many frames of the clip a video output at `path` encoded as
// `encode` asks, shardable, may be cut into pieces that join into the file
// one shardable run writes: its --gop for the codecs whose frames refer to
// others, 1 for the intra-only ones.  Throws UsageError for an unknown
// --codec.
int32_t JoinGrid(const std::string& path, const EncodeOptions& encode);

// The kind of media `path` names for output: a pattern is a sequence, the
// extension of a container (containers.h) is video, anything else a still;
// an extension read as video but not written is refused (UsageError).  Any
// other name is one file, with "%%" read as "%" (sequence_pattern.h).
MediaKind OutputKind(const std::string& path);

// Whether `path` names an image output (a still or a sequence), without
// refusing anything.
bool IsImageOutput(const std::string& path);

}  // namespace autocolor::media

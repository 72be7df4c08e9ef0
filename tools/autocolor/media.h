// Clips in and out: still images, numbered image sequences and videos behind
// one reader and one writer interface.
//
// A reader delivers the frames of a clip in order, already converted to the
// host's samples (pixel_convert.h) at the processing depth.  A writer takes
// host frames in order and stores them in the output's own samples.  Stills
// and sequences go through OpenImageIO (image_files.cpp), videos through
// FFmpeg's libraries (video_files.cpp).  A video reader also hands over the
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
#include <vector>

#include "cli_options.h"
#include "hostkit/frames.h"

struct AVPacket;
struct AVStream;

namespace autocolor::cli {

// What a path names.
enum class MediaKind {
  kStill,     // one image
  kSequence,  // numbered images, a printf-style pattern
  kVideo      // a container with a video stream
};

// Compressed packets copied from input to output unchanged.
struct PacketDeleter {
  void operator()(AVPacket* packet) const;
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using PacketList = std::vector<PacketPtr>;

// Colour description of a YUV video, as FFmpeg numbers it (0: unknown).
struct VideoColor {
  int space = 0;      // AVColorSpace: the YUV matrix
  int range = 0;      // AVColorRange: 1 limited, 2 full
  int primaries = 0;  // AVColorPrimaries
  int transfer = 0;   // AVColorTransferCharacteristic
};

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
  int64_t firstNumber = 0;             // sequence: the number of frame 0
  int64_t startMicroseconds = 0;       // video: when its first frame starts
  VideoColor color;                    // video: colour description of the source
};

// A frame as read: the host image and the audio packets met before it.
struct SourceFrame {
  hostkit::RgbaImage image;  // host samples at ClipInfo::hostBits
  PacketList audio;          // packets to copy, in file order
};

struct HostPixels;

// A frame decoded but not yet converted to host samples.  The conversion
// may run on any thread, beside the conversions of other frames, once.
class PendingFrame {
 public:
  virtual ~PendingFrame() = default;
  // Converts the frame into `out`, which has the clip's size and processing
  // depth.  Throws RunError.
  virtual void ConvertInto(const HostPixels& out) = 0;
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
  virtual bool NextPending(std::unique_ptr<PendingFrame>* frame, PacketList* audio);
  // Streams whose packets the reader hands over (video audio), else none.
  virtual std::vector<const AVStream*> CopiedStreams() const { return {}; }
  // How many frames were decoded so far (converted or passed over).
  int64_t decodedFrames() const { return decoded_.load(); }

 protected:
  ClipInfo info_;                    // filled by the opening factory
  std::atomic<int64_t> decoded_{0};  // frames decoded since opening (by the decoder thread)
};

// How inputs are read.
struct ReadOptions {
  DepthChoice depth = DepthChoice::kAuto;  // processing depth
  FrameRate fps;                           // rate of sequences and stills
  std::optional<int64_t> start;            // forced first number of a sequence
};

// Opens `path` as a still, a sequence or a video.  Throws RunError with one
// line naming the file and the reason.
std::unique_ptr<FrameReader> OpenReader(const std::string& path, const ReadOptions& options);

// A frame made ready for an output by FrameWriter::Prepare.
class PreparedFrame {
 public:
  virtual ~PreparedFrame() = default;
};

class FrameWriter {
 public:
  // Discards whatever was written when Finish did not complete.
  virtual ~FrameWriter() = default;
  // Stores the next frame (host samples) and copies `audio`.  Throws RunError.
  virtual void Write(const hostkit::RgbaImage& image, PacketList audio);
  // The work on the frame at `position` (0 for the first frame written)
  // that needs no other frame: converting its samples, or a whole image
  // file.  Runs on any thread, several frames at once.  Throws RunError.
  virtual std::unique_ptr<PreparedFrame> Prepare(int64_t position, const HostPixels& image) = 0;
  // Stores the next prepared frame and copies `audio`, in order.  Throws
  // RunError.
  virtual void WritePrepared(std::unique_ptr<PreparedFrame> frame, PacketList audio) = 0;
  // Copies the last packets, completes the output and renames it into
  // place.  Throws RunError.
  virtual void Finish(PacketList audio) = 0;

 private:
  int64_t written_ = 0;  // frames stored through Write
};

// How outputs are written.
struct WriteOptions {
  bool overwrite = false;  // replace existing files
  FrameRange frames;       // the source frames that will be written
  int pngCompression = 3;  // zlib level of PNG outputs, 0-9
};

// Opens an output at `path` for the frames of `source` selected in
// `options`.  Refuses, before anything is written, an output that exists
// (without overwrite), an unknown format, a still for more than one frame,
// and audio the container cannot hold.  Throws RunError.
std::unique_ptr<FrameWriter> CreateWriter(const std::string& path, const FrameReader& source,
                                          const WriteOptions& options);

// The kind of media `path` names for output: a pattern is a sequence,
// .mkv, .mp4 and .mov are video, anything else a still.
MediaKind OutputKind(const std::string& path);

}  // namespace autocolor::cli

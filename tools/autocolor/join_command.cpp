// autocolor join: the pieces that a plan's shards wrote, put together into
// the file one apply of the whole clip writes.
//
// Nothing is decoded or encoded: the pieces' video packets are copied in
// the order of their frames, and the input's audio is copied once, through
// the same writer as apply's (media.h: PacketWriter), so that the
// container, its streams and its headers are apply's own.  Before anything
// is written every piece is checked: that it is a piece, of this input,
// rendered with the same settings and encoded alike as the others, and that
// together they hold every frame of the clip once.  Each piece is then
// checked again as it is copied: it starts with a keyframe and holds
// exactly the frames its tag names.
extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>
#include <set>

#include "cli_errors.h"
#include "commands.h"
#include "progress.h"
#include "segment.h"

namespace autocolor::cli {
namespace {

struct InputCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using DemuxerPtr = std::unique_ptr<AVFormatContext, InputCloser>;

DemuxerPtr OpenDemuxer(const std::string& path, const std::string& what) {
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
    throw RunError(path + ": cannot be read as " + what);
  return DemuxerPtr(raw);
}

PacketPtr NewPacket() {
  PacketPtr p(av_packet_alloc());
  if (!p) throw std::bad_alloc();
  return p;
}

// One piece, open.
struct Piece {
  std::string path;   // as given
  PieceTag tag;       // what it says of itself
  DemuxerPtr file;    // its demuxer
  AVStream* video{};  // its one stream
};

Piece OpenPiece(const std::string& path) {
  Piece piece;
  piece.path = path;
  piece.file = OpenDemuxer(path, "a piece");
  const AVDictionaryEntry* tag = av_dict_get(piece.file->metadata, kSegmentTagKey, nullptr, 0);
  std::optional<PieceTag> parsed = tag ? ParsePieceTag(tag->value) : std::nullopt;
  if (!parsed || piece.file->nb_streams != 1 ||
      piece.file->streams[0]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
    throw RunError(path + ": not a piece written by autocolor apply --segment");
  piece.tag = *parsed;
  piece.video = piece.file->streams[0];
  return piece;
}

std::string RangeText(int32_t first, int32_t last) {
  return first == last ? "frame " + std::to_string(first)
                       : "frames " + std::to_string(first) + "-" + std::to_string(last);
}

bool SameEncoding(const AVCodecParameters& a, const AVCodecParameters& b) {
  return a.codec_id == b.codec_id && a.width == b.width && a.height == b.height &&
         a.extradata_size == b.extradata_size &&
         (a.extradata_size == 0 ||
          std::memcmp(a.extradata, b.extradata, size_t(a.extradata_size)) == 0);
}

std::string LowerExtension(const std::string& path) {
  const size_t slash = path.rfind('/'), dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return ext;
}

// Everything that can be told before a byte is written; sorts the pieces
// by their frames.
void CheckPieces(const Options& options, const ClipInfo& clip, std::vector<Piece>* pieces) {
  const std::string input = InputFingerprint(options.input);
  const Piece& first = pieces->front();
  for (const Piece& p : *pieces) {
    if (p.tag.input != input || p.tag.clipFrames != clip.frameCount)
      throw RunError(p.path + ": a piece of another input (" + p.tag.inputName + "), not of " +
                     options.input);
    if (p.tag.settings != first.tag.settings)
      throw RunError(p.path + ": rendered with other settings than " + first.path);
    if (!SameEncoding(*p.video->codecpar, *first.video->codecpar) ||
        LowerExtension(p.path) != LowerExtension(first.path))
      throw RunError(p.path + ": encoded otherwise than " + first.path);
  }
  if (LowerExtension(options.output) != LowerExtension(first.path))
    throw UsageError("join: " + options.output + " must be a " + LowerExtension(first.path) +
                     " like its pieces");
  std::sort(pieces->begin(), pieces->end(),
            [](const Piece& a, const Piece& b) { return a.tag.first < b.tag.first; });
  int32_t next = 0;  // the first frame no piece holds so far
  const Piece* before = nullptr;
  for (const Piece& p : *pieces) {
    if (p.tag.first < next)
      throw RunError(p.path + " (" + RangeText(p.tag.first, p.tag.last) + ") overlaps " +
                     before->path + " (" + RangeText(before->tag.first, before->tag.last) + ")");
    if (p.tag.first > next)
      throw RunError(RangeText(next, p.tag.first - 1) + " of " + options.input +
                     " are in no piece");
    next = p.tag.last + 1;
    before = &p;
  }
  if (next < clip.frameCount)
    throw RunError(RangeText(next, clip.frameCount - 1) + " of " + options.input +
                   " are in no piece");
}

// The packets of the input's streams that an apply copies, in file order,
// handed out up to a time.
class CopiedAudio {
 public:
  CopiedAudio(const std::string& path, const FrameReader& reader) : clip_(reader.info()) {
    std::set<int> copied;
    for (const AVStream* s : reader.CopiedStreams()) copied.insert(s->index);
    if (copied.empty()) return;
    // Read as apply's reader reads it, so that the packets carry the same
    // durations.
    file_ = OpenDemuxer(path, "a video");
    if (avformat_find_stream_info(file_.get(), nullptr) < 0)
      throw RunError(path + ": corrupt video");
    for (unsigned i = 0; i < file_->nb_streams; ++i)
      if (!copied.count(int(i))) file_->streams[i]->discard = AVDISCARD_ALL;
    next_ = NewPacket();
    Read();
  }

  // The packets that start before `us` microseconds into the clip (all of
  // them when `us` is INT64_MAX).
  PacketList Until(int64_t us) {
    PacketList taken;
    while (next_ && (us == INT64_MAX || StartUs(*next_) < us)) {
      taken.push_back(std::move(next_));
      next_ = NewPacket();
      Read();
    }
    return taken;
  }

 private:
  void Read() {
    for (;;) {
      const int r = av_read_frame(file_.get(), next_.get());
      if (r == AVERROR_EOF) {
        next_.reset();
        return;
      }
      if (r < 0) throw RunError(clip_.path + ": corrupt or truncated video");
      if (file_->streams[next_->stream_index]->discard != AVDISCARD_ALL) return;
      av_packet_unref(next_.get());
    }
  }

  int64_t StartUs(const AVPacket& p) const {
    if (p.pts == AV_NOPTS_VALUE) return INT64_MIN;
    return av_rescale_q(p.pts, file_->streams[p.stream_index]->time_base, AV_TIME_BASE_Q) -
           clip_.startMicroseconds;
  }

  ClipInfo clip_;    // the input
  DemuxerPtr file_;  // its demuxer, when it has audio to copy
  PacketPtr next_;   // the next packet, or null at the end
};

// Copies the video packets of `piece` to `writer`, each after the audio
// before it.
void CopyPiece(Piece& piece, const ClipInfo& clip, CopiedAudio& audio, PacketWriter& writer,
               Progress& progress) {
  const AVRational ticks = {int(clip.rate.den), int(clip.rate.num)};  // one a frame
  const PieceTag& tag = piece.tag;
  std::vector<bool> seen(size_t(tag.last - tag.first + 1), false);
  int64_t offset = 0;  // from the piece's own time stamps to the clip's frames
  size_t count = 0;
  for (;;) {
    if (StopRequested().load()) throw Interrupted();
    PacketPtr packet = NewPacket();
    const int r = av_read_frame(piece.file.get(), packet.get());
    if (r == AVERROR_EOF) break;
    if (r < 0) throw RunError(piece.path + ": corrupt or truncated piece");
    av_packet_rescale_ts(packet.get(), piece.video->time_base, ticks);
    if (count == 0) {
      if (!(packet->flags & AV_PKT_FLAG_KEY) || packet->pts == AV_NOPTS_VALUE)
        throw RunError(piece.path + ": does not start with a keyframe");
      offset = tag.first - packet->pts;
    }
    if (packet->pts == AV_NOPTS_VALUE) throw RunError(piece.path + ": a frame has no time stamp");
    packet->pts += offset;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts += offset;
    const int64_t at = packet->pts - tag.first;
    if (at < 0 || at >= int64_t(seen.size()) || seen[size_t(at)])
      throw RunError(piece.path + ": holds frames other than its " +
                     RangeText(tag.first, tag.last));
    seen[size_t(at)] = true;
    ++count;
    const int64_t shown = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    PacketList before =
        audio.Until(av_rescale(shown + 1, int64_t(clip.rate.den) * AV_TIME_BASE, clip.rate.num));
    writer.Write(std::move(packet), std::move(before));
    progress.Update(tag.first + int64_t(count));
  }
  if (count != seen.size())
    throw RunError(piece.path + ": holds " + std::to_string(count) + " of the " +
                   std::to_string(seen.size()) + " frames of its " +
                   RangeText(tag.first, tag.last) + " (cut short?)");
}

}  // namespace

void RunJoin(const Options& options) {
  av_log_set_level(AV_LOG_ERROR);
  std::unique_ptr<FrameReader> reader = OpenReader(options.input, ReadOptions{});
  const ClipInfo& clip = reader->info();
  std::vector<Piece> pieces;
  for (const std::string& path : options.inputs) pieces.push_back(OpenPiece(path));
  CheckPieces(options, clip, &pieces);
  std::unique_ptr<PacketWriter> writer =
      CreateCopyWriter(options.output, *reader, *pieces.front().video->codecpar, options.overwrite);
  CopiedAudio audio(options.input, *reader);
  Progress progress(clip.frameCount, "autocolor join", options.quiet);
  for (Piece& piece : pieces) CopyPiece(piece, clip, audio, *writer, progress);
  writer->Finish(audio.Until(INT64_MAX));
  progress.Finish();
}

}  // namespace autocolor::cli

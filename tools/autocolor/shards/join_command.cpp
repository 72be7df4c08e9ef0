// autocolor join: the pieces that a plan's shards wrote, put together into
// the file one apply of the whole clip writes.
//
// Nothing of the video is decoded or encoded: the pieces' packets are
// copied in the order of their frames through apply's own writer
// (media.h: PacketWriter), which stamps each frame as apply does and adds
// what apply takes from the input: its audio (copied or re-encoded), its
// subtitles, chapters and tags, read from the input once.  Before anything
// is written every piece is checked: that it is a piece, of this input,
// rendered with the same settings as the others and encoded as this join
// is told to encode, and that together they hold every frame of the clip
// once.  Each piece is then checked again as it is copied: it starts with
// a keyframe, holds exactly the frames its tag names, and its packets match
// the checksum in its tag.
extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <climits>
#include <map>

#include "cli_errors.h"
#include "commands.h"
#include "copied_packets.h"
#include "engine/notes.h"
#include "media/containers.h"
#include "media/video/av_support.h"
#include "media/video/piece_seal.h"
#include "progress.h"
#include "shards/segment.h"

namespace autocolor::cli {
namespace {

// One piece, open.
struct Piece {
  std::string path;   // as given
  PieceTag tag;       // what it says of itself
  InputPtr file;      // its demuxer
  AVStream* video{};  // its one stream
};

Piece OpenPiece(const std::string& path) {
  CheckInputFile(path);
  Piece piece;
  piece.path = path;
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
    throw RunError(path + ": not a piece written by autocolor apply --segment");
  piece.file.reset(raw);
  const AVDictionaryEntry* tag = av_dict_get(raw->metadata, SegmentTagKey(path), nullptr, 0);
  std::optional<PieceTag> parsed = tag ? ParsePieceTag(tag->value) : std::nullopt;
  if (!parsed || raw->nb_streams != 1 ||
      raw->streams[0]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
    throw RunError(path + ": not a piece written by autocolor apply --segment");
  piece.tag = *parsed;
  piece.video = raw->streams[0];
  return piece;
}

std::string RangeText(int32_t first, int32_t last) {
  return first == last ? "frame " + std::to_string(first)
                       : "frames " + std::to_string(first) + "-" + std::to_string(last);
}

bool SamePicture(const AVCodecParameters& a, const AVCodecParameters& b) {
  return a.codec_id == b.codec_id && a.width == b.width && a.height == b.height;
}

// What can be told of the pieces alone and against the input and this
// join's options; sorts them by their frames.
void CheckPieces(const Options& options, const ClipInfo& clip, std::vector<Piece>* pieces) {
  const std::string input = InputFingerprint(options.input);
  const std::string encoding = EncodingFingerprint(options);
  const Piece& first = pieces->front();
  for (const Piece& p : *pieces) {
    if (p.tag.input != input || p.tag.clipFrames != clip.frameCount)
      throw RunError(p.path + ": a piece of another input (" + p.tag.inputName + "), not of " +
                     options.input);
    if (p.tag.settings != first.tag.settings)
      throw RunError(p.path + ": rendered with other settings than " + first.path);
    if (!SamePicture(*p.video->codecpar, *first.video->codecpar) ||
        !SameExtradata(p.video->codecpar->extradata, p.video->codecpar->extradata_size,
                       first.video->codecpar->extradata, first.video->codecpar->extradata_size) ||
        av_cmp_q(p.video->time_base, first.video->time_base) != 0 ||
        LowerExtension(p.path) != LowerExtension(first.path))
      throw RunError(p.path + ": encoded otherwise than " + first.path);
    if (p.tag.encoding != encoding)
      throw UsageError(
          p.path +
          ": encoded with other options than this join's; give it the plan's "
          "--codec, --crf, --bitrate, --preset, --pix-fmt, --gop, --depth, --fps and --start");
  }
  if (LowerExtension(options.output) != LowerExtension(first.path))
    throw UsageError("join: " + options.output + " must be a ." + LowerExtension(first.path) +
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

// Copies the video packets of `piece` to `writer`, each after the other
// streams' packets before it.
void CopyPiece(Piece& piece, const ClipInfo& clip, OtherPackets& others, PacketWriter& writer,
               Progress& progress) {
  const PieceTag& tag = piece.tag;
  const Ratio base{piece.video->time_base.num, piece.video->time_base.den};
  std::vector<bool> seen(size_t(tag.last - tag.first + 1), false);
  // A muxer may move a file's time stamps (so that none is negative); the
  // first packet, a keyframe, is the first frame.
  int64_t offset = 0;
  int32_t furthest = tag.first;  // the latest frame copied so far
  size_t count = 0;
  PacketChecksum checksum;
  PacketPtr packet = NewPacket();
  for (;;) {
    if (StopRequested().load()) throw Interrupted();
    const int r = av_read_frame(piece.file.get(), packet.get());
    if (r == AVERROR_EOF) break;
    if (r < 0 || (packet->flags & AV_PKT_FLAG_CORRUPT))
      throw RunError(piece.path + ": corrupt or truncated piece");
    if (packet->pts == AV_NOPTS_VALUE) throw RunError(piece.path + ": a frame has no time stamp");
    checksum.Add(*packet);
    if (count == 0) {
      if (!(packet->flags & AV_PKT_FLAG_KEY))
        throw RunError(piece.path + ": does not start with a keyframe");
      offset = writer.StampOf(tag.first, base) - packet->pts;
    }
    packet->pts += offset;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts += offset;
    // The frame whose stamp the packet carries.
    int32_t lo = tag.first, hi = tag.last;
    while (lo < hi) {
      const int32_t mid = lo + (hi - lo) / 2;
      if (writer.StampOf(mid, base) < packet->pts)
        lo = mid + 1;
      else
        hi = mid;
    }
    const size_t at = size_t(lo - tag.first);
    if (writer.StampOf(lo, base) != packet->pts || seen[at])
      throw RunError(piece.path + ": holds frames other than its " +
                     RangeText(tag.first, tag.last));
    seen[at] = true;
    ++count;
    furthest = std::max(furthest, lo);
    writer.Write(std::move(packet), base, lo, others.Before(FrameEndUs(clip, furthest)));
    packet = NewPacket();
    progress.Update(tag.first + int64_t(count));
  }
  if (count != seen.size())
    throw RunError(piece.path + ": holds " + std::to_string(count) + " of the " +
                   std::to_string(seen.size()) + " frames of its " +
                   RangeText(tag.first, tag.last) + " (cut short?)");
  if (checksum.Finish() != tag.packets)
    throw RunError(piece.path +
                   ": damaged: its packets are not the ones it was written with (a fault on the "
                   "disk or on the way?)");
}

}  // namespace

void RunJoin(const Options& options) {
  if (OutputKind(options.output) != MediaKind::kVideo)
    throw UsageError("join writes a video; " + options.output + " is not " +
                     ExtensionList(nullptr, "or"));
  std::unique_ptr<FrameReader> reader = OpenInput(options);
  const ClipInfo& clip = reader->info();
  std::vector<Piece> pieces;
  for (const std::string& path : options.inputs) pieces.push_back(OpenPiece(path));
  CheckPieces(options, clip, &pieces);
  std::unique_ptr<PacketWriter> writer = CreateCopyWriter(
      options.output, *reader, WriteOptionsFor(options, clip, {0, clip.frameCount - 1}),
      *pieces.front().video->codecpar);
  if (!SamePicture(*pieces.front().video->codecpar, writer->VideoParameters()))
    throw RunError(pieces.front().path + ": encoded otherwise than " + options.output +
                   " would be");
  ReleaseNotes();
  OtherPackets others(*reader);
  Progress progress(clip.frameCount, "autocolor join", !options.progress);
  for (Piece& piece : pieces) CopyPiece(piece, clip, others, *writer, progress);
  writer->Finish(others.Before(INT64_MAX));
  progress.Finish();
}

}  // namespace autocolor::cli

/*
 * Describes, names and cuts the pieces of a clip rendered in shards. SplitClip and PiecePath serve
 * the planning side; WriteOptionsFor checks one range and builds its tag from the input, settings
 * and encoding fingerprints, and ParsePieceTag undoes FormatPieceTag. Every fingerprint runs
 * through the Fingerprint class, so a change to what is hashed, or to its order or spelling, makes
 * tags and plan indexes written before it stop matching.
 */
#include "shards/segment.h"

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "cli_errors.h"
#include "commands.h"
#include "media/containers.h"
#include "media/output/output_file.h"
#include "media/video/codec_policy.h"
#include "media/video/piece_seal.h"

namespace autocolor::cli {
namespace {

// FNV-1a, 64 bits: a fingerprint, not a defence against forgery.
class Fingerprint {
 public:
  void Add(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    // The xor comes before the multiplication, as FNV-1a has it; the product wraps modulo 2^64,
    // which unsigned arithmetic defines.
    for (size_t i = 0; i < size; ++i) hash_ = (hash_ ^ bytes[i]) * 0x100000001b3ull;
  }
  // The terminating null is hashed too, so that "ab" then "c" differs from "a" then "bc".
  void Add(const std::string& text) { Add(text.data(), text.size() + 1); }
  std::string Hex() const {
    // Sixteen digits and the null; zero padding keeps every fingerprint the same length.
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, hash_);
    return text;
  }

 private:
  uint64_t hash_ = 0xcbf29ce484222325ull;  // the FNV offset basis
};

// Bytes hashed at each end of a file.
constexpr std::streamoff kEndBytes = 1 << 20;

// Adds `count` bytes of `in` from `offset`.
void AddBytes(std::ifstream& in, std::streamoff offset, std::streamoff count, Fingerprint* f) {
  std::vector<char> bytes(static_cast<size_t>(count));
  in.seekg(offset);
  in.read(bytes.data(), count);
  // Counts only the bytes that arrived, so a short read does not hash the zeros left in the
  // buffer.
  f->Add(bytes.data(), size_t(in.gcount()));
}

// The file's fingerprint, or false when `path` names no regular file.
bool FileFingerprint(const std::string& path, std::string* hex) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw RunError(path + ": cannot be read");
  Fingerprint f;
  const int64_t size = st.st_size;
  // The length goes in first, as the bytes between the two ends are not read: files alike at both
  // ends but of different sizes still differ.
  f.Add(&size, sizeof size);
  AddBytes(in, 0, std::min<std::streamoff>(size, kEndBytes), &f);
  // The tail never starts inside the head. A file of 3 MiB is read again from 2 MiB; one of 1.5
  // MiB from 1 MiB, not 0.5, so the read asks for more than is left and hits the end of the file.
  if (size > kEndBytes)
    AddBytes(in, std::max<std::streamoff>(size - kEndBytes, kEndBytes), kEndBytes, &f);
  // Such a short read sets the end and fail bits together, so only a failure without the end bit
  // is an error.
  if (!in && !in.eof()) throw RunError(path + ": cannot be read");
  *hex = f.Hex();
  return true;
}

// Spells a timeline as text to hash: a keyed one that is no checkbox, with 0.5 at frame 0 and 1 at
// frame 24, gives "sk 0:0.5 24:1". Seventeen digits keep any two different doubles apart.
std::string KeysText(const ParamTimeline& t) {
  std::ostringstream s;
  s.precision(17);
  s << (t.kind == ParamKind::kCheckbox ? "c" : "s") << (t.keyed ? "k" : "v");
  for (const hostkit::Keyframe& k : t.keys) s << ' ' << k.frame << ':' << k.value;
  return s.str();
}

// The range apply writes, checked as a piece that joins back.
void CheckPieceRange(const Options& options, const ClipInfo& clip, FrameRange range) {
  CheckSegmentable("--segment", options.output, options.encode);
  const int32_t grid = JoinGrid(options.output, options.encode);
  // The clip's last group may be short, so its last frame is an end as well. With a grid of 48 and
  // 100 frames, 48-95 and 96-99 pass, while 0-49 does not.
  const bool ends = range.last == clip.frameCount - 1 || (range.last + 1) % grid == 0;
  if (range.first % grid != 0 || !ends)
    throw UsageError("--segment: the output's codec is encoded in groups of " +
                     std::to_string(grid) +
                     " frames (--gop), and a piece starts and ends on one; " + "frames " +
                     std::to_string(range.first) + "-" + std::to_string(range.last) + " do not");
}

}  // namespace

void CheckSegmentable(const std::string& who, const std::string& output,
                      const EncodeOptions& encode) {
  if (OutputKind(output) != MediaKind::kVideo)
    throw UsageError(who + " writes video pieces; " + output + " is not " +
                     ExtensionList(nullptr, "or"));
  // A container without time stamps (AVI) stores only the order of its
  // packets, so the frames of a piece whose codec reorders them could not
  // be told apart.
  const Container& container = *ContainerOf(output);
  // A grid above 1 stands for a codec that may reorder frames, since the intra-only ones have a
  // grid of 1.
  if (!container.timeStamps && JoinGrid(output, encode) > 1)
    throw UsageError(who + ": ." + container.extension +
                     " holds no time stamps to put the frames of " + encode.codec +
                     " back in order; split into .mkv, .mp4 or .mov");
}

// Fields before the name must hold no semicolon, as ParsePieceTag splits there; it finds them by
// key, so their order among themselves is free.
std::string FormatPieceTag(const PieceTag& tag) {
  return "frames=" + std::to_string(tag.first) + "-" + std::to_string(tag.last) +
         ";clip=" + std::to_string(tag.clipFrames) + ";input=" + tag.input +
         ";settings=" + tag.settings + ";encoding=" + tag.encoding + ";packets=" + tag.packets +
         ";name=" + tag.inputName;
}

// Refuses a text that lacks a field or whose numbers make no range. Keys it does not know are
// ignored, and of a repeated key the last value counts.
std::optional<PieceTag> ParsePieceTag(const std::string& text) {
  std::map<std::string, std::string> fields;
  std::istringstream in(text);
  std::string field;
  // The name comes last and may hold anything but a line break.
  while (std::getline(in, field, ';')) {
    const size_t eq = field.find('=');
    if (eq == std::string::npos) return std::nullopt;
    const std::string key = field.substr(0, eq);
    if (key == "name") {
      std::string rest;
      std::getline(in, rest, '\n');
      // The semicolon that ended `field` was consumed, so it is put back: "name=a;b.mkv" arrives
      // as "name=a" and "b.mkv" and becomes "a;b.mkv".
      fields[key] = field.substr(eq + 1) + (rest.empty() ? "" : ";" + rest);
      break;
    }
    fields[key] = field.substr(eq + 1);
  }
  for (const char* key : {"frames", "clip", "input", "settings", "encoding", "packets", "name"})
    if (!fields.count(key)) return std::nullopt;
  PieceTag tag;
  int64_t first = 0, last = 0, clip = 0;
  const std::string& frames = fields["frames"];
  const size_t dash = frames.find('-');
  // All three numbers are limited to INT32_MAX, which the casts below rely on. Frames count from
  // 0, so 48-95 needs a clip of at least 96.
  if (dash == std::string::npos || !ParseCount(frames.substr(0, dash), INT32_MAX, &first) ||
      !ParseCount(frames.substr(dash + 1), INT32_MAX, &last) ||
      !ParseCount(fields["clip"], INT32_MAX, &clip) || last < first || last >= clip)
    return std::nullopt;
  tag.first = int32_t(first);
  tag.last = int32_t(last);
  tag.clipFrames = int32_t(clip);
  tag.input = fields["input"];
  tag.settings = fields["settings"];
  tag.encoding = fields["encoding"];
  tag.packets = fields["packets"];
  tag.inputName = fields["name"];
  return tag;
}

std::string InputFingerprint(const std::string& path) {
  std::string hex;
  if (FileFingerprint(path, &hex)) return hex;
  // No regular file has this name, as with a sequence's pattern: the text of the path is hashed,
  // so the same files under another spelling give another fingerprint. A regular file that cannot
  // be opened throws instead of coming here.
  Fingerprint f;
  f.Add(path);
  return f.Hex();
}

std::string EncodingFingerprint(const Options& options) {
  const EncodeOptions& e = options.encode;
  Fingerprint f;
  // A dash marks an absent start number, which thus differs from a start of 0.
  f.Add("depth" + std::to_string(int(options.depth)) + " fps" + std::to_string(options.fps.num) +
        "/" + std::to_string(options.fps.den) + " start" +
        (options.start ? std::to_string(*options.start) : "-"));
  // The codec by its row, whichever of its names was given.
  const std::string codec = OutputKind(options.output) == MediaKind::kVideo && !e.codec.empty()
                                ? CodecFor(options.output, e.codec).name
                                : e.codec;
  std::ostringstream rate;
  rate.precision(17);
  // Unset rates are hashed as -1, so leaving out --crf differs from naming the codec's default. An
  // unset --gop, in contrast, is hashed as the default number and matches it.
  rate << " crf " << (e.crf ? *e.crf : -1.0) << " bitrate " << e.bitRate.value_or(-1);
  f.Add("codec " + codec + rate.str() + " preset " + e.preset + " pix-fmt " + e.pixelFormat +
        " gop " + std::to_string(e.gop.value_or(kDefaultGop)));
  return f.Hex();
}

std::string SettingsFingerprint(const Options& options) {
  Fingerprint f;
  for (const auto& [index, timeline] : options.params)
    f.Add(std::to_string(index) + KeysText(timeline));
  f.Add("host" + std::to_string(int(options.host)));
  f.Add(EncodingFingerprint(options));
  std::string module;
  // The module counts by its content, not its path, so a copy elsewhere matches. When the path
  // names no regular file, nothing is added for it.
  if (FileFingerprint(ModulePath(options), &module)) f.Add(module);
  return f.Hex();
}

WriteOptions WriteOptionsFor(const Options& options, const ClipInfo& clip, FrameRange range) {
  WriteOptions write{options.overwrite, range, options.encode, options.pngCompression};
  // Without --segment the range goes through unchecked and no file is fingerprinted.
  if (!options.segment) return write;
  CheckPieceRange(options, clip, range);
  write.segment = true;
  write.encode.shardable = true;  // a piece joins into the bytes of one shardable run
  write.segmentPlaceholder = ChecksumPlaceholder();
  // The values follow PieceTag's order of fields; several neighbours are plain strings, so the
  // compiler would not notice a swap. The checksum is a placeholder until the packets are written,
  // when SealPiece replaces it.
  write.segmentTag =
      FormatPieceTag({range.first, range.last, clip.frameCount, InputFingerprint(options.input),
                      SettingsFingerprint(options), EncodingFingerprint(options),
                      write.segmentPlaceholder, FileNameOf(options.input)});
  return write;
}

std::string PiecePath(const std::string& output, int32_t index, int32_t count) {
  const size_t slash = output.rfind('/');
  size_t dot = output.rfind('.');
  // A dot before the last slash belongs to a directory: "v1.2/out" has no extension, and the
  // shard's part goes at its end.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = output.size();
  // Numbers are padded to the width of `count`, so names sort in shard order: index 1 of 12 gives
  // ".shard-02-of-12".
  const int width = int(std::to_string(count).size());
  char middle[64];
  std::snprintf(middle, sizeof middle, ".shard-%0*d-of-%0*d", width, index + 1, width, count);
  return output.substr(0, dot) + middle + output.substr(dot);
}

// Needs at least one frame, since the number of groups is the upper bound of the clamp below.
// Works in 64 bits where sums and products could pass the range of int32_t.
std::vector<FrameRange> SplitClip(const ShardSplit& split) {
  const int32_t n = split.frameCount;
  const int32_t grid = std::max(1, split.grid);
  // Rounded up, as a short last group counts: 100 frames on a grid of 48 make 3 groups.
  const int64_t groups = (int64_t(n) + grid - 1) / grid;
  int64_t count = split.shards;
  if (split.shards > groups)
    throw UsageError("--shards " + std::to_string(split.shards) + ": the clip has " +
                     (grid > 1 ? std::to_string(groups) + " groups of " + std::to_string(grid) +
                                     " frames (--gop) to split"
                               : std::to_string(n) + " frames"));
  // A shard length overrides a shard count. 100 frames in shards of 40 ask for 3.
  if (split.shardFrames > 0) count = (int64_t(n) + split.shardFrames - 1) / split.shardFrames;
  // With neither option the count is 0 and becomes one shard; a shard length below the grid ends
  // up as one shard per group.
  count = std::clamp<int64_t>(count, 1, groups);
  // Even shares of the groups, then (a grid of 1) each boundary moved to
  // where its shard's decoding would start on a seek point.
  std::vector<int32_t> starts = {0};
  const int64_t length = n / count;
  for (int64_t i = 1; i < count; ++i) {
    // Because `count` is at most `groups`, these starts strictly increase and no shard is empty.
    // Three groups of 48 in two shards put the boundary at 1 * 48, giving 0-47 and 48-99 for 100
    // frames.
    int64_t start = (groups * i / count) * grid;
    if (grid == 1 && split.seek) {
      // Looks for the seek point from the place where decoding would begin. With shards of 100
      // frames, a start of 100 and a lead of 5, a point at 90 moves the start to 95, within the 12
      // frames allowed; a point at 80 would mean 85, too far, and the start stays. Comparing with
      // the previous start keeps the shard before from becoming empty.
      const int32_t point = SeekFrameBefore(*split.seek, int32_t(start - split.lead));
      const int64_t moved = int64_t(point) + split.lead;
      if (point >= 0 && start - moved <= length / 8 && moved > starts.back()) start = moved;
    }
    starts.push_back(int32_t(start));
  }
  // Ranges include their last frame, so each ends one before the next start and the last at n - 1,
  // leaving no gap or overlap.
  std::vector<FrameRange> ranges;
  for (size_t i = 0; i < starts.size(); ++i)
    ranges.push_back({starts[i], i + 1 < starts.size() ? starts[i + 1] - 1 : n - 1});
  return ranges;
}

}  // namespace autocolor::cli

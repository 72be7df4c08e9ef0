#include "media/animation/animated_images.h"

extern "C" {
#include <libavutil/rational.h>
}

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numeric>

namespace autocolor::media {
namespace {

// Reads a file front to back, skipping what is not needed, and never past
// its end.
class ByteReader {
 public:
  explicit ByteReader(const std::string& path) : in_(path, std::ios::binary | std::ios::ate) {
    const std::streamoff end = in_ ? std::streamoff(in_.tellg()) : 0;
    size_ = end > 0 ? uint64_t(end) : 0;
    in_.seekg(0);
  }
  // The next `n` bytes; false when the file ends first.
  bool Read(uint8_t* out, size_t n) {
    if (n > size_ - position_) return false;
    in_.read(reinterpret_cast<char*>(out), std::streamsize(n));
    position_ += n;
    return bool(in_);
  }
  bool Skip(uint64_t n) {
    if (n > size_ - position_) return false;
    position_ += n;
    // Short runs (GIF's sub-blocks) through the buffer, long ones by seeking.
    if (n < 65536)
      in_.ignore(std::streamsize(n));
    else
      in_.seekg(std::streamoff(position_));
    return bool(in_);
  }
  void Seek(uint64_t position) {
    position_ = std::min(position, size_);
    in_.seekg(std::streamoff(position_));
  }
  uint64_t position() const { return position_; }

 private:
  std::ifstream in_;       // the file
  uint64_t size_ = 0;      // its length in bytes
  uint64_t position_ = 0;  // bytes read or skipped
};

uint32_t BigEndian32(const uint8_t* b) {
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}
uint32_t LittleEndian(const uint8_t* b, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[i];
  return v;
}

// The outcome of walking an animation's blocks: the delays of the frames
// found, and whether the walk reached the file's proper end.
struct Walk {
  FrameDelays times;  // delays of the frames found
  int64_t width = 0;  // the canvas the frames are shown on, as its header says
  int64_t height = 0;
  size_t frames = 0;                  // frames the file holds by its own count, or as found
  bool complete = false;              // the structure ended where it should
  std::vector<uint64_t> delayPlaces;  // GIF: where each frame's delay sits, 0 where none
};

// GIF: the screen descriptor and its colour table, then extension blocks
// (a graphic control extension holds the delay of the image after it) and
// image blocks, each a run of sub-blocks, up to the trailer byte.
Walk WalkGif(ByteReader& in) {
  Walk walk;
  walk.times.ticksPerSecond = 100;
  uint8_t screen[7];
  if (!in.Read(screen, 7) || ((screen[4] & 0x80) && !in.Skip(3u << ((screen[4] & 7) + 1))))
    return walk;
  walk.width = LittleEndian(screen, 2);
  walk.height = LittleEndian(screen + 2, 2);
  auto skipSubBlocks = [&] {
    uint8_t size = 0;
    do {
      if (!in.Read(&size, 1) || !in.Skip(size)) return false;
    } while (size != 0);
    return true;
  };
  int64_t delay = 0;        // of the next image
  uint64_t delayPlace = 0;  // where it sits
  for (;;) {
    uint8_t block = 0;
    if (!in.Read(&block, 1)) return walk;
    if (block == 0x3B) break;
    if (block == 0x21) {
      uint8_t label = 0;
      if (!in.Read(&label, 1)) return walk;
      uint8_t control[5];
      if (label == 0xF9) {
        if (!in.Read(control, 5) || control[0] < 4 || !in.Skip(control[0] - 4u)) return walk;
        delay = LittleEndian(control + 2, 2);
        delayPlace = in.position() - uint64_t(control[0]) + 1;
      }
      if (!skipSubBlocks()) return walk;
    } else if (block == 0x2C) {
      uint8_t image[9];
      ++walk.frames;
      walk.times.durations.push_back(delay);
      walk.delayPlaces.push_back(delayPlace);
      delay = 0;
      delayPlace = 0;
      if (!in.Read(image, 9) || ((image[8] & 0x80) && !in.Skip(3u << ((image[8] & 7) + 1))) ||
          !in.Skip(1) || !skipSubBlocks())
        return walk;
    } else {
      return walk;
    }
  }
  walk.complete = true;
  return walk;
}

// A frame delay of APNG: a fraction of a second.
struct Delay {
  uint32_t num;  // numerator
  uint32_t den;  // denominator, 100 where the file says 0
};

// APNG: chunks after the signature; the animation control chunk comes
// before the first image data, and a frame control chunk (with the delay)
// before each frame.  The delays become ticks of one time unit for all.
Walk WalkApng(ByteReader& in) {
  Walk walk;
  std::vector<Delay> delays;
  uint32_t declared = 0;  // frames the control chunk counts
  for (;;) {
    uint8_t head[8];
    if (!in.Read(head, 8)) break;
    const uint32_t length = BigEndian32(head);
    const std::string type(reinterpret_cast<const char*>(head + 4), 4);
    uint8_t data[26];
    uint32_t read = 0;
    if (type == "IDAT" && declared == 0) return walk;  // a still PNG
    if ((type == "acTL" || type == "IHDR") && length >= 8) read = 8;
    if (type == "fcTL" && length >= 26) read = 26;
    if (!in.Read(data, read) || !in.Skip(uint64_t(length) - read + 4)) break;
    if (type == "IHDR" && read == 8) {
      walk.width = BigEndian32(data);
      walk.height = BigEndian32(data + 4);
    }
    if (type == "acTL") walk.frames = declared = BigEndian32(data);
    if (type == "fcTL") {
      const uint32_t den = uint32_t(data[22]) << 8 | data[23];
      delays.push_back({uint32_t(data[20]) << 8 | data[21], den == 0 ? 100u : den});
    }
    if (type == "IEND") {
      walk.complete = delays.size() == declared;
      break;
    }
  }
  // Ticks that hold every delay and 100 ms exactly, or microseconds when
  // the delays' units have no small common multiple.
  constexpr int64_t kMicroseconds = 1000000;
  int64_t ticks = 1000;
  for (const Delay& d : delays)
    ticks = std::min(std::lcm(ticks, int64_t(d.den)), kMicroseconds + 1);
  if (ticks > kMicroseconds) ticks = kMicroseconds;
  walk.times.ticksPerSecond = ticks;
  for (const Delay& d : delays)
    walk.times.durations.push_back((int64_t(d.num) * ticks + d.den / 2) / d.den);
  return walk;
}

// WebP: RIFF chunks after the extended header ("VP8X"), whose flags say
// whether the file is animated; each animation frame chunk ("ANMF") holds
// its duration in milliseconds.
Walk WalkWebp(ByteReader& in, uint32_t riffEnd) {
  Walk walk;
  walk.times.ticksPerSecond = 1000;
  uint8_t header[18];  // "VP8X", its size, its flags, 3 reserved bytes, the canvas
  if (!in.Read(header, 9) || std::memcmp(header, "VP8X", 4) != 0 || !(header[8] & 0x02))
    return walk;
  const uint32_t headerLength = LittleEndian(header + 4, 4);
  if (headerLength < 10 || !in.Read(header + 9, 9) ||
      !in.Skip(uint64_t(headerLength) - 10 + (headerLength & 1)))
    return walk;
  walk.width = int64_t(LittleEndian(header + 12, 3)) + 1;
  walk.height = int64_t(LittleEndian(header + 15, 3)) + 1;
  while (in.position() < riffEnd) {
    uint8_t head[8];
    if (!in.Read(head, 8)) return walk;
    const uint32_t length = LittleEndian(head + 4, 4);
    uint8_t frame[15];
    const bool isFrame = std::memcmp(head, "ANMF", 4) == 0 && length >= 16;
    const uint32_t read = isFrame ? 15 : 0;
    if (!in.Read(frame, read) || !in.Skip(uint64_t(length) - read + (length & 1))) return walk;
    if (isFrame) walk.times.durations.push_back(LittleEndian(frame + 12, 3));
    walk.frames = walk.times.durations.size();
  }
  walk.complete = in.position() == riffEnd;
  return walk;
}

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", s);
  return text;
}

// The rate `durations` play at on average, as a fraction the host's clock
// can count the clip's frames with (frames times the denominator fits 31
// bits), and never 0.
FrameRate AverageRate(const FrameDelays& times, int64_t total) {
  const int64_t frames = int64_t(times.durations.size());
  const int64_t largest = std::max<int64_t>(1000, INT_MAX / frames);
  AVRational r;
  av_reduce(&r.num, &r.den, frames * times.ticksPerSecond, total, largest);
  if (r.num <= 0) r = {1, int(largest)};
  return {uint32_t(r.num), uint32_t(r.den)};
}

}  // namespace

std::optional<AnimationIndex> IndexAnimation(const std::string& path) {
  ByteReader in(path);
  uint8_t magic[12] = {};
  if (!in.Read(magic, 12)) return std::nullopt;
  AnimationIndex index;
  Walk walk;
  if (std::memcmp(magic, "GIF87a", 6) == 0 || std::memcmp(magic, "GIF89a", 6) == 0) {
    index.format = AnimationFormat::kGif;
    in.Seek(6);
    walk = WalkGif(in);
  } else if (std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0) {
    index.format = AnimationFormat::kApng;
    in.Seek(8);
    walk = WalkApng(in);
  } else if (std::memcmp(magic, "RIFF", 4) == 0 && std::memcmp(magic + 8, "WEBP", 4) == 0) {
    index.format = AnimationFormat::kWebp;
    walk = WalkWebp(in, LittleEndian(magic + 4, 4) + 8);
  } else {
    return std::nullopt;
  }
  // One frame is a still, for the image reader, which also reports a
  // damaged one its own way.
  if (walk.frames < 2) return std::nullopt;
  if (!walk.complete)
    throw RunError(path + ": corrupt or truncated animation: its structure ends after " +
                   std::to_string(walk.times.durations.size()) + " frames");
  if (walk.width <= 0 || walk.height <= 0)
    throw RunError(path + ": corrupt animation: its canvas has no size");
  index.times = std::move(walk.times);
  index.width = walk.width;
  index.height = walk.height;
  return index;
}

std::vector<uint64_t> GifDelayPlaces(const std::string& path) {
  ByteReader in(path);
  uint8_t magic[6] = {};
  if (!in.Read(magic, 6) || std::memcmp(magic, "GIF89a", 6) != 0) return {};
  Walk walk = WalkGif(in);
  const bool each = std::find(walk.delayPlaces.begin(), walk.delayPlaces.end(), uint64_t(0)) ==
                    walk.delayPlaces.end();
  return walk.complete && each ? walk.delayPlaces : std::vector<uint64_t>{};
}

FrameTimes TimesOfDelays(const FrameDelays& delays) {
  FrameTimes times;
  times.base = {1, int(delays.ticksPerSecond)};
  int64_t at = 0;
  for (int64_t d : delays.durations) {
    times.starts.push_back(at);
    at += d;
    times.constantRate = times.constantRate && d == delays.durations.front();
  }
  times.end = at;
  return times;
}

AnimationTiming TimingOf(const AnimationIndex& index, const std::string& path) {
  AnimationTiming timing;
  timing.times = index.times;
  std::vector<int64_t>& durations = timing.times.durations;
  const int64_t second = timing.times.ticksPerSecond;
  int64_t brief = 0;  // frames of 10 ms or less
  for (int64_t& d : durations) {
    if (d * 100 > second) continue;
    d = second / 10;
    ++brief;
  }
  const auto [shortest, longest] = std::minmax_element(durations.begin(), durations.end());
  const int64_t total = std::accumulate(durations.begin(), durations.end(), int64_t(0));
  timing.rate = AverageRate(timing.times, total);
  std::vector<std::string> said;
  if (brief > 0)
    said.push_back(std::to_string(brief) + " of its frames last 10 ms or less; they are shown " +
                   "for 100 ms, as browsers show them");
  if (*shortest != *longest) {
    char rate[64];
    std::snprintf(rate, sizeof rate, "%.4g fps (%u/%u)", timing.rate.PerSecond(), timing.rate.num,
                  timing.rate.den);
    said.push_back("its frames show for " + Seconds(double(*shortest) / double(second)) + " to " +
                   Seconds(double(*longest) / double(second)) + " s; smoothing counts them " +
                   "at their average rate, " + rate + "; a video output keeps each frame's time");
  }
  for (size_t i = 0; i < said.size(); ++i) timing.note += (i == 0 ? path + ": " : "; ") + said[i];
  return timing;
}

}  // namespace autocolor::media

/*
 * Works out at which frames of a clip decoding can start, cuts the clip into groups at those
 * frames, and turns the index holding them into text and back. SeekFrames builds the ascending
 * list, beginning with 0, that SeekFrameBefore searches and GroupStarts cuts; both rely on that
 * order. FormatVideoIndex and ParseVideoIndex mirror each other, so a change to the layout has to
 * be made in both, and parsed text must pass Consistent before it is returned.
 */
#include "media/video/video_index.h"

#include <algorithm>
#include <climits>
#include <limits>
#include <sstream>

namespace autocolor::media {

// A pass from the end stores the earliest time from each packet on, and a pass from the start
// keeps the latest time so far, so a keyframe is judged without scanning the others again. With
// times 0, 2, 1, 3, the last a keyframe, and starts 0, 1, 2, 3, packet 3 follows a latest time of
// 2 and the result is 0, 3.
std::vector<int32_t> SeekFrames(const std::vector<PacketStamp>& packets,
                                const std::vector<int64_t>& starts) {
  const size_t n = std::min<size_t>(packets.size(), INT32_MAX);
  std::vector<int32_t> frames = {0};
  // The earliest time shown from packet k on, walking back from the end.
  std::vector<int64_t> earliestAfter(n + 1, INT64_MAX);
  for (size_t k = n; k-- > 0;) {
    // A single packet without a time leaves the order of display unknown, so only frame 0 remains.
    if (packets[k].pts == INT64_MIN) return frames;
    earliestAfter[k] = std::min(earliestAfter[k + 1], packets[k].pts);
  }
  int64_t latestBefore = INT64_MIN;
  for (size_t k = 0; k < n; ++k) {
    const int64_t pts = packets[k].pts;
    const bool presented = k < starts.size() && starts[k] == pts;
    // The comparisons are strict, so a keyframe sharing its time with another packet is passed
    // over.
    if (k > 0 && packets[k].key && presented && latestBefore < pts && pts < earliestAfter[k + 1])
      frames.push_back(int32_t(k));
    latestBefore = std::max(latestBefore, pts);
  }
  return frames;
}

// From 0, 48, 96, frame 95 gives 48 and frame 48 gives itself, as upper_bound stops at the first
// entry past it.
int32_t SeekFrameBefore(const std::vector<int32_t>& frames, int32_t frame) {
  auto after = std::upper_bound(frames.begin(), frames.end(), frame);
  return after == frames.begin() ? -1 : *std::prev(after);
}

// With seek frames 0, 10, 20, 30 of 35 frames, shortest 15 and longest 25, 10 is too close to 0
// and 30 to 20, which leaves 0, 20: groups of 20 and 15 frames.
std::vector<int32_t> GroupStarts(const std::vector<int32_t>& seek, int32_t frames, int32_t shortest,
                                 int32_t longest) {
  std::vector<int32_t> starts;
  for (size_t i = 0; i < seek.size(); ++i) {
    const int32_t next = i + 1 < seek.size() ? seek[i + 1] : frames;
    if (next - seek[i] > longest) return {};
    // A group long enough, and the clip's last one too short to stand on
    // its own, joined to the one before.
    if (starts.empty() || (seek[i] - starts.back() >= shortest && frames - seek[i] >= shortest))
      starts.push_back(seek[i]);
    if (next - starts.back() > longest) return {};
  }
  return starts;
}

namespace {

// A time as a word: its ticks, or "-" where the file gives none.
void PutTime(std::ostream& out, int64_t ticks) {
  if (ticks == INT64_MIN)
    out << '-';
  else
    out << ticks;
}

bool GetTime(std::istream& in, int64_t* ticks) {
  std::string word;
  if (!(in >> word)) return false;
  if (word == "-") {
    *ticks = INT64_MIN;
    return true;
  }
  size_t used = 0;
  try {
    *ticks = std::stoll(word, &used);
  } catch (const std::exception&) {
    return false;
  }
  // Refuses a word with anything after its number, such as 12x, which stoll alone would accept.
  return used == word.size();
}

// The rest of the line `in` is on, read as numbers into `values`.
template <typename Value>
bool GetLine(std::istream& in, std::vector<Value>* values) {
  std::string line;
  std::getline(in, line);
  std::istringstream words(line);
  int64_t v = 0;
  while (GetTime(words, &v)) {
    // For 32-bit values this refuses "-" too, whose INT64_MIN is out of range; 64-bit times keep
    // it.
    if (v < std::numeric_limits<Value>::min() || v > std::numeric_limits<Value>::max())
      return false;
    values->push_back(Value(v));
  }
  return words.eof();
}

// A side data's type and its bytes in hexadecimal, as one word.
bool GetSideData(std::istream& in, std::vector<StreamSideData>* all) {
  StreamSideData d;
  std::string hex;
  if (!(in >> d.type >> hex) || d.type < 0 || hex.size() % 2 != 0) return false;
  const auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]), low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    d.bytes.push_back(uint8_t(high * 16 + low));
  }
  all->push_back(std::move(d));
  return true;
}

bool Consistent(const VideoIndex& index) {
  const auto& seek = index.seekFrames;
  if (index.frames <= 0 || index.frames > INT32_MAX || seek.empty() || seek.front() != 0)
    return false;
  if (!index.starts.empty() && index.starts.size() != size_t(index.frames)) return false;
  // As the first entry is 0, strict ascent also rules out negative and repeated frames.
  for (size_t i = 1; i < seek.size(); ++i)
    if (seek[i] <= seek[i - 1] || seek[i] >= index.frames) return false;
  return true;
}

constexpr const char* kHeading = "autocolor video index 1";

}  // namespace

std::string FormatVideoIndex(const VideoIndex& index) {
  std::ostringstream out;
  out << kHeading << "\nframes " << index.frames << "\ndata-end " << index.dataEnd
      << "\nlast-duration " << index.lastDuration << "\nstarts";
  for (int64_t t : index.starts) {
    out << ' ';
    PutTime(out, t);
  }
  // The line break matters: the reader takes all numbers up to it as the list.
  out << "\nseek";
  for (int32_t f : index.seekFrames) out << ' ' << f;
  out << '\n';
  for (const StreamSideData& d : index.hdr) {
    out << "hdr " << d.type << ' ';
    for (uint8_t b : d.bytes) out << "0123456789abcdef"[b >> 4] << "0123456789abcdef"[b & 15];
    out << '\n';
  }
  return out.str();
}

std::optional<VideoIndex> ParseVideoIndex(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kHeading) return std::nullopt;
  VideoIndex index;
  std::string key;
  bool framesRead = false, endRead = false, durationRead = false, startsRead = false,
       seekRead = false;
  // Keys may come in any order; an unknown key, or a repeated one other than hdr, leaves ok false.
  while (in >> key) {
    bool ok = false;
    if (key == "frames" && !framesRead) {
      ok = framesRead = GetTime(in, &index.frames) && index.frames != INT64_MIN;
    } else if (key == "data-end" && !endRead) {
      ok = endRead = GetTime(in, &index.dataEnd) && index.dataEnd >= -1;
    } else if (key == "hdr") {
      ok = GetSideData(in, &index.hdr);
    } else if (key == "last-duration" && !durationRead) {
      ok = durationRead = GetTime(in, &index.lastDuration) && index.lastDuration != INT64_MIN;
    } else if (key == "starts" && !startsRead) {
      ok = startsRead = GetLine(in, &index.starts);
    } else if (key == "seek" && !seekRead) {
      ok = seekRead = GetLine(in, &index.seekFrames);
    }
    if (!ok) return std::nullopt;
  }
  if (!(framesRead && endRead && durationRead && startsRead && seekRead) || !Consistent(index))
    return std::nullopt;
  return index;
}

}  // namespace autocolor::media

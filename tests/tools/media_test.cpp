// Round trips through the tool's writers and readers, per format and depth,
// and image sequences found on disk.
#include "media/media.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "cli_errors.h"
#include "tool_runner.h"

namespace autocolor::cli {
namespace {

using testing::TempDir;
using testing::TestImage;

// A clip held in memory.
class MemoryClip final : public FrameReader {
 public:
  // Moves the frames in, then describes the clip from the stored vector, because the parameter is
  // already moved from when the body runs. The list must hold at least one frame, and the first
  // one speaks for all: its size and depth become the clip's, and later frames are not compared
  // with it.
  MemoryClip(std::vector<hostkit::RgbaImage> frames, bool alpha, bool floatSamples = false)
      : frames_(std::move(frames)) {
    info_.kind = MediaKind::kSequence;
    info_.path = "memory";
    info_.width = frames_.front().width;
    info_.height = frames_.front().height;
    info_.frameCount = int32_t(frames_.size());
    info_.hostBits = frames_.front().bits;
    // A float clip reports 32 file bits while hostBits stays at the depth of the images held, so
    // the EXR case has 16 host bits and 32 file bits.
    info_.fileBits = floatSamples ? 32 : frames_.front().bits;
    info_.floatSamples = floatSamples;
    info_.alpha = alpha;
    info_.rate = {30000, 1001};
  }
  // Takes no notice of range: an index at or past the end simply makes the next Next() return
  // false. SkipTo(0) rewinds the clip for another pass.
  void SkipTo(int32_t index) override { next_ = size_t(index); }
  bool Next(SourceFrame* frame) override {
    if (next_ >= frames_.size()) return false;
    // Copied, not moved out, so the clip can be rewound and read again.
    frame->image = frames_[next_++];
    return true;
  }

 private:
  std::vector<hostkit::RgbaImage> frames_;  // the frames
  size_t next_ = 0;                         // next to read
};

// Writes from the clip's current position to its end without rewinding, so a clip that was already
// read must be rewound first. The range given to the writer is inclusive, hence frameCount - 1.
void WriteClip(const std::string& path, FrameReader& clip) {
  std::unique_ptr<FrameWriter> writer =
      CreateWriter(path, clip, WriteOptions{false, {0, clip.info().frameCount - 1}});
  SourceFrame frame;
  while (clip.Next(&frame)) writer->Write(frame.image, {});
  // Without this call the output does not appear; AnUnfinishedOutputLeavesNothing relies on that.
  writer->Finish({});
}

std::vector<hostkit::RgbaImage> ReadClip(const std::string& path, ClipInfo* info = nullptr,
                                         ReadOptions options = {}) {
  std::unique_ptr<FrameReader> reader = OpenReader(path, options);
  // Taken before any frame is read, so a gap note must already be there once the reader is open.
  if (info) *info = reader->info();
  std::vector<hostkit::RgbaImage> frames;
  SourceFrame frame;
  while (reader->Next(&frame)) frames.push_back(frame.image);
  return frames;
}

// The largest difference of any colour sample, and whether alpha is as
// expected (the original's, or opaque when the format drops it).
double MaxColourDifference(const hostkit::RgbaImage& a, const hostkit::RgbaImage& b) {
  // Compares channels 0 to 2 only; the round trip test checks channel 3 itself. Both images must
  // have the same size, since the loops follow the first one's. Converting to double before
  // subtracting keeps negative differences intact.
  double worst = 0;
  for (int32_t y = 0; y < a.height; ++y)
    for (int32_t x = 0; x < a.width; ++x)
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(double(a.Get(x, y, c)) - b.Get(x, y, c)));
  return worst;
}

struct RoundTrip {
  const char* file;          // output name; its extension picks the format
  int bits;                  // host depth of the frames
  bool alpha;                // frames carry alpha
  bool keepsAlpha;           // the format stores it
  // Host units grow with depth: the 8-bit .mov case allows 12, the 16-bit ones 12 * 128 = 1536.
  // Where the format keeps alpha, the same limit applies to it.
  double tolerance;          // largest colour difference allowed, in host units
  bool floatSource = false;  // the clip claims float samples (EXR keeps float)
};

class RoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(RoundTripTest, FramesComeBackAsWritten) {
  const RoundTrip& p = GetParam();
  TempDir dir;
  // A name without a frame number, such as a.png, is a still and holds one frame; only video can
  // take three.
  const int frames = OutputKind(p.file) == MediaKind::kVideo ? 3 : 1;
  std::vector<hostkit::RgbaImage> written;
  for (int i = 0; i < frames; ++i) written.push_back(TestImage(48, 32, p.bits, p.alpha, i));
  MemoryClip clip(written, p.alpha, p.floatSource);
  WriteClip(dir / p.file, clip);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{p.file}) << "no temporary file left";

  ClipInfo info;
  ReadOptions options;
  // Samples are compared as raw numbers, so the file must be read back at the depth it was written
  // from.
  options.depth = p.bits == 16 ? DepthChoice::k16 : DepthChoice::k8;
  const std::vector<hostkit::RgbaImage> read = ReadClip(dir / p.file, &info, options);
  // Fatal, because the loop below indexes both lists with the same i.
  ASSERT_EQ(read.size(), written.size());
  EXPECT_EQ(info.width, 48);
  EXPECT_EQ(info.height, 32);
  // Needs both: a 16-bit .tif could store alpha but its clip has none, and the .ppm clip has alpha
  // that the format drops. Both read back as false.
  EXPECT_EQ(info.alpha, p.keepsAlpha && p.alpha);
  for (size_t i = 0; i < read.size(); ++i) {
    ASSERT_EQ(read[i].bits, p.bits);
    EXPECT_LE(MaxColourDifference(read[i], written[i]), p.tolerance) << "frame " << i;
    // Expected exactly, with no tolerance, when the format drops alpha.
    const uint16_t opaque = p.bits == 16 ? hostkit::kHostMax16 : hostkit::kHostMax8;
    // Lossy formats that keep alpha (ProRes 4444) keep it as close as colour.
    for (int32_t y = 0; y < 32; ++y)
      for (int32_t x = 0; x < 48; ++x)
        ASSERT_LE(std::abs(int(read[i].Get(x, y, 3)) -
                           int(p.keepsAlpha ? written[i].Get(x, y, 3) : opaque)),
                  p.keepsAlpha ? p.tolerance : 0)
            << x << "," << y;
  }
}

// Lossless formats give back every sample; lossy ones come close.
INSTANTIATE_TEST_SUITE_P(
    Formats, RoundTripTest,
    ::testing::Values(
        RoundTrip{"a.png", 8, true, true, 0}, RoundTrip{"a.png", 16, true, true, 0},
        RoundTrip{"a.tif", 8, true, true, 0}, RoundTrip{"a.tif", 16, false, true, 0},
        RoundTrip{"a.ppm", 8, true, false, 0}, RoundTrip{"a.ppm", 16, false, false, 0},
        RoundTrip{"a.exr", 16, true, true, 0, true}, RoundTrip{"a.jpg", 8, false, false, 6},
        RoundTrip{"a.mkv", 8, false, false, 0}, RoundTrip{"a.mkv", 8, true, true, 0},
        RoundTrip{"a.mkv", 16, false, false, 0}, RoundTrip{"a.mkv", 16, true, true, 0},
        RoundTrip{"a.mp4", 8, false, false, 20}, RoundTrip{"a.mov", 16, true, true, 12 * 128},
        RoundTrip{"a.mov", 16, false, false, 12 * 128}, RoundTrip{"a.mov", 8, false, false, 12},
        RoundTrip{"a.mp4", 16, false, false, 20 * 128}),
    [](const ::testing::TestParamInfo<RoundTrip>& info) {
      std::string name = info.param.file;
      // Drops the leading "a.", so file names need a one-letter stem: a.mkv at 16 bits with alpha
      // becomes "mkv16Alpha". GoogleTest needs these names to be unique and free of punctuation.
      name = name.substr(2) + std::to_string(info.param.bits) + (info.param.alpha ? "Alpha" : "");
      return name;
    });

TEST(SequenceTest, FindsTheFirstFrameAndEndsAtAGap) {
  TempDir dir;
  std::vector<hostkit::RgbaImage> frames;
  for (int i = 0; i < 4; ++i) frames.push_back(TestImage(16, 8, 8, false, i));
  MemoryClip clip(frames, false);
  WriteClip(dir / "f_%03d.png", clip);
  EXPECT_EQ(dir.Names(),
            (std::vector<std::string>{"f_000.png", "f_001.png", "f_002.png", "f_003.png"}));
  // Leaves numbers 1, 2, 3 and 7 on disk, where number 7 now holds frames[0].
  std::rename((dir / "f_000.png").c_str(), (dir / "f_007.png").c_str());

  ClipInfo info;
  // 1, 2, 3, then 4, 5 and 6 missing before 7: the sequence is 1 to 3, and
  // the frame after the gap is named in a note.
  std::vector<hostkit::RgbaImage> read = ReadClip(dir / "f_%03d.png", &info);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(info.firstNumber, 1);
  EXPECT_TRUE(read[0] == frames[1]);
  ASSERT_FALSE(info.notes.empty());
  EXPECT_EQ(info.notes.front(),
            dir / "f_%03d.png: frame 4 (" +
                dir /
                    "f_004.png) is missing, so the sequence ends at frame 3; the "
                    "1 frame from 7 on is not read (--start 7 reads from there)");
  // Closes the gap: numbers 1 to 4 hold frames 1, 2, 3 and 0 in that order, so read[2] below is
  // number 3.
  std::rename((dir / "f_007.png").c_str(), (dir / "f_004.png").c_str());
  read = ReadClip(dir / "f_%03d.png", &info);
  ASSERT_EQ(read.size(), 4u);
  EXPECT_TRUE(info.notes.empty());
  EXPECT_EQ(info.firstNumber, 1);
  // The source clip's 30000/1001 does not come back from numbered images; with default options the
  // reader reports 25.
  EXPECT_EQ(info.rate.num, 25u);
  EXPECT_TRUE(read[2] == frames[3]);

  std::rename((dir / "f_004.png").c_str(), (dir / "f_007.png").c_str());
  ReadOptions start;
  // A file number, not an index: reading begins beyond the reopened gap and finds only the frame
  // moved there.
  start.start = 7;
  read = ReadClip(dir / "f_%03d.png", &info, start);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_TRUE(read[0] == frames[0]);
}

TEST(SequenceTest, WritingKeepsTheInputNumbers) {
  TempDir dir;
  MemoryClip source({TestImage(8, 8, 8, false, 0), TestImage(8, 8, 8, false, 1)}, false);
  WriteClip(dir / "in_%d.png", source);
  std::rename((dir / "in_0.png").c_str(), (dir / "in_11.png").c_str());
  std::rename((dir / "in_1.png").c_str(), (dir / "in_12.png").c_str());
  std::unique_ptr<FrameReader> reader = OpenReader(dir / "in_%d.png", ReadOptions{});
  // The range {1, 1} counts from the clip's first frame, while output names use file numbers:
  // index 1 of a sequence starting at 11 is number 12, giving out_0012.tif.
  std::unique_ptr<FrameWriter> writer =
      CreateWriter(dir / "out_%04d.tif", *reader, WriteOptions{false, {1, 1}});
  SourceFrame frame;
  // The reader has to be moved to the start of the range by the caller before frames are passed
  // on.
  reader->SkipTo(1);
  ASSERT_TRUE(reader->Next(&frame));
  writer->Write(frame.image, {});
  writer->Finish({});
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in_11.png", "in_12.png", "out_0012.tif"}));
}

TEST(OutputTest, AnUnfinishedOutputLeavesNothing) {
  TempDir dir;
  MemoryClip clip({TestImage(16, 16, 8, false), TestImage(16, 16, 8, false, 1)}, false);
  for (const char* name : {"v.mkv", "s_%02d.png"}) {
    // Destroyed at the end of each pass after one of its two frames and no Finish(), which must
    // remove whatever it had put on disk.
    std::unique_ptr<FrameWriter> writer =
        CreateWriter(dir / name, clip, WriteOptions{false, {0, 1}});
    SourceFrame frame;
    // The pass before has moved the clip on by one frame.
    clip.SkipTo(0);
    ASSERT_TRUE(clip.Next(&frame));
    writer->Write(frame.image, {});
  }
  EXPECT_TRUE(dir.Names().empty());
}

TEST(OutputTest, RefusesWhatCannotBeWritten) {
  TempDir dir;
  // Two frames of odd size let one clip trigger both the still image refusal and the even width
  // one.
  MemoryClip clip({TestImage(15, 9, 8, false), TestImage(15, 9, 8, false, 1)}, false);
  // Returns the error text, or an empty string if the writer was created. An empty string contains
  // none of the phrases searched for, so a missing refusal fails the check.
  auto refusal = [&](const std::string& name, bool overwrite = false) -> std::string {
    try {
      // The returned writer is dropped at once, unfinished.
      CreateWriter(dir / name, clip, WriteOptions{overwrite, {0, 1}});
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "";
  };
  EXPECT_NE(refusal("one.png").find("a still image holds one frame"), std::string::npos);
  EXPECT_NE(refusal("odd.mp4").find("needs an even width"), std::string::npos);
  EXPECT_NE(refusal("x.nosuchformat").find("x.nosuchformat"), std::string::npos);
  testing::WriteFile(dir / "kept.mkv", "precious");
  EXPECT_NE(refusal("kept.mkv").find("exists (give -y"), std::string::npos);
  EXPECT_EQ(refusal("kept.mkv", true), "");
  // Permission to overwrite does not touch the old file when the writer is created; since this one
  // was never finished, the old content must still be there.
  EXPECT_EQ(testing::ReadFile(dir / "kept.mkv"), "precious");
}

}  // namespace
}  // namespace autocolor::cli

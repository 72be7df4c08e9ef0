// Decoders side by side give the frames one decoder gives: for FFV1 (its
// coder's state carried from one key frame to the next), an intra-only
// codec, and the streams left to one decoder (H.264 with B-frames, in closed
// and in open groups), from the start of the clip and from a frame a shard
// starts at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/notes.h"
#include "media/media.h"
#include "tool_layers.h"
#include "tool_runner.h"

namespace autocolor::cli {
namespace {

using testing::Shell;
using testing::TempDir;

// Every frame of `path` from frame `first` on, as the reader gives them
// with at most `decoders` decoders side by side.
std::vector<hostkit::RgbaImage> Frames(const std::string& path, int decoders, int32_t first,
                                       int* used) {
  ReadOptions options;
  options.decoders = decoders;
  options.videoOnly = first > 0;
  std::unique_ptr<FrameReader> reader = OpenReader(path, options);
  *used = reader->info().decoders;
  reader->SkipTo(first);
  std::vector<hostkit::RgbaImage> frames;
  SourceFrame frame;
  while (reader->Next(&frame)) frames.push_back(std::move(frame.image));
  EXPECT_EQ(int32_t(frames.size()), reader->info().frameCount - first) << path;
  return frames;
}

struct DecodingCase {
  const char* name;
  const char* codec;  // ffmpeg's options for the clip's video
  const char* ext;    // its container
  bool sideBySide;    // decoded side by side
};

class SideBySideTest : public ::testing::TestWithParam<DecodingCase> {};

TEST_P(SideBySideTest, GiveTheFramesOfOneDecoder) {
  const DecodingCase& c = GetParam();
  SetNotesQuiet(true);
  TempDir dir;
  const std::string clip = dir / (std::string("clip.") + c.ext);
  // 61 frames whose picture changes every frame, with audio.
  Shell(std::string("ffmpeg -v error -f lavfi -i testsrc2=size=96x64:rate=25:duration=2.44 ") +
        "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2.5 " + c.codec +
        " -c:a pcm_s16le '" + clip + "'");
  for (int32_t first : {0, 29}) {
    SCOPED_TRACE("from frame " + std::to_string(first));
    int one = 0, several = 0;
    const std::vector<hostkit::RgbaImage> alone = Frames(clip, 1, first, &one);
    const std::vector<hostkit::RgbaImage> side = Frames(clip, 3, first, &several);
    EXPECT_EQ(one, 1);
    EXPECT_EQ(several, c.sideBySide ? 3 : 1);
    ASSERT_EQ(alone.size(), side.size());
    for (size_t i = 0; i < alone.size(); ++i)
      EXPECT_TRUE(alone[i] == side[i]) << "frame " << first + int32_t(i);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, SideBySideTest,
    ::testing::Values(DecodingCase{"Ffv1", "-c:v ffv1 -g 12", "mkv", true},
                      DecodingCase{"Ffv1Slices", "-c:v ffv1 -level 3 -slices 4 -g 7", "mkv", true},
                      DecodingCase{"ProRes", "-c:v prores_ks", "mov", true},
                      DecodingCase{"Mjpeg", "-c:v mjpeg", "avi", true},
                      DecodingCase{"H264BFrames", "-c:v libx264 -g 8 -bf 2", "mkv", false},
                      DecodingCase{"H264OpenGroups",
                                   "-c:v libx264 -g 10 -bf 3 -x264-params "
                                   "open-gop=1:b-adapt=0:scenecut=0",
                                   "mkv", false}),
    [](const ::testing::TestParamInfo<DecodingCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace autocolor::cli

// The one place each erased sample type is given back: VisitPlanes for the
// planes an AnalysisSettings record describes, VisitFrameSamples and
// HostRow for host frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>
#include <vector>

#include "framestore/host_frame.h"
#include "framestore/plane_view.h"

namespace autocolor {
namespace {

// What a visit saw: the sample width of the view and where its rows lie.
struct Visit {
  int calls = 0;
  int sampleBytes = 0;
  int32_t width = 0, height = 0;
  const void* redRow1 = nullptr;  // row 1 of the red plane
};

Visit VisitOf(const AnalysisSettings& settings) {
  Visit v;
  VisitPlanes(settings, [&](const auto& planes) {
    using T = std::remove_pointer_t<decltype(planes.Row(0, 0))>;
    ++v.calls;
    v.sampleBytes = sizeof(T);
    v.width = planes.width();
    v.height = planes.height();
    if (planes.height() > 1) v.redRow1 = planes.Row(kRedPlane, 1);
  });
  return v;
}

AnalysisSettings Described(int32_t bits, int32_t width, int32_t height, int32_t rowBytes,
                           void* data) {
  AnalysisSettings s{};
  s.bitsPerSample = bits;
  s.width = width;
  s.height = height;
  s.planeRowBytes = rowBytes;
  s.channelCount = 3;
  s.data = data;
  return s;
}

TEST(VisitPlanes, GivesTheSampleTypeOfTheDepthAndThePaddedRows) {
  std::vector<uint16_t> buffer(4 * 3 * 8);
  // Three rows of 5 samples, 8 apart, at both depths: red row 1 lies one
  // plane (three rows) and one row after the start.
  const Visit v8 = VisitOf(Described(8, 5, 3, 8, buffer.data()));
  EXPECT_EQ(v8.calls, 1);
  EXPECT_EQ(v8.sampleBytes, 1);
  EXPECT_EQ(v8.redRow1, reinterpret_cast<uint8_t*>(buffer.data()) + 3 * 8 + 8);
  const Visit v16 = VisitOf(Described(16, 5, 3, 16, buffer.data()));
  EXPECT_EQ(v16.calls, 1);
  EXPECT_EQ(v16.sampleBytes, 2);
  EXPECT_EQ(v16.redRow1, buffer.data() + 3 * 8 + 8);
  EXPECT_EQ(v16.width, 5);
  EXPECT_EQ(v16.height, 3);
}

TEST(VisitPlanes, OtherDepthsVisitNothingAndEmptyFramesHaveNoRows) {
  uint8_t sample = 0;
  for (int32_t bits : {0, 1, 12, 32, -8})
    EXPECT_EQ(VisitOf(Described(bits, 2, 2, 2, &sample)).calls, 0) << bits;
  const AnalysisSettings empty[] = {Described(8, 0, 4, 0, &sample), Described(16, 4, 0, 8, &sample),
                                    Described(8, -3, 4, 0, &sample),
                                    Described(16, 4, 4, 8, nullptr)};
  for (const AnalysisSettings& s : empty) {
    const Visit v = VisitOf(s);
    EXPECT_EQ(v.calls, 1);
    EXPECT_EQ(v.width, 0);
    EXPECT_EQ(v.height, 0);
  }
}

// A 16-bit frame's rows lie its row bytes rounded down to whole samples
// apart; a bottom-up frame's rows lie before its first.
TEST(HostRow, StepsByTheRowBytesInWholeSamples) {
  std::vector<uint16_t> pixels(64);
  World frame{kKxWorldFlagDeep, pixels.data() + 32, 19, 2, 3};
  EXPECT_EQ(SampleBitsOf(frame), 16);
  EXPECT_EQ(HostRow<uint16_t>(frame, 2), pixels.data() + 32 + 2 * 9);
  frame.rowBytes = -19;
  EXPECT_EQ(HostRow<uint16_t>(frame, 1), pixels.data() + 32 - 10);
  World narrow{0, pixels.data(), -5, 1, 2};
  EXPECT_EQ(SampleBitsOf(narrow), 8);
  EXPECT_EQ(HostRow<uint8_t>(narrow, 1), reinterpret_cast<uint8_t*>(pixels.data()) - 5);
}

TEST(VisitFrameSamples, FollowsTheSixteenBitFlagAlone) {
  int bytes = 0;
  const auto sizeOf = [&](auto sample) { bytes = sizeof(sample); };
  VisitFrameSamples(World{kKxWorldFlagDeep, nullptr, 0, 0, 0}, sizeOf);
  EXPECT_EQ(bytes, 2);
  VisitFrameSamples(World{~uint32_t(kKxWorldFlagDeep), nullptr, 0, 0, 0}, sizeOf);
  EXPECT_EQ(bytes, 1);
}

}  // namespace
}  // namespace autocolor

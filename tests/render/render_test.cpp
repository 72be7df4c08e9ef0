// The render command end to end through the entry point: the output must be
// the analysis core's correction of the input, in both hosts and at both
// depths, blended as asked, with alpha untouched and nothing leaked.
#include "render/render.h"

#include <cstring>
#include <vector>

#include "alloc_faults.h"
#include "analysis/analyze_frame.h"
#include "framestore/apply_correction.h"
#include "module_fixture.h"
#include "render/blend.h"
#include "test_images.h"

namespace {

using autocolor_test::PhotoLike;
using hostkit::HostFrame;
using hostkit::HostKind;
using hostkit::PixelOrder;
using hostkit::RgbaImage;

PixelOrder OrderOf(HostKind kind) {
  return kind == HostKind::kCompositing ? PixelOrder::kArgb : PixelOrder::kBgra;
}

// The correction computed directly by the analysis core, on planes built
// here from the image.
template <typename T>
RgbaImage CorrectDirectly(const RgbaImage& in, int32_t blackClip, int32_t whiteClip, int32_t snap) {
  const size_t n = size_t(in.width) * size_t(in.height);
  std::vector<T> planes(4 * n);
  for (int32_t y = 0; y < in.height; ++y)
    for (int32_t x = 0; x < in.width; ++x) {
      const size_t i = size_t(y) * size_t(in.width) + size_t(x);
      planes[i] = T(in.Get(x, y, 3));
      for (int c = 0; c < 3; ++c) planes[(1 + c) * n + i] = T(in.Get(x, y, c));
    }
  autocolor::AnalysisSettings s = {};
  s.height = in.height;
  s.width = in.width;
  s.channelCount = 3;
  s.planeRowBytes = in.width * int32_t(sizeof(T));
  s.bitsPerSample = 8 * int32_t(sizeof(T));
  s.data = planes.data();
  s.blackClip = blackClip;
  s.whiteClip = whiteClip;
  s.snapNeutral = snap;
  std::unique_ptr<autocolor::LevelsBlock> levels;
  std::unique_ptr<autocolor::HistogramSet> histograms;
  autocolor::AnalyzeFrame(autocolor::kAutoColorAnalysisMode, s, &levels, &histograms);
  autocolor::ApplyCorrection(s, levels->channel);
  RgbaImage out = in;
  for (int32_t y = 0; y < in.height; ++y)
    for (int32_t x = 0; x < in.width; ++x)
      for (int c = 0; c < 3; ++c)
        out.Set(x, y, c, planes[(1 + c) * n + size_t(y) * size_t(in.width) + size_t(x)]);
  return out;
}

RgbaImage Expected(const RgbaImage& in, int32_t blackClip, int32_t whiteClip, int32_t snap,
                   int32_t blendFactor, PixelOrder order) {
  RgbaImage corrected = in.bits == 16 ? CorrectDirectly<uint16_t>(in, blackClip, whiteClip, snap)
                                      : CorrectDirectly<uint8_t>(in, blackClip, whiteClip, snap);
  if (blendFactor == 0) return corrected;
  HostFrame a = HostFrame::FromRgba(corrected, order), b = HostFrame::FromRgba(in, order);
  autocolor::BlendWithOriginal(a.world(), b.world(), blendFactor, order == PixelOrder::kBgra,
                               a.world());
  return a.ToRgba();
}

struct RenderCase {
  const char* name;
  double blackClip, whiteClip;  // percent, as the user sets them
  int32_t blackHundredths, whiteHundredths;
  bool snap;
  double blend;  // percent
  int32_t factor;
};

const RenderCase kRenderCases[] = {
    {"Defaults", 0.1, 0.1, 10, 10, false, 0, 0},
    {"ClipsAndSnap", 0.125, 2.5, 12, 250, true, 0, 0},
    {"HalfBlend", 0.1, 0.1, 10, 10, true, 50, 32768},
    {"FullBlend", 0.1, 0.1, 10, 10, false, 100, 65536},
};

using RenderParam = std::tuple<RenderCase, HostKind, int>;

class RenderEndToEnd : public ::testing::TestWithParam<RenderParam> {};

TEST_P(RenderEndToEnd, OutputIsTheCoreCorrection) {
  const auto& [c, kind, bits] = GetParam();
  hostkit::Host host(autocolor_test::TheModule(), kind);
  ASSERT_EQ(host.GlobalSetup(), kKxErrNone);
  ASSERT_EQ(host.Call(kKxCmdParamsSetup), kKxErrNone);
  ASSERT_EQ(host.Call(kKxCmdSequenceSetup), kKxErrNone);
  host.SetParamValue(3, c.blackClip);
  host.SetParamValue(4, c.whiteClip);
  host.SetParamValue(5, c.snap);
  host.SetParamValue(6, c.blend);

  autocolor_test::CastOptions cast;
  cast.softAlpha = true;
  const RgbaImage input = PhotoLike(97, 61, bits, 7, cast);
  const PixelOrder order = OrderOf(kind);
  HostFrame in = HostFrame::FromRgba(input, order, 12);
  HostFrame out(input.width, input.height, bits, order, 4, /*bottomUp=*/true);
  ASSERT_EQ(host.Render(0, *in.world(), out.world()), kKxErrNone);

  const RgbaImage result = out.ToRgba();
  EXPECT_TRUE(result ==
              Expected(input, c.blackHundredths, c.whiteHundredths, c.snap, c.factor, order));
  if (c.factor == 0) {
    for (int32_t y = 0; y < input.height; ++y)
      for (int32_t x = 0; x < input.width; ++x)
        ASSERT_EQ(result.Get(x, y, 3), input.Get(x, y, 3)) << "alpha changed";
  }
  if (c.factor == autocolor::kBlendUnity)
    EXPECT_EQ(result, input) << "a full blend is the original";
  else
    EXPECT_NE(result, input) << "a frame with a cast must change";
  EXPECT_EQ(HostFrame::FromRgba(input, order, 12).storage(), in.storage()) << "input written";

  ASSERT_EQ(host.Call(kKxCmdSequenceSetdown), kKxErrNone);
  ASSERT_EQ(host.GlobalSetdown(), kKxErrNone);
  EXPECT_TRUE(host.ledger().Clean()) << host.ledger().Report();
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderEndToEnd,
                         ::testing::Combine(::testing::ValuesIn(kRenderCases),
                                            ::testing::Values(HostKind::kCompositing,
                                                              HostKind::kEditing),
                                            ::testing::Values(8, 16)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == HostKind::kCompositing ? "Compositing"
                                                                                     : "Editing") +
                                  std::to_string(std::get<2>(info.param));
                         });

// A host that renders into its own input: the corrected frame overwrites
// the original before the blend reads it, so the blend mixes the corrected
// frame with itself, as the two steps in turn always have.
TEST(RenderInPlace, ABlendIntoTheInputMixesTheCorrectedFrameWithItself) {
  for (HostKind kind : {HostKind::kCompositing, HostKind::kEditing}) {
    for (int bits : {8, 16}) {
      hostkit::Host host(autocolor_test::TheModule(), kind);
      ASSERT_EQ(host.GlobalSetup(), kKxErrNone);
      ASSERT_EQ(host.Call(kKxCmdParamsSetup), kKxErrNone);
      ASSERT_EQ(host.Call(kKxCmdSequenceSetup), kKxErrNone);
      host.SetParamValue(6, 50.0);
      autocolor_test::CastOptions cast;
      cast.softAlpha = true;
      const RgbaImage input = PhotoLike(45, 20, bits, 3, cast);
      HostFrame frame = HostFrame::FromRgba(input, OrderOf(kind), 4);
      ASSERT_EQ(host.Render(0, *frame.world(), frame.world()), kKxErrNone);
      const RgbaImage corrected = Expected(input, 10, 10, 0, 0, OrderOf(kind));
      HostFrame twice = HostFrame::FromRgba(corrected, OrderOf(kind));
      autocolor::BlendWithOriginal(twice.world(), twice.world(), 32768, kind == HostKind::kEditing,
                                   twice.world());
      EXPECT_TRUE(frame.ToRgba() == twice.ToRgba()) << bits << "-bit, host " << int(kind);
      ASSERT_EQ(host.Call(kKxCmdSequenceSetdown), kKxErrNone);
      ASSERT_EQ(host.GlobalSetdown(), kKxErrNone);
    }
  }
}

class RenderFailure : public autocolor_test::SetUpHost {
 protected:
  // Renders a small frame into `out`; the output must come back untouched
  // when the render fails.
  KxErr RenderInto(HostFrame& out) {
    HostFrame in = HostFrame::FromRgba(PhotoLike(16, 9, 8), PixelOrder::kArgb);
    return host_.Render(0, *in.world(), out.world());
  }
};

TEST_F(RenderFailure, WithoutSequenceDataReturns512AndWritesNothing) {
  ASSERT_EQ(host_.Call(kKxCmdSequenceSetdown), kKxErrNone);
  HostFrame out(16, 9, 8, PixelOrder::kArgb, 4);
  const std::vector<uint8_t> before = out.storage();
  EXPECT_EQ(RenderInto(out), kKxErrInternal);
  EXPECT_EQ(out.storage(), before);
  EXPECT_EQ(host_.out().flags, uint32_t(kKxOutFlagShowMessage));
}

TEST_F(RenderFailure, MismatchedOrMissingFramesReturn512AndWriteNothing) {
  for (auto [w, h] : {std::pair{15, 9}, std::pair{16, 10}}) {
    HostFrame out(w, h, 8, PixelOrder::kArgb);
    const std::vector<uint8_t> before = out.storage();
    EXPECT_EQ(RenderInto(out), kKxErrInternal);
    EXPECT_EQ(out.storage(), before);
  }
  HostFrame in = HostFrame::FromRgba(PhotoLike(16, 9, 8), PixelOrder::kArgb);
  World noPixels = *in.world();
  noPixels.data = nullptr;
  HostFrame out(16, 9, 8, PixelOrder::kArgb);
  EXPECT_EQ(host_.Render(0, noPixels, out.world()), kKxErrInternal);
  EXPECT_EQ(host_.Render(0, *in.world(), nullptr), kKxErrInternal);
}

TEST_F(RenderFailure, OutOfMemoryAnywhereInThePipelineReturns4) {
  HostFrame in = HostFrame::FromRgba(PhotoLike(32, 20, 16), PixelOrder::kArgb);
  HostFrame out(32, 20, 16, PixelOrder::kArgb);
  int failures = 0;
  for (int64_t k = 1; k < 100; ++k) {
    autocolor_test::FailNthAllocation(k);
    const KxErr err = host_.Render(0, *in.world(), out.world());
    const bool fired = autocolor_test::AllocationFailureFired();
    autocolor_test::FailNthAllocation(0);
    if (!fired) {
      EXPECT_EQ(err, kKxErrNone);
      break;
    }
    ++failures;
    EXPECT_EQ(err, kKxErrOutOfMemory) << "allocation " << k;
    EXPECT_EQ(host_.ledger().liveHandles, 2) << "allocation " << k;
    EXPECT_TRUE(host_.ledger().SuitesBalanced());
  }
  EXPECT_GT(failures, 2);
}

TEST_F(RenderFailure, FullHdFramesRenderInEveryHostAndDepth) {
  for (HostKind kind : {HostKind::kCompositing, HostKind::kEditing}) {
    hostkit::Host host(autocolor_test::TheModule(), kind);
    ASSERT_EQ(host.GlobalSetup(), kKxErrNone);
    ASSERT_EQ(host.Call(kKxCmdParamsSetup), kKxErrNone);
    ASSERT_EQ(host.Call(kKxCmdSequenceSetup), kKxErrNone);
    host.SetParamValue(5, 1);
    host.SetParamValue(6, 25);
    for (int bits : {8, 16}) {
      const RgbaImage input = PhotoLike(1920, 1080, bits, 3);
      HostFrame in = HostFrame::FromRgba(input, OrderOf(kind));
      HostFrame out(1920, 1080, bits, OrderOf(kind));
      ASSERT_EQ(host.Render(0, *in.world(), out.world()), kKxErrNone);
      EXPECT_NE(out.ToRgba(), input);
    }
    ASSERT_EQ(host.Call(kKxCmdSequenceSetdown), kKxErrNone);
    ASSERT_EQ(host.GlobalSetdown(), kKxErrNone);
    EXPECT_TRUE(host.ledger().Clean()) << host.ledger().Report();
  }
}

}  // namespace

// Smoothing passes through the reference host: the walks, scene cuts, the
// folding and merging of levels, the cache check, the store into the cache,
// and what a failure leaves behind.
//
// The clips are tiny purpose-made frames whose histogram distances are known
// exactly; neighbours put in the cache beforehand carry levels chosen here,
// so the expected results can be worked out by hand.
#include "smoothing/neighbour_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "analysis/analyze_frame.h"
#include "framestore/frame_store.h"
#include "host_internal.h"
#include "module_fixture.h"
#include "params/params.h"
#include "smoothing/scene_detection.h"
#include "test_images.h"

namespace {

using autocolor::ChannelLevels;
using autocolor::CTemporalSmoothingAutoCCL;
using autocolor::FrameEntry;
using autocolor::HistogramSet;
using autocolor::LevelsBlock;
using autocolor::SequenceCache;
using autocolor::SmoothingWindow;
using hostkit::Callback;
using hostkit::HostFrame;
using hostkit::PixelOrder;
using hostkit::RgbaImage;

// Ten pixels in a row.  kStill is the reference picture; the others differ
// from it by known histogram distances.
RgbaImage Strip(int (*red)(int), int (*green)(int), int (*blue)(int)) {
  RgbaImage image = RgbaImage::Make(10, 1, 8);
  for (int i = 0; i < 10; ++i) {
    image.Set(i, 0, 0, uint16_t(red(i)));
    image.Set(i, 0, 1, uint16_t(green(i)));
    image.Set(i, 0, 2, uint16_t(blue(i)));
    image.Set(i, 0, 3, 255);
  }
  return image;
}
int StillRed(int i) {
  return 10 * i;
}
int StillGreen(int i) {
  return 5 + i;
}
int StillBlue(int i) {
  return 7 + 2 * i;
}
const RgbaImage kStill = Strip(StillRed, StillGreen, StillBlue);
// Red distance 0.4 to kStill (two pixels at new levels), green and blue 0.
const RgbaImage kRedFourTenths =
    Strip([](int i) { return i < 2 ? 200 + i : StillRed(i); }, StillGreen, StillBlue);
// Red distance 0.6, green and blue 0.
const RgbaImage kRedSixTenths =
    Strip([](int i) { return i < 3 ? 200 + i : StillRed(i); }, StillGreen, StillBlue);
// Distance 1 in all three channels: no level in common with kStill.
const RgbaImage kOtherScene = Strip([](int i) { return 251 - i; }, [](int i) { return 150 + i; },
                                    [](int i) { return 100 + i; });
// Blue distance 0.2, red and green 0.
const RgbaImage kBlueChanged =
    Strip(StillRed, StillGreen, [](int i) { return i ? StillBlue(i) : 99; });
// Red distance 0.2, green and blue 0.
const RgbaImage kRedChanged =
    Strip([](int i) { return i ? StillRed(i) : 201; }, StillGreen, StillBlue);

HistogramSet CountOf(const RgbaImage& image) {
  HostFrame frame = HostFrame::FromRgba(image, PixelOrder::kArgb);
  HistogramSet h;
  autocolor::BuildLayerHistograms(frame.world(), &h);
  return h;
}

// Distinct levels for frame f, different in every record and value.
LevelsBlock LevelsOf(int f) {
  LevelsBlock block;
  for (int k = 0; k < 4; ++k)
    block.channel[k] = {int16_t(f + k), int16_t(200 + f + k), int16_t(2 * f + k),
                        int16_t(250 - f - k), int16_t(100 + f + 10 * k)};
  return block;
}
constexpr int kOwn = 60;  // LevelsOf(kOwn) are the current frame's own levels

// Round half up of the mean, as a blend with weights 0 gives it.
int16_t Mean(int a, int b) {
  return int16_t((a + b + 1) / 2);
}

// The analysis of an image as the smoother runs it, with the given clips.
LevelsBlock Analysed(const RgbaImage& image, int32_t black, int32_t white, int32_t snap) {
  HostFrame frame = HostFrame::FromRgba(image, PixelOrder::kArgb);
  std::unique_ptr<autocolor::CFrameStoreBase> store;
  EXPECT_EQ(autocolor::CreateFrameStore(8, autocolor::ARGB, 1, &store), kKxErrNone);
  EXPECT_EQ(store->Attach(frame.world()), kKxErrNone);
  EXPECT_EQ(store->Load(), kKxErrNone);
  autocolor::AnalysisSettings s = {};
  s.height = image.height;
  s.width = image.width;
  s.channelCount = 3;
  s.planeRowBytes = image.width;
  s.bitsPerSample = 8;
  s.data = store->SourcePlanes();
  s.blackClip = black;
  s.whiteClip = white;
  s.snapNeutral = snap;
  std::unique_ptr<LevelsBlock> levels;
  std::unique_ptr<HistogramSet> histograms;
  autocolor::AnalyzeFrame(autocolor::kAutoColorAnalysisMode, s, &levels, &histograms);
  return *levels;
}

bool SameRecords(const LevelsBlock& a, const LevelsBlock& b) {
  return std::equal(a.channel, a.channel + 8, b.channel);
}

// What a pass returned.
struct Pass {
  KxErr result = kKxErrNone;
  LevelsBlock levels;      // the result entry's block
  SmoothingWindow window;  // the window after the walks
};

// A clip in the reference host, a cache, and passes over them.
class SmootherPass : public autocolor_test::SetUpHost {
 protected:
  explicit SmootherPass(hostkit::HostKind kind = hostkit::HostKind::kCompositing)
      : SetUpHost(kind) {}

  void SetUp() override {
    SetUpHost::SetUp();
    SetClock(10, 20);
    host_.CountCheckouts(true);
    host_.SetFrameSource([this](int32_t f, RgbaImage* image) {
      if (f < 0 || size_t(f) >= clip_.size()) return false;
      *image = clip_[size_t(f)];
      return true;
    });
  }

  // `fps` frames per second (time step 1) and a clip of `frames` frames of kStill.
  void SetClock(uint32_t fps, int32_t frames) {
    host_.in().timeScale = fps;
    host_.in().timeStep = 1;
    host_.in().totalTime = frames;
    clip_.assign(size_t(frames), kStill);
  }
  void SetFrames(int32_t from, int32_t to, const RgbaImage& image) {
    for (int32_t f = from; f <= to; ++f) clip_[size_t(f)] = image;
  }

  // Puts frame f in the cache with the histograms of its picture and
  // LevelsOf(f).
  FrameEntry* Cache(int32_t f, int32_t stale = 0) {
    auto entry = std::make_unique<FrameEntry>();
    entry->channelHistograms = std::make_unique<HistogramSet>(CountOf(clip_[size_t(f)]));
    entry->levels = std::make_unique<LevelsBlock>(LevelsOf(f));
    entry->stale = stale;
    FrameEntry* kept = entry.get();
    cache_.Insert(f, std::move(entry));
    return kept;
  }

  // A smoother set up for frame `cur` as the render pipeline sets it up.
  void Prepare(CTemporalSmoothingAutoCCL* smoother, int32_t cur, double seconds,
               int32_t sceneDetect) {
    host_.in().currentTime = cur;
    input_ =
        std::make_unique<HostFrame>(HostFrame::FromRgba(clip_[size_t(cur)], PixelOrder::kArgb));
    defs_.assign(autocolor::kParamCount, ParamDef{});
    defs_[0].type = kKxParamLayer;
    defs_[0].u.layer.world = *input_->world();
    params_.clear();
    for (ParamDef& def : defs_) params_.push_back(&def);
    smoother->Initialize(&host_.in(), params_.data(), seconds, sceneDetect, &cache_);
  }

  // One pass for frame `cur`, whose new entry holds its histograms and
  // LevelsOf(kOwn).
  Pass Run(int32_t cur, double seconds, int32_t sceneDetect = 1) {
    hostkit::ActiveHostScope scope(&host_);
    CTemporalSmoothingAutoCCL smoother;
    Prepare(&smoother, cur, seconds, sceneDetect);
    auto entry = std::make_unique<FrameEntry>();
    entry->channelHistograms = std::make_unique<HistogramSet>(CountOf(clip_[size_t(cur)]));
    entry->levels = std::make_unique<LevelsBlock>(LevelsOf(kOwn));
    smoother.AdoptCurrentEntry(std::move(entry));
    FrameEntry result;
    result.levels = std::make_unique<LevelsBlock>();
    Pass pass;
    pass.result = smoother.Smooth(&result);
    pass.levels = *result.levels;
    pass.window = smoother.Window();
    return pass;
  }

  // The cache check for frame `cur`; returns whether the cache survived.
  bool CacheSurvives(int32_t cur, double seconds) {
    hostkit::ActiveHostScope scope(&host_);
    CTemporalSmoothingAutoCCL smoother;
    Prepare(&smoother, cur, seconds, 1);
    const size_t before = cache_.size();
    EXPECT_EQ(smoother.ValidateCache(), kKxErrNone);
    EXPECT_TRUE(cache_.size() == before || cache_.size() == 0);
    return cache_.size() == before;
  }

  int Checkouts(int32_t f) const {
    auto it = host_.frameCheckouts().find(f);
    return it == host_.frameCheckouts().end() ? 0 : it->second;
  }

  std::vector<RgbaImage> clip_;
  SequenceCache cache_;
  std::unique_ptr<HostFrame> input_;
  std::vector<ParamDef> defs_;
  std::vector<ParamDef*> params_;
};

// --- Still pictures: every step weighs nothing ------------------------------

struct StillCase {
  const char* name;
  int32_t cur;
  double seconds;
  int back, forward;  // farthest frame of each side, -1 for none
};

class StillClip : public SmootherPass, public ::testing::WithParamInterface<StillCase> {};

TEST_P(StillClip, MergesTheFarthestFramesAndCarriesTheirGamma) {
  const StillCase& c = GetParam();
  for (int32_t f = 0; f < 20; ++f)
    if (f != c.cur) Cache(f);
  const Pass pass = Run(c.cur, c.seconds);
  ASSERT_EQ(pass.result, kKxErrNone);
  EXPECT_TRUE(host_.frameCheckouts().empty()) << "cached frames are not checked out";

  const LevelsBlock own = LevelsOf(kOwn);
  const LevelsBlock a = LevelsOf(c.back), b = LevelsOf(c.forward);
  const int16_t ChannelLevels::*values[] = {&ChannelLevels::inputBlack, &ChannelLevels::inputWhite,
                                            &ChannelLevels::outputBlack,
                                            &ChannelLevels::outputWhite};
  for (int k = 0; k < 4; ++k) {
    const ChannelLevels& got = pass.levels.channel[k];
    for (auto v : values) {
      const int l = own.channel[k].*v;
      int expected = l;  // record 0, or no side at all
      if (k > 0 && c.back >= 0 && c.forward >= 0) expected = Mean(a.channel[k].*v, b.channel[k].*v);
      if (k > 0 && c.back >= 0 && c.forward < 0) expected = Mean(a.channel[k].*v, l);
      if (k > 0 && c.back < 0 && c.forward >= 0) expected = Mean(b.channel[k].*v, l);
      EXPECT_EQ(got.*v, expected) << "record " << k;
    }
    const int16_t gamma = c.back >= 0      ? a.channel[k].gammaX100
                          : c.forward >= 0 ? b.channel[k].gammaX100
                                           : own.channel[k].gammaX100;
    EXPECT_EQ(got.gammaX100, gamma) << "record " << k;
  }
  for (int k = 4; k < 8; ++k) EXPECT_EQ(pass.levels.channel[k], autocolor::kIdentityLevels);
}

// 10 frames per second over 20 frames; 0.5 s gives N = 5, three frames a side.
INSTANTIATE_TEST_SUITE_P(Cases, StillClip,
                         ::testing::Values(StillCase{"BothSides", 10, 0.5, 7, 13},
                                           StillCase{"FirstFrame", 0, 0.5, -1, 3},
                                           StillCase{"LastFrame", 19, 0.5, 16, -1},
                                           StillCase{"NoWindow", 10, 0.01, -1, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Distances as weights and scene cuts ------------------------------------

TEST_F(SmootherPass, TheStepDistanceWeighsTheNearerFrameIn) {
  // Frames up to 7 differ from the rest by red 0.4 (no cut even with "Scene
  // Detect"): folding the backward side, frame 8 enters frame 7's red record
  // with weight 0.4; frame 9 (distance 0 to 8) adds nothing.
  SetFrames(0, 7, kRedFourTenths);
  for (int32_t f : {7, 8, 9, 11, 12, 13}) Cache(f);
  const Pass pass = Run(10, 0.5);
  ASSERT_EQ(pass.result, kKxErrNone);
  EXPECT_EQ(pass.window.backCount, 3);
  // Red, per value: acc = frame7 * 0.6 + frame8 * 0.4 + 0.5 truncated, e.g.
  // 8 * 0.6 + 9 * 0.4 + 0.5 = 8.9 -> 8; then the mean with frame 13 (14):
  // 11.  Likewise 208/209 -> 208 -> (208 + 214) 211, 15/17 -> 16 -> 22,
  // 242/241 -> 242 -> 239.
  const ChannelLevels& red = pass.levels.channel[1];
  EXPECT_EQ(red.inputBlack, 11);
  EXPECT_EQ(red.inputWhite, 211);
  EXPECT_EQ(red.outputBlack, 22);
  EXPECT_EQ(red.outputWhite, 239);
  // Green moved by nothing: the mean of the farthest frames.
  EXPECT_EQ(pass.levels.channel[2].inputBlack,
            Mean(LevelsOf(7).channel[2].inputBlack, LevelsOf(13).channel[2].inputBlack));
}

TEST_F(SmootherPass, AHardCutNextToTheCurrentFrameKeepsOnlyThatFrame) {
  SetFrames(11, 19, kOtherScene);
  for (int32_t f : {7, 8, 9}) Cache(f);
  const Pass pass = Run(10, 0.5, /*sceneDetect=*/0);  // all three distances 1 cut either way
  ASSERT_EQ(pass.result, kKxErrNone);
  EXPECT_EQ(pass.window.forwardCount, 1);
  EXPECT_EQ(pass.window.forwardEnd, 11);
  EXPECT_EQ(Checkouts(11), 1);
  EXPECT_EQ(Checkouts(12) + Checkouts(13), 0) << "nothing beyond the cut is visited";
  EXPECT_NE(cache_.Find(11), nullptr);
  EXPECT_EQ(cache_.Find(12), nullptr);
  // wf is 1 for records 1..3: the forward side weighs nothing, and the
  // result is BlendTowardCurrent(L, A, 0): the mean of frame 7 and L.
  for (int k = 1; k < 4; ++k) {
    EXPECT_EQ(pass.levels.channel[k].inputBlack,
              Mean(LevelsOf(7).channel[k].inputBlack, LevelsOf(kOwn).channel[k].inputBlack));
    EXPECT_EQ(pass.levels.channel[k].outputWhite,
              Mean(LevelsOf(7).channel[k].outputWhite, LevelsOf(kOwn).channel[k].outputWhite));
  }
  EXPECT_EQ(pass.levels.channel[0].inputBlack, LevelsOf(kOwn).channel[0].inputBlack);
}

struct CutCase {
  const char* name;
  const RgbaImage* before;  // frames 0..7; frames 8.. are kStill
  int32_t sceneDetect;
  int32_t backCount, backStart;
};

class ThirdBackwardStep : public SmootherPass, public ::testing::WithParamInterface<CutCase> {};

TEST_P(ThirdBackwardStep, CutsAsTheRuleSays) {
  // 1 s at 10 fps: five frames a side, 9 down to 5; the third step is 8 -> 7.
  const CutCase& c = GetParam();
  SetFrames(0, 7, *c.before);
  const Pass pass = Run(10, 1.0, c.sceneDetect);
  ASSERT_EQ(pass.result, kKxErrNone);
  EXPECT_EQ(pass.window.backCount, c.backCount);
  EXPECT_EQ(pass.window.backStart, c.backStart);
  const bool cut = c.backCount == 3;
  EXPECT_EQ(Checkouts(7), 1) << "the frame beyond a cut stays in the window";
  EXPECT_EQ(Checkouts(6) + Checkouts(5), cut ? 0 : 2);
  EXPECT_EQ(cache_.Find(6) != nullptr, !cut);
  EXPECT_EQ(pass.window.forwardCount, 5);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThirdBackwardStep,
    ::testing::Values(CutCase{"RedSixTenthsWithSceneDetect", &kRedSixTenths, 1, 3, 7},
                      CutCase{"RedSixTenthsWithout", &kRedSixTenths, 0, 5, 5},
                      CutCase{"OtherSceneWithSceneDetect", &kOtherScene, 1, 3, 7},
                      CutCase{"OtherSceneWithout", &kOtherScene, 0, 3, 7}),
    [](const auto& info) { return std::string(info.param.name); });

// --- What goes into the cache -----------------------------------------------

TEST_F(SmootherPass, StoresEveryWindowFrameFarthestFirstThenTheCurrentFrame) {
  const Pass pass = Run(10, 0.5);
  ASSERT_EQ(pass.result, kKxErrNone);
  const std::deque<int32_t> expected = {7, 8, 9, 13, 12, 11, 10};
  EXPECT_EQ(cache_.InsertionOrder(), expected);
  for (int32_t f : expected) {
    const FrameEntry* entry = cache_.Find(f);
    ASSERT_NE(entry, nullptr) << f;
    EXPECT_TRUE(entry->levels && entry->channelHistograms) << f;
    EXPECT_EQ(entry->stale, 0);
    if (f != 10) {
      EXPECT_EQ(Checkouts(f), 1) << "each window frame is analysed once";
    }
  }
  EXPECT_EQ(Checkouts(10), 0);
  // A second pass finds everything cached.
  const Pass again = Run(10, 0.5);
  ASSERT_EQ(again.result, kKxErrNone);
  EXPECT_EQ(Checkouts(9), 1);
  EXPECT_TRUE(SameRecords(again.levels, pass.levels));
}

TEST_F(SmootherPass, AStaleNeighbourIsAnalysedWithItsOwnKeyframedValues) {
  // A picture the analysis has something to do with; "Black Clip" is 0.5 %
  // up to frame 9 and 6 % from frame 10, "Snap Neutral Midtones" on up to 9.
  SetFrames(0, 19, autocolor_test::PhotoLike(32, 18, 8, 5));
  host_.SetParamKeys(autocolor::kParamBlackClip, {{0, 0.5}, {9, 0.5}, {10, 6.0}});
  host_.SetParamKeys(autocolor::kParamSnapNeutral, {{0, 1}, {10, 0}});
  for (int32_t f : {7, 8, 11, 12, 13}) Cache(f);
  FrameEntry* stale = Cache(9, /*stale=*/1);
  const HistogramSet* counts = stale->channelHistograms.get();

  ASSERT_EQ(Run(10, 0.5).result, kKxErrNone);
  EXPECT_EQ(stale->stale, 0);
  EXPECT_EQ(stale->channelHistograms.get(), counts) << "its histograms are not counted again";
  const LevelsBlock ownTime = Analysed(clip_[9], 50, 10, 1);
  EXPECT_TRUE(SameRecords(*stale->levels, ownTime));
  EXPECT_FALSE(SameRecords(ownTime, Analysed(clip_[9], 600, 10, 0))) << "the case must tell";
  EXPECT_EQ(Checkouts(9), 1);
  EXPECT_EQ(host_.frameCheckouts().size(), 1u) << "only the stale frame is checked out";
}

// --- The cache check --------------------------------------------------------

struct CheckCase {
  const char* name;
  int32_t cached;            // the cached frame before frame 40
  const RgbaImage* footage;  // what that frame shows now
  bool examined, survives;
};

class CacheCheck : public SmootherPass, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CacheCheck, ClearsOnlyWhenTheNearestFramesRedChanged) {
  // 1 s at 30 fps: a look-back of 15 frames from frame 39.
  const CheckCase& c = GetParam();
  SetClock(30, 60);
  Cache(c.cached);
  Cache(50);
  clip_[size_t(c.cached)] = *c.footage;
  EXPECT_EQ(CacheSurvives(40, 1.0), c.survives);
  EXPECT_EQ(Checkouts(c.cached), c.examined ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CacheCheck,
    ::testing::Values(CheckCase{"Unchanged", 39, &kStill, true, true},
                      CheckCase{"BlueOnlyChanged", 39, &kBlueChanged, true, true},
                      CheckCase{"RedChanged", 39, &kRedChanged, true, false},
                      CheckCase{"RedChangedFifteenBack", 25, &kRedChanged, true, false},
                      CheckCase{"RedChangedSixteenBack", 24, &kRedChanged, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SmootherPass, TheCacheCheckLooksOnlyAtTheNearestCachedFrame) {
  SetClock(30, 60);
  Cache(30);
  Cache(39);
  clip_[30] = kRedChanged;  // changed, but not the nearest
  EXPECT_TRUE(CacheSurvives(40, 1.0));
  EXPECT_EQ(Checkouts(30), 0);
  EXPECT_EQ(Checkouts(39), 1);
  // At frame 0, and below one frame of smoothing, nothing is examined.
  clip_[39] = kRedChanged;
  EXPECT_TRUE(CacheSurvives(0, 1.0));
  EXPECT_TRUE(CacheSurvives(40, 0.02));
  EXPECT_EQ(Checkouts(39), 1);
}

TEST_F(SmootherPass, AFailedCheckOutClearsTheCacheAnUncomparableEntryKeepsIt) {
  SetClock(30, 60);
  Cache(39);
  host_.faults().FailNth(Callback::kCheckoutParam, 1, kKxErrInternal);
  EXPECT_FALSE(CacheSurvives(40, 1.0));
  host_.faults().Reset();
  auto entry = std::make_unique<FrameEntry>();  // no histograms to compare with
  entry->levels = std::make_unique<LevelsBlock>();
  cache_.Insert(39, std::move(entry));
  EXPECT_TRUE(CacheSurvives(40, 1.0));
  EXPECT_EQ(host_.ledger().liveCheckouts, 0);
}

// --- Failures ---------------------------------------------------------------

// Frame 9 cached, 8 stale, 7 unknown, the forward side unknown: a pass
// reuses, re-analyses and analyses.
class FailingPass : public SmootherPass {
 protected:
  void SetUp() override {
    SmootherPass::SetUp();
    Cache(9);
    Cache(8, /*stale=*/1);
  }
  // The cache must be exactly as SetUp left it.
  void ExpectCacheUnchanged() {
    ASSERT_EQ(cache_.size(), 2u);
    const FrameEntry* stale = cache_.Find(8);
    ASSERT_NE(stale, nullptr);
    EXPECT_EQ(stale->stale, 1);
    EXPECT_TRUE(SameRecords(*stale->levels, LevelsOf(8))) << "its old levels stay";
    EXPECT_TRUE(SameRecords(*cache_.Find(9)->levels, LevelsOf(9)));
    EXPECT_EQ(cache_.Find(10), nullptr) << "the current entry is not stored";
  }
};

TEST_F(FailingPass, TheUserCancelsDuringTheForwardWalk) {
  host_.CancelAtPoll(4);  // three backward frames, then the first forward one
  const Pass pass = Run(10, 0.5);
  EXPECT_EQ(pass.result, kKxErrUserCancelled);
  ExpectCacheUnchanged();
  EXPECT_EQ(Checkouts(7), 1) << "the backward walk did analyse";
  EXPECT_EQ(host_.ledger().liveCheckouts, 0);
}

struct HostFault {
  const char* name;
  Callback callback;
  KxErr code;
  int calls;  // calls of the callback in one pass
};

class HostFaults : public FailingPass, public ::testing::WithParamInterface<HostFault> {};

TEST_P(HostFaults, AnyFailingCallReachesSmoothAndLeavesTheCacheAlone) {
  const HostFault& c = GetParam();
  int failures = 0;
  for (int64_t k = 1; k < 100; ++k) {
    host_.faults().FailNth(c.callback, k, c.code);
    const Pass pass = Run(10, 0.5);
    if (!host_.faults().Fired(c.callback)) {
      EXPECT_EQ(pass.result, kKxErrNone);
      break;
    }
    ++failures;
    EXPECT_EQ(pass.result, c.code) << "call " << k;
    ExpectCacheUnchanged();
    // A refused check-in leaves the host counting that one as out.
    EXPECT_EQ(host_.ledger().liveCheckouts, c.callback == Callback::kCheckinParam ? 1 : 0);
    host_.ledger().liveCheckouts = 0;
  }
  EXPECT_EQ(failures, c.calls);
  host_.faults().Reset();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostFaults,
    // Five analyses (frames 8, 7, 11, 12, 13) of three parameters and the
    // input each; one cancel poll per visited frame.
    ::testing::Values(HostFault{"CheckOut", Callback::kCheckoutParam, kKxErrInternal, 20},
                      HostFault{"CheckIn", Callback::kCheckinParam, kKxErrUnsupported, 20},
                      HostFault{"CancelPoll", Callback::kAbortRequested, kKxErrUserCancelled, 6}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SmootherPass, AMissingHistogramFailsThePass) {
  auto entry = std::make_unique<FrameEntry>();
  entry->levels = std::make_unique<LevelsBlock>(LevelsOf(9));
  cache_.Insert(9, std::move(entry));
  EXPECT_EQ(Run(10, 0.5).result, kKxErrInternal);
  EXPECT_EQ(cache_.Find(10), nullptr);
  EXPECT_EQ(cache_.size(), 1u) << "nothing was stored";

  hostkit::ActiveHostScope scope(&host_);
  CTemporalSmoothingAutoCCL smoother;
  Prepare(&smoother, 10, 0.5, 1);
  EXPECT_EQ(smoother.Smooth(nullptr), kKxErrInternal);
}

// --- The current frame's check-out ------------------------------------------

class CurrentFrame : public SmootherPass, public ::testing::WithParamInterface<hostkit::HostKind> {
 protected:
  CurrentFrame() : SmootherPass(GetParam()) {}
};

TEST_P(CurrentFrame, IsCheckedOutAndBackInWithTheHostsFailuresPassedOn) {
  const PixelOrder order =
      GetParam() == hostkit::HostKind::kCompositing ? PixelOrder::kArgb : PixelOrder::kBgra;
  HostFrame input = HostFrame::FromRgba(kRedSixTenths, order, 8);
  host_.SetInputFrame(*input.world());
  host_.in().currentTime = 3;
  hostkit::ActiveHostScope scope(&host_);
  const int64_t checkOuts = host_.faults().Calls(Callback::kCheckoutParam);
  const int64_t checkIns = host_.faults().Calls(Callback::kCheckinParam);
  ASSERT_EQ(autocolor::CheckCurrentFrameOut(&host_.in()), kKxErrNone);
  EXPECT_EQ(host_.faults().Calls(Callback::kCheckoutParam), checkOuts + 1);
  EXPECT_EQ(host_.faults().Calls(Callback::kCheckinParam), checkIns + 1);
  EXPECT_EQ(host_.ledger().liveCheckouts, 0);
  EXPECT_TRUE(host_.frameCheckouts().empty()) << "the current frame is no other time";

  host_.faults().FailNth(Callback::kCheckoutParam, 1, kKxErrUnsupported);
  EXPECT_EQ(autocolor::CheckCurrentFrameOut(&host_.in()), kKxErrUnsupported);
  host_.faults().FailNth(Callback::kCheckinParam, 1, kKxErrInternal);
  EXPECT_EQ(autocolor::CheckCurrentFrameOut(&host_.in()), kKxErrInternal);
  host_.faults().Reset();
  host_.ledger().liveCheckouts = 0;  // the refused check-in
  EXPECT_EQ(autocolor::CheckCurrentFrameOut(nullptr), kKxErrInternal);
}

INSTANTIATE_TEST_SUITE_P(Hosts, CurrentFrame,
                         ::testing::Values(hostkit::HostKind::kCompositing,
                                           hostkit::HostKind::kEditing));

}  // namespace

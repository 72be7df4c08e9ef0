// The neighbour walk of Auto Color smoothing; see neighbour_walk.h.
#include "smoothing/neighbour_walk.h"

#include <algorithm>
#include <cmath>

#include "analysis/analyze_frame.h"
#include "hostlink/host_time.h"
#include "hostlink/param_checkout.h"
#include "params/param_units.h"
#include "params/params.h"
#include "smoothing/level_blends.h"
#include "smoothing/scene_detection.h"

namespace autocolor {
namespace {

// Records of a levels block that smoothing reads and writes.
constexpr int kSmoothedRecords = 4;  // master, red, green, blue

void CopySmoothedRecords(const LevelsBlock& from, LevelsBlock* to) {
  std::copy(from.channel, from.channel + kSmoothedRecords, to->channel);
}

// Checks parameter `index` out at `time`, hands its definition to read and
// checks it back in.
template <typename Read>
KxErr ReadParamAt(const InData* inData, int32_t index, int32_t time, Read read) {
  ParamCheckout param(inData);
  if (KxErr err = param.CheckOut(index, time)) return err;
  read(param.def());
  return param.CheckIn();
}

}  // namespace

KxErr AnalyseLayerAt(const InData* inData, int32_t time, AnalysisSettings* settings, int32_t mode,
                     std::unique_ptr<HistogramSet>* hist, std::unique_ptr<LevelsBlock>* lev) {
  if (!inData || !settings || !hist || !lev) return kKxErrInternal;
  ParamCheckout input(inData);
  if (KxErr err = input.CheckOut(kParamInput, time)) return err;
  const bool hadHistograms = *hist != nullptr;
  const bool hadLevels = *lev != nullptr;
  // Frames checked out for smoothing always come in the compositing host's
  // order, whatever host is running.
  KxErr result = AnalyzeHostFrame(mode, input.def().u.layer.world, ARGB, settings, lev, hist);
  const KxErr checkedIn = input.CheckIn();
  if (result == kKxErrNone) result = checkedIn;
  // A failed analysis hands nothing out: what it made would have no owner.
  if (result != kKxErrNone) {
    if (!hadLevels) lev->reset();
    if (!hadHistograms) hist->reset();
  }
  return result;
}

CTemporalSmoothingAutoCCL::~CTemporalSmoothingAutoCCL() = default;

KxErr CTemporalSmoothingAutoCCL::Smooth(FrameEntry* resultEntry) {
  if (!resultEntry || !resultEntry->levels) return kKxErrInternal;
  if (!inData || !params || !params[kParamInput] || !cache || !currentEntry ||
      !currentEntry->levels)
    return kKxErrInternal;
  window = ComputeSmoothingWindow(*inData, seconds);

  // Collect, then store; a failure in either frees what no entry took.
  KxErr err = CollectNeighbours();
  if (err == kKxErrNone) err = StoreBackward();
  if (err == kKxErrNone) err = StoreForward();
  if (err != kKxErrNone) {
    ReleaseCollected();
    return err;
  }
  // The current frame's new entry enters the cache after the window frames.
  if ((err = InsertAdoptedEntry())) return err;

  // Fold each side toward the current frame.
  const bool back = window.backCount > 0, forward = window.forwardCount > 0;
  LevelsBlock a, b;
  if (back && (err = AccumulateSide(&a, kBackwardSide))) return err;
  if (forward && (err = AccumulateSide(&b, kForwardSide))) return err;

  // Merge with the current frame's own levels, weighted by how much the
  // current frame differs from its immediate neighbours (step 0 of a walk).
  const LevelsBlock& l = *currentEntry->levels;
  const LevelsBlock* result = &l;
  if (back && forward) {
    BlendBothSides(l, &a, b, SideWeights(kBackwardSide, 0), SideWeights(kForwardSide, 0));
    result = &a;
  } else if (back) {
    BlendTowardCurrent(l, &a, SideWeights(kBackwardSide, 0));
    result = &a;
  } else if (forward) {
    BlendTowardCurrent(l, &b, SideWeights(kForwardSide, 0));
    result = &b;
  }
  CopySmoothedRecords(*result, resultEntry->levels.get());
  return kKxErrNone;
}

KxErr CTemporalSmoothingAutoCCL::CollectNeighbours() {
  if (KxErr err = CollectSide(kBackwardSide, backHistograms, backLevels, backDistanceRed,
                              backDistanceGreen, backDistanceBlue))
    return err;
  return CollectSide(kForwardSide, forwardHistograms, forwardLevels, forwardDistanceRed,
                     forwardDistanceGreen, forwardDistanceBlue);
}

KxErr CTemporalSmoothingAutoCCL::CollectSide(int32_t side,
                                             std::vector<Collected<HistogramSet>>& histograms,
                                             std::vector<Collected<LevelsBlock>>& levels,
                                             std::vector<double>& dRed, std::vector<double>& dGreen,
                                             std::vector<double>& dBlue) {
  const bool back = side == kBackwardSide;
  const int32_t pixels = PixelCount(params[kParamInput]->u.layer.world);
  const int32_t n = back ? window.backCount : window.forwardCount;
  histograms.push_back({currentEntry->channelHistograms.get(), nullptr});
  const HistogramSet* prev = histograms.back().block;

  // A side without frames (a count of 0 or less, saturated in extreme
  // clocks) visits nothing; n - 1 must not be taken of the lowest count.
  for (int32_t k = n > 0 ? n - 1 : -1; k >= 0; --k) {
    if (KxErr err = UserCancelled(inData)) return err;
    const int32_t e = back ? window.backStart + k : window.forwardEnd - k;

    // A current entry lends its analysis; a stale or missing one is analysed
    // again, a stale one reusing its own counts.
    Collected<HistogramSet> hist;
    Collected<LevelsBlock> lev;
    FrameEntry* entry = cache->Find(e);
    if (entry && !entry->stale) {
      hist.block = entry->channelHistograms.get();
      lev.block = entry->levels.get();
    } else {
      std::unique_ptr<HistogramSet>* counts =
          entry && entry->channelHistograms ? &entry->channelHistograms : &hist.owned;
      if (KxErr err = AnalyseFrameAt(TimeOfFrame(*inData, e), counts, &lev.owned)) return err;
      hist.block = counts->get();
      lev.block = lev.owned.get();
    }
    histograms.push_back(std::move(hist));
    levels.push_back(std::move(lev));

    HistogramDistances d;
    if (KxErr err = HistogramDistance(prev, histograms.back().block, pixels, &d)) return err;
    dRed.push_back(d.red);
    dGreen.push_back(d.green);
    dBlue.push_back(d.blue);

    // The frame beyond a cut stays in as the side's farthest frame; nothing
    // farther is visited.
    if (IsSceneCut(d.red, d.green, d.blue, sceneDetect)) {
      if (back) {
        window.backStart += k;
        window.backCount -= k;
      } else {
        window.forwardEnd -= k;
        window.forwardCount -= k;
      }
      return kKxErrNone;
    }
    prev = histograms.back().block;
  }
  return kKxErrNone;
}

KxErr CTemporalSmoothingAutoCCL::AnalyseFrameAt(int32_t time, std::unique_ptr<HistogramSet>* hist,
                                                std::unique_ptr<LevelsBlock>* lev) {
  double black = 0.0, white = 0.0;
  int32_t snap = 0;
  const auto readBlack = [&](const ParamDef& def) { black = def.u.slider.value; };
  const auto readWhite = [&](const ParamDef& def) { white = def.u.slider.value; };
  const auto readSnap = [&](const ParamDef& def) { snap = def.u.checkbox.value; };
  if (KxErr err = ReadParamAt(inData, kParamBlackClip, time, readBlack)) return err;
  if (KxErr err = ReadParamAt(inData, kParamWhiteClip, time, readWhite)) return err;
  if (KxErr err = ReadParamAt(inData, kParamSnapNeutral, time, readSnap)) return err;
  AnalysisSettings settings = {};
  settings.blackClip = ClipHundredths(black);
  settings.whiteClip = ClipHundredths(white);
  settings.snapNeutral = snap;
  return AnalyseLayerAt(inData, time, &settings, kAutoColorAnalysisMode, hist, lev);
}

LevelWeights CTemporalSmoothingAutoCCL::SideWeights(int32_t side, size_t i) const {
  if (side == kBackwardSide)
    return {1.0, backDistanceRed[i], backDistanceGreen[i], backDistanceBlue[i]};
  return {1.0, forwardDistanceRed[i], forwardDistanceGreen[i], forwardDistanceBlue[i]};
}

int64_t CTemporalSmoothingAutoCCL::VisitedFrame(int32_t side, size_t m) const {
  const int64_t i = static_cast<int64_t>(m);
  if (side == kBackwardSide) return int64_t{window.backStart} + window.backCount - 1 - i;
  return int64_t{window.forwardEnd} - window.forwardCount + 1 + i;
}

KxErr CTemporalSmoothingAutoCCL::StoreBackward() {
  return StoreSide(kBackwardSide);
}

KxErr CTemporalSmoothingAutoCCL::StoreForward() {
  return StoreSide(kForwardSide);
}

KxErr CTemporalSmoothingAutoCCL::StoreSide(int32_t side) {
  const bool back = side == kBackwardSide;
  std::vector<Collected<LevelsBlock>>& levels = back ? backLevels : forwardLevels;
  std::vector<Collected<HistogramSet>>& histograms = back ? backHistograms : forwardHistograms;
  // One collected levels block per visited frame: exactly the side's count.
  for (int64_t m = int64_t(levels.size()) - 1; m >= 0; --m) {
    const int32_t f = static_cast<int32_t>(VisitedFrame(side, size_t(m)));
    Collected<LevelsBlock>& lev = levels[size_t(m)];
    Collected<HistogramSet>& hist = histograms[size_t(m) + 1];
    if (FrameEntry* entry = cache->Find(f)) {
      // A stale entry takes its fresh levels (its old block goes) and, should
      // it have had none, the counts made for it; a current entry lent both.
      if (entry->stale && lev.owned) {
        entry->levels = std::move(lev.owned);
        if (!entry->channelHistograms) entry->channelHistograms = std::move(hist.owned);
        entry->stale = 0;
      }
      continue;
    }
    auto entry = std::make_unique<FrameEntry>();
    entry->levels = std::move(lev.owned);
    entry->channelHistograms = std::move(hist.owned);
    if (KxErr err = cache->Insert(f, std::move(entry))) return err;
  }
  return kKxErrNone;
}

void CTemporalSmoothingAutoCCL::ReleaseCollected() {
  // Storing moves a block from its owner into the cache, so every block still
  // held here belongs to no entry, including fresh levels made for a stale
  // entry; blocks lent by entries were never held.
  for (auto* sequence : {&backLevels, &forwardLevels})
    for (Collected<LevelsBlock>& lev : *sequence) lev.owned.reset();
  for (auto* sequence : {&backHistograms, &forwardHistograms})
    for (Collected<HistogramSet>& hist : *sequence) hist.owned.reset();
}

KxErr CTemporalSmoothingAutoCCL::AccumulateSide(LevelsBlock* acc, int32_t side) {
  const bool back = side == kBackwardSide;
  const int32_t count = back ? window.backCount : window.forwardCount;
  const FrameEntry* start = cache->Find(back ? window.backStart : window.forwardEnd);
  if (!start || !start->levels) return kKxErrInternal;
  // All five values of the farthest frame: its gammas travel through every
  // blend unchanged.
  CopySmoothedRecords(*start->levels, acc);

  for (int32_t j = 1; j < count; ++j) {
    const int32_t f = back ? window.backStart + j : window.forwardEnd - j;
    // The distances between f and the frame just beyond it.
    const size_t i = size_t(count - j);
    const FrameEntry* entry = cache->Find(f);
    if (!entry || !entry->levels) return kKxErrInternal;
    BlendStep(*entry->levels, acc, SideWeights(side, i));
  }
  return kKxErrNone;
}

KxErr CTemporalSmoothingAutoCCL::FrameMatchesEntry(const World* frame, FrameEntry* entry,
                                                   int32_t* matches) {
  if (!entry || !matches) return kKxErrInternal;
  HistogramSet counted;
  BuildLayerRedHistogram(frame, &counted);
  HistogramDistances d;
  if (KxErr err = HistogramDistance(entry->channelHistograms.get(), &counted,
                                    frame ? PixelCount(*frame) : 0, &d))
    return err;
  *matches = d.red == 0.0 ? 1 : 0;
  return kKxErrNone;
}

}  // namespace autocolor

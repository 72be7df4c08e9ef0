// The analysis entry; see analyze_frame.h.
#include "analysis/analyze_frame.h"

#include <algorithm>

#include "analysis/clip_points.h"
#include "analysis/extreme_colors.h"
#include "analysis/levels.h"
#include "analysis/neutral_midtones.h"
#include "framestore/histograms.h"
#include "framestore/host_frame.h"

namespace autocolor {

namespace {

AutoColorOptions OptionsFor(const AnalysisSettings& settings) {
  AutoColorOptions options = kDefaultAutoColorOptions;
  options.blackClip = settings.blackClip;
  options.whiteClip = settings.whiteClip;
  options.snapNeutralMidtones = settings.snapNeutral != 0;
  return options;
}

// The starting result: each channel's full input range onto its targets,
// which with the fixed targets is the identity.
AutoLevels StartingLevels(const AutoColorOptions& options) {
  AutoLevels result;
  result.gammas = {{100, 100, 100, 100}};
  result.shadows.channel[kMasterLevels] = {0, 0};
  result.highlights.channel[kMasterLevels] = {255, 255};
  for (int c = 0; c < 3; ++c) {
    result.shadows.channel[c + 1] = {0, options.shadowTarget[c]};
    result.highlights.channel[c + 1] = {255, options.highlightTarget[c]};
  }
  return result;
}

Rgb TargetAsDoubles(const uint8_t (&target)[3]) {
  return {static_cast<double>(target[0]), static_cast<double>(target[1]),
          static_cast<double>(target[2])};
}

// The smallest distance between black and white point over the channels.
int NarrowestSpread(const ClipPoints& clips) {
  int narrowest = clips.channel[0].white - clips.channel[0].black;
  for (int c = 1; c < 3; ++c) {
    narrowest = std::min(narrowest, clips.channel[c].white - clips.channel[c].black);
  }
  return narrowest;
}

// ComputeAutoLevels with the dark and light colours already collected when
// `colors` is not null (their pixel pass was shared with the histograms).
AutoLevels ComputeAutoLevelsWith(const int32_t* red, const int32_t* green, const int32_t* blue,
                                 const AnalysisSettings& settings, ExtremeColors* collected) {
  const AutoColorOptions options = OptionsFor(settings);
  AutoLevels result = StartingLevels(options);

  // The clip points come first: a frame without spread needs no pixel pass,
  // and its result is the starting one whatever the pixels hold.
  const ClipPoints clips = FindClipPoints(red, green, blue, options.blackClip, options.whiteClip);
  if (NarrowestSpread(clips) < kMinimumLevelSpan) return result;

  ExtremeColors own(settings);
  ExtremeColors& colors = collected ? *collected : own;
  CollectExtremeColors(&colors);
  SolveLevels(colors, clips, TargetAsDoubles(options.shadowTarget),
              TargetAsDoubles(options.highlightTarget), kMinimumLevelSpan, &result.shadows,
              &result.highlights);
  if (options.snapNeutralMidtones) {
    result.gammas = SnapNeutralMidtones(settings, colors, clips, result.shadows, result.highlights,
                                        options.midtoneTarget);
  }
  return result;
}

}  // namespace

AutoLevels ComputeAutoLevels(const int32_t* red, const int32_t* green, const int32_t* blue,
                             const AnalysisSettings& settings) {
  return ComputeAutoLevelsWith(red, green, blue, settings, nullptr);
}

void AnalyzeFrame(int32_t /*mode*/, const AnalysisSettings& settings,
                  std::unique_ptr<LevelsBlock>* levels, std::unique_ptr<HistogramSet>* histograms) {
  // The histograms, when they are to be counted here, share their pass over
  // the pixels with the dark and light colours: the frame is read once.  The
  // colours are the same whether the analysis then needs them or not.
  ExtremeColors colors(settings);
  ExtremeColors* collected = nullptr;
  if (!*histograms) {
    *histograms = std::make_unique<HistogramSet>();
    if (*levels) {
      BuildChannelHistograms(**histograms, settings);
    } else {
      ColorBins shadowBins;
      ColorBins highlightBins;
      ScanExtremeBinsAndHistograms(settings, histograms->get(), &shadowBins, &highlightBins);
      FindExtremeColors(shadowBins, highlightBins, kExtremeColorShare, &colors);
      colors.computed = true;
      collected = &colors;
    }
  }
  if (*levels) return;

  *levels = std::make_unique<LevelsBlock>();
  const int32_t* bins = (*histograms)->bins;
  const AutoLevels result = ComputeAutoLevelsWith(
      bins + kRedQuarter * kHistogramBins, bins + kGreenQuarter * kHistogramBins,
      bins + kBlueQuarter * kHistogramBins, settings, collected);
  for (int k = kRedLevels; k <= kBlueLevels; ++k) {
    (*levels)->channel[k] = {result.shadows.channel[k].input, result.highlights.channel[k].input,
                             result.shadows.channel[k].output, result.highlights.channel[k].output,
                             result.gammas.gammaX100[k]};
  }
}

KxErr AnalyzeHostFrame(int32_t mode, const World& frame, PixelLayout layout,
                       AnalysisSettings* settings, std::unique_ptr<LevelsBlock>* levels,
                       std::unique_ptr<HistogramSet>* histograms) {
  std::unique_ptr<CFrameStoreBase> store;
  if (KxErr err = CreateFrameStore(SampleBitsOf(frame), layout, 1, &store)) return err;
  if (KxErr err = store->Attach(&frame)) return err;
  if (KxErr err = store->Load()) return err;
  store->DescribeFrame(settings);
  AnalyzeFrame(mode, *settings, levels, histograms);
  return kKxErrNone;
}

}  // namespace autocolor

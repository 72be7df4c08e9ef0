// Neutral midtone snapping; see neutral_midtones.h.
#include "analysis/neutral_midtones.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/frame_planes.h"
#include "analysis/levels.h"

namespace autocolor {

namespace {

// Sets the curve to the straight levels line from lo to hi, flat beyond.
void BuildScoringCurve(const LevelPair& lo, const LevelPair& hi, LevelsCurve* curve) {
  const auto low8 = [](int16_t v) { return static_cast<uint8_t>(v & 0xff); };
  FillRange(*curve, 0, low8(lo.input), low8(lo.output));
  FillRange(*curve, low8(hi.input), 255, low8(hi.output));
  SetLinear(*curve, low8(lo.input), low8(hi.input), low8(lo.output), low8(hi.output));
}

template <typename Sample>
void ScanNeutralCandidatesImpl(const AnalysisSettings& settings, const ScoringCurves& curves,
                               uint8_t* scoresAbove, ColorBinTally* tally) {
  const ColorPlaneRows<Sample> planes(settings);
  for (int32_t y = 0; y < settings.height; ++y) {
    const Sample* red = planes.Row(1, y);
    const Sample* green = planes.Row(2, y);
    const Sample* blue = planes.Row(3, y);
    // left: the lower score of the previous column's pixel and the one above it.
    uint8_t left = 0;
    for (int32_t x = 0; x < settings.width; ++x) {
      const uint8_t r = LevelOfSample(red[x]);
      const uint8_t g = LevelOfSample(green[x]);
      const uint8_t b = LevelOfSample(blue[x]);
      const uint8_t score = NeutralScore(curves, r, g, b);
      const uint8_t column = std::min(scoresAbove[x], score);
      if (y > 0 && x > 0) tally->Add(std::min(left, column), r, g, b);
      scoresAbove[x] = score;
      left = column;
    }
  }
}

// log2 of a ratio, as ln(ratio) / ln 2.
double Log2Ratio(double ratio) {
  return std::log(ratio) / std::log(2.0);
}

}  // namespace

uint8_t NeutralScore(const ScoringCurves& curves, uint8_t r, uint8_t g, uint8_t b) {
  const int rc = curves.channel[0].table8[r];
  const int gc = curves.channel[1].table8[g];
  const int bc = curves.channel[2].table8[b];
  const int mx = std::max({rc, gc, bc});
  const int mn = std::min({rc, gc, bc});
  const int sum = mx + mn;
  const int lightness2 = sum < 255 ? sum : 510 - sum;
  const int diff = mx - mn;
  int saturation = 0;
  if (diff != 0) {
    saturation = lightness2 <= diff ? 255 : (diff * 255 + lightness2 / 2) / lightness2;
  }
  return static_cast<uint8_t>(std::clamp(lightness2 - 2 * saturation, 0, 255));
}

void ScanNeutralCandidates(const AnalysisSettings& settings, const ScoringCurves& curves,
                           ColorBins* neutralBins) {
  ColorBinTally tally;
  // A frame one row high has no 2 x 2 blocks.
  if (settings.height != 1) {
    DispatchSampleType(settings, [&](auto sample) {
      std::vector<uint8_t> scoresAbove(static_cast<size_t>(settings.width));
      ScanNeutralCandidatesImpl<decltype(sample)>(settings, curves, scoresAbove.data(), &tally);
    });
  }
  tally.ToColorBins(neutralBins);
}

GammaSet ComputeMidtoneGammas(const LevelPairSet& shadows, const LevelPairSet& highlights,
                              const uint8_t (&neutral)[3], const uint8_t (&target)[3],
                              int32_t mask) {
  const GammaSet unchanged = {{100, 100, 100, 100}};
  double gamma[3];
  bool defined[3];
  for (int i = 0; i < 3; ++i) {
    gamma[i] = 1.0;
    defined[i] = false;
    if ((mask & (1 << i)) == 0) continue;
    const int a = shadows.channel[i + 1].output;
    const int b = highlights.channel[i + 1].output;
    const int lo = shadows.channel[i + 1].input;
    const int hi = highlights.channel[i + 1].input;
    // Edge case: levels one apart or less leave no room between them for
    // the neutral colour or the target, and the logarithms below would be 0
    // or undefined; such a channel keeps its gamma.
    if (b - a <= 1 || hi - lo <= 1) continue;

    const int t = std::max(a + 1, std::min<int>(target[i], b - 1));
    const double dOut = t - a > 0 ? t - a : 0.001;
    const int n = std::max(lo + 1, std::min<int>(neutral[i], hi - 1));
    const double dIn = n - lo > 0 ? n - lo : 0.001;
    gamma[i] = Log2Ratio((hi - lo) / dIn) / Log2Ratio((b - a) / dOut);
    defined[i] = true;
  }

  const double mean = std::exp(std::log(gamma[0] * gamma[1] * gamma[2]) / 3);
  if (!std::isfinite(mean) || !(mean > 0)) return unchanged;

  GammaSet gammas = unchanged;
  for (int i = 0; i < 3; ++i) {
    if (!defined[i] && (mask & (1 << i)) != 0) continue;
    const double scaled = gamma[i] * 100 / mean;
    if (!std::isfinite(scaled)) return unchanged;
    gammas.gammaX100[i + 1] =
        static_cast<int16_t>(std::clamp<int32_t>(RoundToInt(scaled), -32768, 32767));
  }
  return gammas;
}

int32_t ChannelMask(int16_t selector) {
  if (selector >= 0) {
    // Edge case: a shift by 32 or more is undefined and names no channel.
    return selector < 32 ? static_cast<int32_t>(1u << selector) : 0;
  }
  switch (selector) {
    case -1:
    case -3:
      return 7;
    case -2:
      return 15;
    default:
      return 0;
  }
}

GammaSet SnapNeutralMidtones(const AnalysisSettings& settings, const ExtremeColors& colors,
                             const ClipPoints& clips, const LevelPairSet& shadows,
                             const LevelPairSet& highlights, const uint8_t (&midtoneTarget)[3]) {
  const GammaSet unchanged = {{100, 100, 100, 100}};

  // Levels that balance the dark and light colours onto plain black and
  // white, to judge how neutral each pixel looks once balanced.
  LevelPairSet neutralShadows;
  LevelPairSet neutralHighlights;
  SolveLevels(colors, clips, {0.0, 0.0, 0.0}, {255.0, 255.0, 255.0}, kMinimumLevelSpan,
              &neutralShadows, &neutralHighlights);

  ColorBins neutralBins;
  {
    ScoringCurves curves;
    for (int c = 0; c < 3; ++c) {
      BuildScoringCurve(neutralShadows.channel[c + 1], neutralHighlights.channel[c + 1],
                        &curves.channel[c]);
    }
    ScanNeutralCandidates(settings, curves, &neutralBins);
  }

  Rgb colour;
  if (!BandMean(neutralBins, TotalWeight(neutralBins), kNeutralShare, kNeutralScoreLimit,
                kNeutralMinShare, &colour)) {
    return unchanged;
  }
  uint8_t neutral[3];
  for (int c = 0; c < 3; ++c) {
    neutral[c] = static_cast<uint8_t>(std::clamp<int32_t>(RoundToInt(colour[c]), 0, 255));
  }
  return ComputeMidtoneGammas(shadows, highlights, neutral, midtoneTarget, kColorChannelsMask);
}

}  // namespace autocolor

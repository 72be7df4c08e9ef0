// Levels from the dark and light colours; see levels.h.
#include "analysis/levels.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "shared/rounding.h"

namespace autocolor {

namespace {

bool AllFinite(double a, double b, double c, double d) {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

// The dark colour, or the darkest black point in every channel.
Rgb DarkColorOrFallback(const ExtremeColors& colors, const ClipPoints& clips) {
  if (colors.darkFound) return colors.dark;
  const double m =
      std::min({clips.channel[0].black, clips.channel[1].black, clips.channel[2].black});
  return {m, m, m};
}

// The light colour, or the lightest white point in every channel.
Rgb LightColorOrFallback(const ExtremeColors& colors, const ClipPoints& clips) {
  if (colors.lightFound) return colors.light;
  const double m =
      std::max({clips.channel[0].white, clips.channel[1].white, clips.channel[2].white});
  return {m, m, m};
}

}  // namespace

std::array<bool, 3> StretchTargets(const Rgb& dark, const Rgb& light, const ClipPoints& clips,
                                   const Rgb& shadowTarget, const Rgb& highlightTarget,
                                   Rgb* shadowOut, Rgb* highlightOut) {
  const Rgb s0 = shadowTarget;
  const Rgb h0 = highlightTarget;
  std::array<bool, 3> computed = {false, false, false};

  // Positions of the clip points on the scale where D is 0 and L is 255.
  // Edge case: with L equal to D the scale is infinite and the positions
  // undefined; such a channel takes no part in the stretch.
  bool anyPosition = false;
  double lo = 0.0, hi = 0.0;
  for (int c = 0; c < 3; ++c) {
    const double scale = 255 / (light[c] - dark[c]);
    const double pb = (clips.channel[c].black - dark[c]) * scale;
    const double pw = (clips.channel[c].white - dark[c]) * scale;
    if (!std::isfinite(scale) || !std::isfinite(pb) || !std::isfinite(pw)) continue;
    computed[c] = true;
    if (!anyPosition) {
      lo = hi = pb;
      anyPosition = true;
    }
    lo = std::min({lo, pb, pw});
    hi = std::max({hi, pb, pw});
  }

  // Edge case: coinciding positions give the line no slope.
  const std::array<bool, 3> none = {false, false, false};
  if (!anyPosition || !(hi > lo)) return none;
  const double k = -(lo / (hi - lo));
  const double m = (255 - lo) / (hi - lo);
  if (!std::isfinite(k) || !std::isfinite(m)) return none;

  for (int c = 0; c < 3; ++c) {
    if (!computed[c]) continue;
    (*shadowOut)[c] = (h0[c] - s0[c]) * k + s0[c];
    (*highlightOut)[c] = (h0[c] - s0[c]) * m + s0[c];
  }
  return computed;
}

void FitLevelsToBox(double* inLo, double* outLo, double* inHi, double* outHi) {
  // The pair with the smaller input is the low one; each pair's new values
  // go back to that same pair.
  if (*inLo > *inHi) {
    std::swap(inLo, inHi);
    std::swap(outLo, outHi);
  }
  // A falling line is fitted as its mirror image on the output axis.
  if (*outLo > *outHi) {
    *outLo = 255 - *outLo;
    *outHi = 255 - *outHi;
    FitLevelsToBox(inLo, outLo, inHi, outHi);
    *outLo = 255 - *outLo;
    *outHi = 255 - *outHi;
    return;
  }

  const double dIn = *inHi - *inLo;
  const double dOut = *outHi - *outLo;
  if (dOut * 0.000001 > dIn) {
    *outLo = 0;
    *outHi = 255;
    return;
  }
  if (dIn * 0.000001 > dOut) {
    *inLo = 0;
    *inHi = 255;
    return;
  }
  // Edge case: one point twice has no slope.
  if (dIn == 0 && dOut == 0) return;

  const double k = dOut / dIn;
  const double x0 = *inLo;
  const double y0 = *outLo;
  const double yAt0 = (0 - x0) * k + y0;
  if (yAt0 >= 0) {
    *inLo = 0;
    *outLo = yAt0;
  } else {
    *inLo = (0 - y0) / k + x0;
    *outLo = 0;
  }
  const double yAt255 = (255 - x0) * k + y0;
  if (yAt255 <= 255) {
    *inHi = 255;
    *outHi = yAt255;
  } else {
    *inHi = (255 - y0) / k + x0;
    *outHi = 255;
  }
}

void EnforceMinimumSpan(LevelPair* lo, LevelPair* hi, int16_t span) {
  const int16_t d = static_cast<int16_t>(lo->input - hi->input + span);
  if (d > 0) {
    hi->input = static_cast<int16_t>(hi->input + d / 2);
    lo->input = static_cast<int16_t>(lo->input - (d + 1) / 2);
    while (hi->input > 255) {
      hi->input = static_cast<int16_t>(hi->input - 1);
      lo->input = static_cast<int16_t>(lo->input - 1);
    }
    while (lo->input < 0) {
      hi->input = static_cast<int16_t>(hi->input + 1);
      lo->input = static_cast<int16_t>(lo->input + 1);
    }
  }
  // Edge case: a span below 1 can leave the inputs together, and then the
  // line has no slope.
  if (hi->input == lo->input) return;

  const LevelPair l = *lo;
  const LevelPair h = *hi;
  const double g = static_cast<double>(h.output - l.output) / (h.input - l.input);

  // Edge case: a level line (g = 0) never leaves the square sideways, so it
  // keeps its output over the full input range instead of dividing by g.
  const double yAt0 = l.output - l.input * g;
  if (g == 0 || (yAt0 >= 0 && yAt0 <= 255)) {
    *lo = {0, LimitToInt16(RoundToInt(yAt0))};
  } else if (g > 0) {
    *lo = {LimitToInt16(RoundToInt(l.input - l.output / g)), 0};
  } else {
    *lo = {LimitToInt16(RoundToInt((255 - l.output) / g + l.input)), 255};
  }
  const double yAt255 = (255 - h.input) * g + h.output;
  if (g == 0 || (yAt255 >= 0 && yAt255 <= 255)) {
    *hi = {255, LimitToInt16(RoundToInt(yAt255))};
  } else if (g > 0) {
    *hi = {LimitToInt16(RoundToInt((255 - h.output) / g + h.input)), 255};
  } else {
    *hi = {LimitToInt16(RoundToInt(h.input - h.output / g)), 0};
  }
}

void SolveLevels(const ExtremeColors& colors, const ClipPoints& clips, const Rgb& shadowTarget,
                 const Rgb& highlightTarget, int16_t minimumSpan, LevelPairSet* shadows,
                 LevelPairSet* highlights) {
  const Rgb dark = DarkColorOrFallback(colors, clips);
  const Rgb light = LightColorOrFallback(colors, clips);
  Rgb shadowOut = shadowTarget;
  Rgb highlightOut = highlightTarget;
  const std::array<bool, 3> lined =
      StretchTargets(dark, light, clips, shadowTarget, highlightTarget, &shadowOut, &highlightOut);

  shadows->channel[kMasterLevels] = {0, 0};
  highlights->channel[kMasterLevels] = {255, 255};
  for (int c = 0; c < 3; ++c) {
    double inLo = dark[c], outLo = shadowOut[c], inHi = light[c], outHi = highlightOut[c];
    bool drawn = lined[c];
    if (drawn) {
      FitLevelsToBox(&inLo, &outLo, &inHi, &outHi);
      drawn = AllFinite(inLo, outLo, inHi, outHi);
    }
    // Edge case: a channel without a line is flat: full input range onto
    // the targets.
    if (!drawn) {
      inLo = 0;
      outLo = shadowTarget[c];
      inHi = 255;
      outHi = highlightTarget[c];
    }
    shadows->channel[c + 1] = {RoundToLevel(inLo), RoundToLevel(outLo)};
    highlights->channel[c + 1] = {RoundToLevel(inHi), RoundToLevel(outHi)};
  }

  for (int c = 1; c <= 3; ++c) {
    if (highlights->channel[c].input - shadows->channel[c].input < minimumSpan) {
      EnforceMinimumSpan(&shadows->channel[c], &highlights->channel[c], minimumSpan);
    }
  }
}

}  // namespace autocolor

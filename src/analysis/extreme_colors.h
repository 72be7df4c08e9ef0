// The dark and light colours of a frame.
//
// The levels take their colour balance from two colours found in the
// pixels: the dark colour, the mean colour of the darkest pixels, where a
// pixel counts as dark by its brightest channel; and the light colour, the
// mean colour of the lightest pixels, where a pixel counts as light by its
// darkest channel.  A cast in the shadows or the highlights shows up as a
// tint of these colours, and mapping them onto neutral targets removes it.
//
// One pass over the pixels files each pixel twice: into a shadow bin
// 255 - max(r, g, b) and into a highlight bin min(r, g, b), so that index
// 255 is the extreme end of both arrays.  After trimming the most extreme
// 0.5 % at both ends of the frame, the darkest and lightest levels actually
// reached split the range in the middle; the dark colour is the band mean of
// the shadow bins on the dark side of that split, the light colour the band
// mean of the highlight bins on the light side.  A frame with no spread (the
// trimmed ends meet) has neither colour.
#pragma once

#include "analysis/analysis_records.h"
#include "analysis/color_bins.h"

namespace autocolor {

// The dark and light colours of one frame, collected once per analysis.
struct ExtremeColors {
  explicit ExtremeColors(const AnalysisSettings& frame) : settings(frame) {}

  bool computed = false;              // the pixel pass has been made
  bool darkFound = false;             // dark holds a colour
  Rgb dark = {0.0, 0.0, 0.0};         // the dark colour: mean red, green, blue levels
  bool lightFound = false;            // light holds a colour
  Rgb light = {255.0, 255.0, 255.0};  // the light colour
  const AnalysisSettings& settings;   // where the pixels are; not owned
};

// The share of the frame's weight that the dark and light bands hold.
constexpr double kExtremeColorShare = 0.05;

// Makes the pixel pass and finds the dark and light colours, unless that
// was done already for this record.
void CollectExtremeColors(ExtremeColors* colors);

// One pass over the frame's pixels: every pixel goes into shadow bin
// 255 - max(r, g, b) and into highlight bin min(r, g, b).  A frame whose
// bitsPerSample is neither 8 nor 16 leaves both arrays zero.
void ScanExtremeBins(const AnalysisSettings& settings, ColorBins* shadowBins,
                     ColorBins* highlightBins);

// ScanExtremeBins that also counts the frame's channel histograms into
// *histograms (exactly the set BuildChannelHistograms gives), reading every
// pixel once for both.
void ScanExtremeBinsAndHistograms(const AnalysisSettings& settings, HistogramSet* histograms,
                                  ColorBins* shadowBins, ColorBins* highlightBins);

// Finds the dark colour in the shadow bins and the light colour in the
// highlight bins, each as a band holding share of the weight, and writes
// darkFound, dark, lightFound and light of *colors (a colour is written only
// when found).
void FindExtremeColors(const ColorBins& shadowBins, const ColorBins& highlightBins, double share,
                       ExtremeColors* colors);

}  // namespace autocolor

/*
 * Runs the analysis core on a host frame and writes the resulting levels as JSON text.
 * AnalyzeImage wraps an image as an ARGB host frame and passes it to AnalyzeArgbFrame, whose
 * result owns the histograms and the levels block; RgbLevels then copies out the three colour
 * records.
 */
#include "engine/levels/frame_levels.h"

#include <memory>
#include <sstream>

#include "analysis/analyze_frame.h"
#include "engine/errors.h"
#include "params/param_units.h"

namespace autocolor::engine {

FrameLevels RgbLevels(const LevelsBlock& block) {
  return {block.channel[kRedLevels], block.channel[kGreenLevels], block.channel[kBlueLevels]};
}

// Dereferences `levels`, so it needs a filled analysis, not a default one or one whose blocks were
// moved out.
FrameLevels FrameAnalysis::Levels() const {
  return RgbLevels(*levels);
}

FrameAnalysis AnalyzeArgbFrame(const World& frame, const AnalysisParams& params) {
  AnalysisSettings settings = {};
  // The core takes whole hundredths of a percent: 0.259 becomes 25.
  settings.blackClip = ClipHundredths(params.blackClip);
  settings.whiteClip = ClipHundredths(params.whiteClip);
  settings.snapNeutral = params.snapNeutral ? 1 : 0;
  FrameAnalysis analysis;
  analysis.width = frame.width;
  analysis.height = frame.height;
  if (KxErr err = AnalyzeHostFrame(kAutoColorAnalysisMode, frame, ARGB, &settings, &analysis.levels,
                                   &analysis.histograms))
    throw RunError("the frame store refused a " + std::to_string(frame.width) + "x" +
                   std::to_string(frame.height) + " frame with result " + std::to_string(err));
  return analysis;
}

FrameLevels AnalyzeImage(const hostkit::RgbaImage& image, const AnalysisParams& params) {
  hostkit::HostFrame frame = hostkit::HostFrame::FromRgba(image, hostkit::PixelOrder::kArgb);
  return AnalyzeArgbFrame(*frame.world(), params).Levels();
}

std::string ChannelsJson(const FrameLevels& levels) {
  std::ostringstream s;
  const char* const names[3] = {"red", "green", "blue"};
  for (size_t c = 0; c < 3; ++c) {
    const ChannelLevels& l = levels[c];
    // The separator goes before the second and third channels, which leaves no trailing comma.
    s << (c ? ", \"" : "\"") << names[c] << "\": [" << l.inputBlack << ", " << l.inputWhite << ", "
      << l.outputBlack << ", " << l.outputWhite << ", " << l.gammaX100 << "]";
  }
  return s.str();
}

std::string LevelsJson(int32_t frame, const FrameLevels& levels, std::optional<int64_t> number) {
  std::ostringstream s;
  s << "{\"frame\": " << frame;
  // Tests for presence, not value, so a sequence number of 0 is still written.
  if (number) s << ", \"number\": " << *number;
  s << ", " << ChannelsJson(levels) << "}";
  return s.str();
}

}  // namespace autocolor::engine

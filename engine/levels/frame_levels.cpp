#include "engine/levels/frame_levels.h"

#include <memory>
#include <sstream>

#include "analysis/analyze_frame.h"
#include "engine/errors.h"
#include "params/param_units.h"

namespace autocolor::engine {

FrameLevels AnalyzeImage(const hostkit::RgbaImage& image, const AnalysisParams& params) {
  hostkit::HostFrame frame = hostkit::HostFrame::FromRgba(image, hostkit::PixelOrder::kArgb);
  AnalysisSettings settings = {};
  settings.blackClip = ClipHundredths(params.blackClip);
  settings.whiteClip = ClipHundredths(params.whiteClip);
  settings.snapNeutral = params.snapNeutral ? 1 : 0;
  std::unique_ptr<LevelsBlock> levels;
  std::unique_ptr<HistogramSet> histograms;
  if (KxErr err = AnalyzeHostFrame(kAutoColorAnalysisMode, *frame.world(), ARGB, &settings, &levels,
                                   &histograms))
    throw RunError("the frame store refused a " + std::to_string(image.width) + "x" +
                   std::to_string(image.height) + " frame with result " + std::to_string(err));
  return {levels->channel[kRedLevels], levels->channel[kGreenLevels], levels->channel[kBlueLevels]};
}

std::string LevelsJson(int32_t frame, const FrameLevels& levels, std::optional<int64_t> number) {
  std::ostringstream s;
  s << "{\"frame\": " << frame;
  if (number) s << ", \"number\": " << *number;
  const char* const names[3] = {"red", "green", "blue"};
  for (size_t c = 0; c < 3; ++c) {
    const ChannelLevels& l = levels[c];
    s << ", \"" << names[c] << "\": [" << l.inputBlack << ", " << l.inputWhite << ", "
      << l.outputBlack << ", " << l.outputWhite << ", " << l.gammaX100 << "]";
  }
  s << "}";
  return s.str();
}

}  // namespace autocolor::engine

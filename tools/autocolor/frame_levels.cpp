#include "frame_levels.h"

#include <memory>
#include <sstream>

#include "analysis/analyze_frame.h"
#include "cli_errors.h"
#include "framestore/frame_store.h"

namespace autocolor::cli {

FrameLevels AnalyzeImage(const hostkit::RgbaImage& image, const AnalysisParams& params) {
  hostkit::HostFrame frame = hostkit::HostFrame::FromRgba(image, hostkit::PixelOrder::kArgb);
  std::unique_ptr<CFrameStoreBase> store;
  KxErr err = CreateFrameStore(image.bits, ARGB, 1, &store);
  if (err == kKxErrNone) err = store->Attach(frame.world());
  if (err == kKxErrNone) err = store->Load();
  if (err != kKxErrNone)
    throw RunError("the frame store refused a " + std::to_string(image.width) + "x" +
                   std::to_string(image.height) + " frame with result " + std::to_string(err));
  AnalysisSettings settings = {};
  settings.height = image.height;
  settings.width = image.width;
  settings.channelCount = 3;
  settings.planeRowBytes = image.bits == 16 ? 2 * image.width : image.width;
  settings.bitsPerSample = image.bits;
  settings.data = store->SourcePlanes();
  settings.blackClip = int32_t(params.blackClip * 100.0);
  settings.whiteClip = int32_t(params.whiteClip * 100.0);
  settings.snapNeutral = params.snapNeutral ? 1 : 0;
  std::unique_ptr<LevelsBlock> levels;
  std::unique_ptr<HistogramSet> histograms;
  AnalyzeFrame(kAutoColorAnalysisMode, settings, &levels, &histograms);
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

}  // namespace autocolor::cli

// The analysis and the curves on their own, fed what no frame would give
// them: histograms that do not match the pixels, any clip values, and
// levels records with any five numbers, applied to random planes of either
// depth.  Nothing may crash or hit undefined behaviour; an analysis of a
// frame with its own histograms writes levels inside 0..255.
#include <vector>

#include "analysis/analyze_frame.h"
#include "framestore/apply_correction.h"
#include "fuzz_support.h"

namespace {

template <typename T>
void Run(FuzzedDataProvider& fdp) {
  const int32_t w = fdp.ConsumeIntegralInRange(0, 40), h = fdp.ConsumeIntegralInRange(0, 40);
  std::vector<T> planes(4 * size_t(w) * size_t(h));
  const T limit = sizeof(T) == 2 ? T(fdp.ConsumeBool() ? 65535 : 32768) : T(255);
  for (T& s : planes) s = T(fdp.ConsumeIntegralInRange<uint32_t>(0, limit));
  autocolor::AnalysisSettings settings = {};
  settings.height = h;
  settings.width = w;
  settings.channelCount = 3;
  settings.planeRowBytes = w * int32_t(sizeof(T));
  settings.bitsPerSample = 8 * int32_t(sizeof(T));
  settings.data = planes.data();
  settings.blackClip = autocolor_fuzz::HostileInt(fdp);
  settings.whiteClip = autocolor_fuzz::HostileInt(fdp);
  settings.snapNeutral = fdp.ConsumeBool();

  std::unique_ptr<autocolor::LevelsBlock> levels;
  std::unique_ptr<autocolor::HistogramSet> histograms;
  const bool ownCounts = fdp.ConsumeBool();
  if (!ownCounts) {
    histograms = std::make_unique<autocolor::HistogramSet>();
    for (int32_t& bin : histograms->bins) bin = fdp.ConsumeIntegral<int32_t>();
  }
  autocolor::AnalyzeFrame(autocolor::kAutoColorAnalysisMode, settings, &levels, &histograms);
  const bool sane = ownCounts && settings.blackClip >= 0 && settings.whiteClip >= 0 &&
                    settings.blackClip <= 1000 && settings.whiteClip <= 1000;
  for (int c = 0; c < autocolor::kLevelsBlockSize && sane; ++c) {
    const autocolor::ChannelLevels& l = levels->channel[c];
    for (int16_t v : {l.inputBlack, l.inputWhite, l.outputBlack, l.outputWhite})
      if (v < 0 || v > 255) {
        std::fprintf(stderr, "level %d outside 0..255 in record %d\n", v, c);
        std::abort();
      }
  }
  // Any five numbers through the curves.
  for (int c = 1; c < 4; ++c) {
    autocolor::ChannelLevels& l = levels->channel[c];
    if (fdp.ConsumeBool()) {
      l = {fdp.ConsumeIntegral<int16_t>(), fdp.ConsumeIntegral<int16_t>(),
           fdp.ConsumeIntegral<int16_t>(), fdp.ConsumeIntegral<int16_t>(),
           fdp.ConsumeIntegral<int16_t>()};
    }
  }
  autocolor::ApplyCorrection(settings, levels->channel);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  if (fdp.ConsumeBool())
    Run<uint16_t>(fdp);
  else
    Run<uint8_t>(fdp);
  return 0;
}

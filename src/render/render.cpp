// The render pipeline.  A frame's way through it reads straight down:
//
//   parameters -> frame store (the input as four planes) -> analysis (the
//   frame's levels) -> [temporal smoothing replaces them with the levels
//   blended over neighbouring frames] -> curves applied to the planes ->
//   planes stored into the output -> the original blended back in.
//
// Everything a render creates lives for that render only (the frame store,
// the histograms, the levels), held by owners so that every way out of the
// pipeline, an exception included, releases it.
#include "render/render.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "analysis/analyze_frame.h"
#include "cache/sequence_commands.h"
#include "framestore/frame_store.h"
#include "framestore/host_frame.h"
#include "hostlink/host_time.h"
#include "hostlink/host_variant.h"
#include "hostlink/run_guarded.h"
#include "params/params.h"
#include "render/blend.h"
#include "smoothing/neighbour_walk.h"
#include "smoothing/scene_detection.h"

namespace autocolor {
namespace {

// What one render reads from the parameters.
struct RenderParams {
  AnalysisSettings settings;  // clips and snap flag; the frame fields come later
  double smoothingSeconds;    // "Temporal Smoothing (seconds)"
  int32_t sceneDetect;        // "Scene Detect"
  int32_t blendFactor;        // "Blend With Original" in 1/65536
};

RenderParams ReadParams(ParamDef* params[]) {
  RenderParams p = {};
  p.settings.blackClip = ClipInHundredths(params, kParamBlackClip);
  p.settings.whiteClip = ClipInHundredths(params, kParamWhiteClip);
  p.settings.snapNeutral = params[kParamSnapNeutral]->u.checkbox.value;
  p.smoothingSeconds = SmoothingSeconds(params);
  p.sceneDetect = params[kParamSceneDetect]->u.checkbox.value;
  p.blendFactor = BlendFactor(params);
  return p;
}

bool HasParams(ParamDef* params[]) {
  if (!params) return false;
  for (int i = 0; i < kParamCount; ++i)
    if (!params[i]) return false;
  return true;
}

// Frames the pipeline can read and write without leaving them: both with
// pixels, of one size.
bool FramesUsable(const World* input, const World* output) {
  return input && output && input->data && output->data && input->width == output->width &&
         input->height == output->height && input->width >= 0 && input->height >= 0;
}

// The bytes from the lowest to the highest row of a frame with pixels, rows
// of either direction.
struct ByteSpan {
  uintptr_t first;  // address of the first byte
  uintptr_t end;    // one past the last
};
ByteSpan SpanOf(const World& frame) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(frame.data);
  const uintptr_t last = reinterpret_cast<uintptr_t>(static_cast<const uint8_t*>(frame.data) +
                                                     ptrdiff_t(frame.height - 1) * frame.rowBytes);
  const uintptr_t rowBytes = uintptr_t(frame.width) * 4u * uintptr_t(SampleBitsOf(frame) / 8);
  return {std::min(start, last), std::max(start, last) + rowBytes};
}

// Whether two usable frames (FramesUsable) share any byte.
bool FramesOverlap(const World& a, const World& b) {
  if (a.width == 0 || a.height == 0) return false;
  const ByteSpan x = SpanOf(a), y = SpanOf(b);
  return x.first < y.end && y.first < x.end;
}

// Smoothing needs the neighbours at the resolution of the current frame, so
// it runs only at full resolution; field rendering (vertical 1/2) counts as
// full resolution.  A zero denominator counts as a mismatch.
bool SmoothingApplies(const InData& in, double seconds) {
  const KxRational x = in.downsampleX, y = in.downsampleY;
  const bool fullWidth = x.den != 0 && x.num / x.den == 1;
  const bool fullHeight = y.den != 0 && (y.num / y.den == 1 || (y.num == 1 && y.den == 2));
  return seconds > 0.0 && fullWidth && fullHeight;
}

// Smoothing stage B: the frame's entry in the cache takes its histograms and
// its own levels, and records 0..4 of `levels` are replaced by the levels
// smoothed over the neighbouring frames.  A new entry the cache has not
// taken when smoothing fails goes with the smoother.
KxErr SmoothLevels(InData* in, ParamDef* params[], const RenderParams& p, SequenceCache* cache,
                   std::unique_ptr<HistogramSet> histograms, LevelsBlock* levels) {
  constexpr int kCopiedRecords = 5;  // master, red, green, blue and the first spare
  CTemporalSmoothingAutoCCL smoother;
  smoother.Initialize(in, params, p.smoothingSeconds, p.sceneDetect, cache);
  if (KxErr err = smoother.ValidateCache()) return err;

  FrameEntry* entry = cache->Find(FrameIndexAt(*in, in->currentTime));
  std::unique_ptr<FrameEntry> created;
  if (!entry) {
    created = std::make_unique<FrameEntry>();
    entry = created.get();
  }
  if (!entry->levels) entry->levels = std::make_unique<LevelsBlock>();
  entry->channelHistograms = std::move(histograms);
  std::copy(levels->channel, levels->channel + kCopiedRecords, entry->levels->channel);
  if (created)
    smoother.AdoptCurrentEntry(std::move(created));
  else
    smoother.SetCurrentEntry(entry);

  FrameEntry result;
  result.levels = std::make_unique<LevelsBlock>();
  if (KxErr err = smoother.Smooth(&result)) return err;
  std::copy(result.levels->channel, result.levels->channel + kCopiedRecords, levels->channel);
  return kKxErrNone;
}

KxErr RunPipeline(InData* in, ParamDef* params[], RenderParams& p, const World& input,
                  World* output) {
  SequenceCache* cache = CacheOf(in);
  if (!cache) return kKxErrInternal;
  cache->Trim();

  // Stage A: with smoothing, the host lends the current frame.  Its
  // histograms are counted once, by the analysis in its pass over the same
  // pixels, and go to the frame's cache entry in stage B.
  const bool smoothing = SmoothingApplies(*in, p.smoothingSeconds);
  if (smoothing)
    if (KxErr err = CheckCurrentFrameOut(in)) return err;

  const int32_t editingHost = IsEditingHost(*in) ? 1 : 0;
  std::unique_ptr<CFrameStoreBase> store;
  if (KxErr err = CreateFrameStore(SampleBitsOf(input), editingHost ? BGRA : ARGB, 1, &store))
    return err;
  if (KxErr err = store->Attach(&input)) return err;
  if (KxErr err = store->Load()) return err;
  store->DescribeFrame(&p.settings);

  std::unique_ptr<LevelsBlock> levels;
  std::unique_ptr<HistogramSet> histograms;
  AnalyzeFrame(kAutoColorAnalysisMode, p.settings, &levels, &histograms);
  // Stage B: the levels smoothed over the neighbours replace the frame's own.
  if (smoothing) {
    if (KxErr err = SmoothLevels(in, params, p, cache, std::move(histograms), levels.get()))
      return err;
  } else {
    histograms.reset();
  }
  // The correction and the store in one pass over the planes, and with a
  // blend the original mixed back in on the same pass: the planes still
  // hold it, with the output's alpha.  A host that renders into its input
  // gets the two steps in turn, the blend then reading the corrected pixels
  // back as its original, as it always has.
  if (p.blendFactor > 0 && !FramesOverlap(input, *output))
    return store->StoreCorrectedMixed(output, levels->channel, p.blendFactor);
  if (KxErr err = store->StoreCorrected(output, levels->channel)) return err;
  if (p.blendFactor != 0)
    return BlendWithOriginal(output, &input, p.blendFactor, editingHost, output);
  return kKxErrNone;
}

}  // namespace

KxErr Render(InData* in, OutData* out, ParamDef* params[], World* output) {
  (void)out;
  if (!in || !HasParams(params)) return kKxErrInternal;
  const World& input = params[kParamInput]->u.layer.world;
  if (!FramesUsable(&input, output)) return kKxErrInternal;
  return RunGuarded([&] {
    RenderParams p = ReadParams(params);
    return RunPipeline(in, params, p, input, output);
  });
}

}  // namespace autocolor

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

#include <memory>
#include <new>

#include "analysis/analyze_frame.h"
#include "cache/sequence_commands.h"
#include "framestore/apply_correction.h"
#include "framestore/frame_store.h"
#include "params/params.h"
#include "render/blend.h"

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

bool IsEditingHost(const InData* in) {
  return in->appId == KX_APP_EDITING || in->appId == KX_APP_EDITING_ALT;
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

void DescribeFrame(const World& input, int32_t depth, CFrameStoreBase& store,
                   AnalysisSettings* settings) {
  settings->height = input.height;
  settings->width = input.width;
  settings->channelCount = 3;
  settings->planeRowBytes = depth == 16 ? 2 * input.width : input.width;
  settings->bitsPerSample = depth;
  settings->data = store.SourcePlanes();
}

KxErr RunPipeline(InData* in, RenderParams& p, const World& input, World* output) {
  SequenceCache* cache = CacheOf(in);
  if (!cache) return kKxErrInternal;
  cache->Trim();

  const int32_t editingHost = IsEditingHost(in) ? 1 : 0;
  const int32_t depth = (input.flags & kKxWorldFlagDeep) ? 16 : 8;
  std::unique_ptr<CFrameStoreBase> store;
  if (KxErr err = CreateFrameStore(depth, editingHost ? BGRA : ARGB, 1, &store)) return err;
  if (KxErr err = store->Attach(&input)) return err;
  if (KxErr err = store->Load()) return err;
  DescribeFrame(input, depth, *store, &p.settings);

  std::unique_ptr<HistogramSet> histograms;
  std::unique_ptr<LevelsBlock> levels;
  AnalyzeFrame(kAutoColorAnalysisMode, p.settings, &levels, &histograms);
  histograms.reset();

  ApplyCorrection(p.settings, levels->channel);
  if (KxErr err = store->Store(output)) return err;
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
  try {
    RenderParams p = ReadParams(params);
    return RunPipeline(in, p, input, output);
  } catch (const std::bad_alloc&) {
    return kKxErrOutOfMemory;
  } catch (...) {
    return kKxErrInternal;
  }
}

}  // namespace autocolor

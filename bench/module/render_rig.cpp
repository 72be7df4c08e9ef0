// The render rig; see render_rig.h.
#include "render_rig.h"

#include <vector>

namespace autocolor_bench {
namespace {

using hostkit::HostFrame;
using hostkit::HostKind;
using hostkit::PixelOrder;

// The module's parameter indices, as the host numbers them.
constexpr int32_t kSmoothingParam = 1;  // "Temporal Smoothing (seconds)"
constexpr int32_t kSnapParam = 5;       // "Snap Neutral Midtones"
constexpr int32_t kBlendParam = 6;      // "Blend With Original", percent

constexpr uint32_t kFramesPerSecond = 30;
constexpr int32_t kClipFrames = 1 << 24;  // long enough never to reach its end
constexpr int32_t kWarmupFrames = 20;     // past the 16 frames on either side of 1 s

}  // namespace

const char* ModeName(Mode mode) {
  switch (mode) {
    case Mode::kPerFrame:
      return "per_frame";
    case Mode::kSnap:
      return "snap";
    case Mode::kBlend:
      return "blend50";
    case Mode::kSmoothing:
      return "smoothing1s";
  }
  return "?";
}

const hostkit::Module* BenchModule(std::string* error) {
  static std::string loadError;
  static std::unique_ptr<hostkit::Module> module =
      hostkit::Module::Load(AUTOCOLOR_MODULE_PATH, &loadError);
  *error = loadError;
  return module.get();
}

RenderRig::RenderRig(const hostkit::Module& module, HostKind kind, const FrameSize& size, int bits,
                     Mode mode)
    : host(module, kind),
      order(kind == HostKind::kCompositing ? PixelOrder::kArgb : PixelOrder::kBgra),
      output(size.width, size.height, bits, order),
      size(size),
      bits(bits),
      mode(mode) {
  host.CountCheckouts(true);
}

RenderRig::~RenderRig() {
  if (!started) return;
  host.Call(kKxCmdSequenceSetdown);
  host.GlobalSetdown();
}

KxErr RenderRig::Start() {
  InData& in = host.in();
  in.timeScale = kFramesPerSecond;
  in.timeStep = in.localTimeStep = 1;
  in.totalTime = kClipFrames;
  if (KxErr err = host.GlobalSetup()) return err;
  started = true;
  if (KxErr err = host.Call(kKxCmdParamsSetup)) return err;
  if (KxErr err = host.Call(kKxCmdSequenceSetup)) return err;
  if (mode == Mode::kSnap) host.SetParamValue(kSnapParam, 1);
  if (mode == Mode::kBlend) host.SetParamValue(kBlendParam, 50);
  if (mode != Mode::kSmoothing) return kKxErrNone;
  host.SetParamValue(kSmoothingParam, 1.0);
  // Frames at other times are lent as the tool lends them: converted once
  // into the order check-outs serve, then shared without a copy.
  std::vector<hostkit::SharedFramePtr> clip;
  for (int v = 0; v < kClipVariants; ++v)
    clip.push_back(std::make_shared<hostkit::SharedFrame>(
        HostFrame::FromRgba(BenchFrame(size, bits, v), PixelOrder::kArgb)));
  host.SetSharedFrameSource([clip](int32_t frame) -> hostkit::SharedFramePtr {
    if (frame < 0 || frame >= kClipFrames) return nullptr;
    return clip[size_t(frame % kClipVariants)];
  });
  for (int i = 0; i < kWarmupFrames; ++i)
    if (KxErr err = RenderNext()) return err;
  return kKxErrNone;
}

KxErr RenderRig::RenderNext() {
  const int32_t frame = mode == Mode::kSmoothing ? nextFrame++ : 0;
  const HostFrame& input = BenchHostFrame(size, bits, order, frame % kClipVariants);
  return host.Render(frame, *input.world(), output.world());
}

int64_t RenderRig::Checkouts() const {
  int64_t total = 0;
  for (const auto& entry : host.frameCheckouts()) total += entry.second;
  return total;
}

}  // namespace autocolor_bench

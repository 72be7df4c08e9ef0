// The effect rendered as a host renders it: the built module loaded by the
// reference host, and one render command per iteration through EffectMain,
// on frames already in the host's pixel order (the host owns its frames; the
// conversion from files is not the effect's time).
//
// Modes:
//   per_frame    smoothing 0: every frame corrected on its own
//   snap         per_frame with "Snap Neutral Midtones" on
//   blend50      per_frame with "Blend With Original" at 50 %
//   smoothing1s  "Temporal Smoothing" 1 s of a 30 fps clip, rendered in
//                order and warmed up past the window, so that each render
//                analyses one new frame (the one entering the window) and
//                takes the others from the sequence cache.
//
// The smoothing renders include the reference host's cost of lending the
// frames the effect checks out, shared frames converted once as the tool
// lends them (host/.../serve_frame measures the copying source instead);
// the counter checkouts says how many each render made.  When the module in hand has no
// temporal smoothing, a smoothing render checks nothing out and measures
// the per-frame path; its label then says so.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_registry.h"
#include "hostkit/host.h"
#include "hostkit/module.h"

namespace autocolor_bench {
namespace {

using hostkit::HostFrame;
using hostkit::HostKind;
using hostkit::PixelOrder;

enum class Mode { kPerFrame, kSnap, kBlend, kSmoothing };

// The module's parameter indices, as the host numbers them.
constexpr int32_t kSmoothingParam = 1;  // "Temporal Smoothing (seconds)"
constexpr int32_t kSnapParam = 5;       // "Snap Neutral Midtones"
constexpr int32_t kBlendParam = 6;      // "Blend With Original", percent

constexpr uint32_t kFramesPerSecond = 30;
constexpr int32_t kClipFrames = 1 << 24;  // long enough never to reach its end
constexpr int32_t kWarmupFrames = 20;     // past the 16 frames on either side of 1 s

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

// One effect instance set up for one benchmark, kept across the calls the
// benchmark library makes so that smoothing stays in its steady state.
struct RenderRig {
  RenderRig(const hostkit::Module& module, HostKind kind, const FrameSize& size, int bits,
            Mode mode)
      : host(module, kind),
        order(kind == HostKind::kCompositing ? PixelOrder::kArgb : PixelOrder::kBgra),
        output(size.width, size.height, bits, order),
        size(size),
        bits(bits),
        mode(mode) {}
  ~RenderRig() {
    if (!started) return;
    host.Call(kKxCmdSequenceSetdown);
    host.GlobalSetdown();
  }

  KxErr Start() {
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

  // The next frame: in order for smoothing, frame 0 again for the others.
  KxErr RenderNext() {
    const int32_t frame = mode == Mode::kSmoothing ? nextFrame++ : 0;
    const HostFrame& input = BenchHostFrame(size, bits, order, frame % kClipVariants);
    return host.Render(frame, *input.world(), output.world());
  }

  int64_t Checkouts() const {
    int64_t total = 0;
    for (const auto& entry : host.frameCheckouts()) total += entry.second;
    return total;
  }

  hostkit::Host host;     // the host playing one application
  PixelOrder order;       // its pixel order
  HostFrame output;       // the output frame every render writes
  FrameSize size;         // frame size
  int bits;               // sample depth
  Mode mode;              // what is measured
  bool started = false;   // global setup ran
  int32_t nextFrame = 0;  // the next frame of the clip (smoothing)
};

std::map<std::string, std::unique_ptr<RenderRig>>& Rigs() {
  static std::map<std::string, std::unique_ptr<RenderRig>> rigs;
  return rigs;
}

void Render(benchmark::State& state, HostKind kind, const FrameSize& size, int bits, Mode mode,
            const std::string& name) {
  std::string error;
  const hostkit::Module* module = BenchModule(&error);
  if (!module) {
    state.SkipWithError(("cannot load the module: " + error).c_str());
    return;
  }
  std::unique_ptr<RenderRig>& rig = Rigs()[name];
  if (!rig) {
    rig = std::make_unique<RenderRig>(*module, kind, size, bits, mode);
    if (KxErr err = rig->Start()) {
      rig.reset();
      state.SkipWithError(("set-up failed with result " + std::to_string(err)).c_str());
      return;
    }
  }
  const int64_t checkoutsBefore = rig->Checkouts();
  for (auto _ : state) {
    if (KxErr err = rig->RenderNext()) {
      state.SkipWithError(("render failed with result " + std::to_string(err)).c_str());
      break;
    }
  }
  if (mode == Mode::kSmoothing) {
    const double checkouts = static_cast<double>(rig->Checkouts() - checkoutsBefore);
    state.counters["checkouts"] = benchmark::Counter(checkouts, benchmark::Counter::kAvgIterations);
    if (checkouts == 0) state.SetLabel("no smoothing in this module: per-frame path");
  }
}

}  // namespace

void RegisterRenderBenchmarks(const FrameSize& size, int bits) {
  const std::pair<HostKind, const char*> hosts[] = {{HostKind::kCompositing, "compositing"},
                                                    {HostKind::kEditing, "editing"}};
  for (const auto& [kind, hostName] : hosts) {
    for (Mode mode : {Mode::kPerFrame, Mode::kSnap, Mode::kBlend, Mode::kSmoothing}) {
      const std::string name = std::string("render/") + size.name + "/" + DepthName(bits) + "/" +
                               hostName + "/" + ModeName(mode);
      Configure(benchmark::RegisterBenchmark(name.c_str(), Render, kind, size, bits, mode, name));
    }
  }
}

void ReleaseRenderRigs() {
  Rigs().clear();
}

}  // namespace autocolor_bench

// The effect rendered as a host renders it: one render command per
// iteration through EffectMain, by a RenderRig (render_rig.h, which says
// what each mode renders), on frames already in the host's pixel order (the
// host owns its frames; the conversion from files is not the effect's
// time).
//
// The smoothing renders include the reference host's cost of lending the
// frames the effect checks out, shared frames converted once as the tool
// lends them (host/.../serve_frame measures the copying source instead); the counter
// checkouts says how many each render made, and bench/module_share.sh
// counts the effect's own instructions apart from the host's.  When the
// module in hand has no temporal smoothing, a smoothing render checks
// nothing out and measures the per-frame path; its label then says so.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "bench_registry.h"
#include "render_rig.h"

namespace autocolor_bench {
namespace {

using hostkit::HostKind;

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
    for (Mode mode : kModes) {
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

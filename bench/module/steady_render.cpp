// autocolor_steady_render: renders of one benchmark mode in their steady
// state, for callgrind (bench/module_share.sh), which counts instructions
// rather than time and so gives the same figures on a busy machine.
//
//   autocolor_steady_render SIZE BITS HOST MODE [RENDERS]
//       SIZE 1080p or 2160p, BITS 8 or 16, HOST compositing or editing,
//       MODE per_frame, snap, blend50 or smoothing1s; RENDERS (default 4)
//       renders after the rig's set-up and warm-up.
//
// Callgrind's instrumentation is switched on for those renders only (run it
// with --instr-atstart=no), so that a profile holds the steady state and
// nothing of the set-up.  Outside callgrind the switches do nothing.
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "render_rig.h"

namespace {

using autocolor_bench::FrameSize;
using autocolor_bench::Mode;

bool Parse(char** argv, FrameSize* size, int* bits, hostkit::HostKind* kind, Mode* mode) {
  bool sizeKnown = false, modeKnown = false;
  for (const FrameSize& s : autocolor_bench::kFrameSizes) {
    if (argv[1] != std::string(s.name)) continue;
    *size = s;
    sizeKnown = true;
  }
  for (Mode m : autocolor_bench::kModes) {
    if (argv[4] != std::string(autocolor_bench::ModeName(m))) continue;
    *mode = m;
    modeKnown = true;
  }
  *bits = std::atoi(argv[2]);
  const std::string host = argv[3];
  *kind = host == "editing" ? hostkit::HostKind::kEditing : hostkit::HostKind::kCompositing;
  return sizeKnown && modeKnown && (*bits == 8 || *bits == 16) &&
         (host == "editing" || host == "compositing");
}

}  // namespace

int main(int argc, char** argv) {
  FrameSize size{};
  int bits = 0;
  hostkit::HostKind kind{};
  Mode mode{};
  if (argc < 5 || !Parse(argv, &size, &bits, &kind, &mode)) {
    std::fprintf(stderr,
                 "usage: autocolor_steady_render 1080p|2160p 8|16 compositing|editing "
                 "per_frame|snap|blend50|smoothing1s [renders]\n");
    return 2;
  }
  const int renders = argc > 5 ? std::atoi(argv[5]) : 4;
  std::string error;
  const hostkit::Module* module = autocolor_bench::BenchModule(&error);
  if (!module) {
    std::fprintf(stderr, "autocolor_steady_render: cannot load the module: %s\n", error.c_str());
    return 1;
  }
  autocolor_bench::RenderRig rig(*module, kind, size, bits, mode);
  if (KxErr err = rig.Start()) {
    std::fprintf(stderr, "autocolor_steady_render: set-up failed with result %d\n", int(err));
    return 1;
  }
  // Every frame the renders will use, made before the counting starts.
  for (int v = 0; v < autocolor_bench::kClipVariants; ++v) {
    autocolor_bench::BenchFrame(size, bits, v);
    autocolor_bench::BenchHostFrame(size, bits, rig.order, v);
  }
  CALLGRIND_START_INSTRUMENTATION;
  for (int i = 0; i < renders; ++i) {
    if (KxErr err = rig.RenderNext()) {
      std::fprintf(stderr, "autocolor_steady_render: render failed with result %d\n", int(err));
      return 1;
    }
  }
  CALLGRIND_STOP_INSTRUMENTATION;
  std::printf("%d renders\n", renders);
  return 0;
}

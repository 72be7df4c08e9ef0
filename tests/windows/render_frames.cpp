// render_frames MODULE OUTDIR: renders a fixed set of clips through an effect
// module and writes every output frame, as raw bytes, to OUTDIR/<clip>.raw.
//
// The same program is built for Linux and for Windows; each loads its own
// platform's module.  The module's arithmetic is meant to be identical on
// both (integer work, and floating-point operations whose order and rounding
// the code fixes), so the two sets of files must be equal byte for byte.  A
// difference points at a platform dependence: a `long` that is 32 bits on
// Windows, a math function that rounds differently in another C library, an
// evaluation order the compiler chose.
//
// The clips cover what a render can do: both hosts and both depths, odd
// sizes, clip points, neutral snapping, blends and soft alpha, and temporal
// smoothing with and without scene detection, with an analysis parameter
// keyframed so that cached analyses go stale.  Each clip's frames are
// photograph-like synthetic images whose colour cast drifts, with a hard cut
// where scene detection has one to find.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "hostkit/module.h"
#include "hostkit/session.h"
#include "params/params.h"
#include "test_images.h"

namespace {

using autocolor::kParamBlackClip;
using autocolor::kParamBlend;
using autocolor::kParamSceneDetect;
using autocolor::kParamSmoothing;
using autocolor::kParamSnapNeutral;
using autocolor::kParamWhiteClip;
using hostkit::HostKind;
using hostkit::RgbaImage;

// One clip and the parameters it is rendered with.
struct Clip {
  const char* name;       // output file name, without .raw
  HostKind kind;          // which host renders it
  int bits;               // 8 or 16
  int32_t width, height;  // frame size
  int32_t frames;         // frames in the clip
  int32_t cutAt;          // first frame of the second scene, or -1
  bool softAlpha;         // alpha falls off towards the right edge
  double smoothing;       // "Temporal Smoothing (seconds)"
  bool sceneDetect;       // "Scene Detect"
  double blackClip;       // "Black Clip", percent
  double whiteClip;       // "White Clip", percent
  bool snap;              // "Snap Neutral Midtones"
  double blend;           // "Blend With Original", percent
  bool keyedWhiteClip;    // "White Clip" keyframed from whiteClip to 4 percent
};

const Clip kClips[] = {
    {"defaults_argb8", HostKind::kCompositing, 8, 96, 64, 2, -1, false, 0, false, 0.1, 0.1, false,
     0, false},
    {"defaults_bgra16", HostKind::kEditing, 16, 96, 64, 2, -1, false, 0, false, 0.1, 0.1, false, 0,
     false},
    {"clips_snap_argb16", HostKind::kCompositing, 16, 97, 61, 2, -1, false, 0, false, 0.55, 1.5,
     true, 0, false},
    {"clips_snap_bgra8", HostKind::kEditing, 8, 61, 97, 2, -1, false, 0, false, 2.0, 0.01, true, 0,
     false},
    {"blend_soft_alpha_argb8", HostKind::kCompositing, 8, 80, 45, 2, -1, true, 0, false, 0.1, 0.1,
     true, 35, false},
    {"blend_soft_alpha_bgra16", HostKind::kEditing, 16, 80, 45, 2, -1, true, 0, false, 0.1, 0.1,
     false, 77.5, false},
    {"smoothing_argb8", HostKind::kCompositing, 8, 64, 36, 10, -1, false, 0.2, false, 0.1, 0.1,
     true, 0, false},
    {"smoothing_scenes_bgra16", HostKind::kEditing, 16, 64, 36, 10, 5, false, 0.25, true, 0.3, 0.2,
     true, 20, false},
    {"smoothing_keyed_argb16", HostKind::kCompositing, 16, 48, 32, 8, 4, false, 0.15, true, 0.1,
     0.1, false, 0, true},
};

constexpr uint32_t kFramesPerSecond = 30;

// Frame `f` of a clip: the cast drifts a little from frame to frame, and
// changes sharply (with new content) at the cut.
RgbaImage ClipFrame(const Clip& clip, int32_t f) {
  const bool second = clip.cutAt >= 0 && f >= clip.cutAt;
  autocolor_test::CastOptions cast;
  cast.softAlpha = clip.softAlpha;
  for (int c = 0; c < 3; ++c) {
    cast.gain[c] = (second ? 0.7 + 0.1 * c : 0.82 + 0.06 * c) + 0.004 * f;
    cast.lift[c] = (second ? 0.12 - 0.04 * c : 0.04 + 0.02 * c) - 0.002 * f;
  }
  const uint32_t seed = uint32_t(second ? 1000 + f : 1 + f);
  return autocolor_test::PhotoLike(clip.width, clip.height, clip.bits, seed, cast);
}

// Renders every frame of `clip` and appends the outputs to `out`.
bool RenderClip(const hostkit::Module& module, const Clip& clip, std::vector<uint8_t>* out,
                std::string* error) {
  std::vector<RgbaImage> frames;
  for (int32_t f = 0; f < clip.frames; ++f) frames.push_back(ClipFrame(clip, f));

  hostkit::SessionOptions options;
  options.kind = clip.kind;
  options.time = {kFramesPerSecond, 1};
  options.frameCount = clip.frames;
  hostkit::EffectSession session(module, options);
  session.SetParam(kParamSmoothing, clip.smoothing);
  session.SetParam(kParamSceneDetect, clip.sceneDetect ? 1 : 0);
  session.SetParam(kParamBlackClip, clip.blackClip);
  session.SetParam(kParamWhiteClip, clip.whiteClip);
  session.SetParam(kParamSnapNeutral, clip.snap ? 1 : 0);
  session.SetParam(kParamBlend, clip.blend);
  if (clip.keyedWhiteClip)
    session.SetKeyframes(kParamWhiteClip, {{0, clip.whiteClip}, {clip.frames - 1, 4.0}});
  session.SetFrameSource([&frames](int32_t f, RgbaImage* image) {
    if (f < 0 || f >= int32_t(frames.size())) return false;
    *image = frames[size_t(f)];
    return true;
  });

  if (KxErr err = session.Start()) {
    *error = "setup failed with " + std::to_string(err);
    return false;
  }
  for (int32_t f = 0; f < clip.frames; ++f) {
    RgbaImage output;
    if (KxErr err = session.Render(f, frames[size_t(f)], &output)) {
      *error = "frame " + std::to_string(f) + " failed with " + std::to_string(err);
      return false;
    }
    out->insert(out->end(), output.bytes.begin(), output.bytes.end());
  }
  if (KxErr err = session.Finish()) {
    *error = "setdown failed with " + std::to_string(err);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s MODULE OUTDIR\n", argv[0]);
    return 2;
  }
  std::string error;
  auto module = hostkit::Module::Load(argv[1], &error);
  if (!module) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 1;
  }
  int failures = 0;
  for (const Clip& clip : kClips) {
    std::vector<uint8_t> bytes;
    if (!RenderClip(*module, clip, &bytes, &error)) {
      std::fprintf(stderr, "%s: %s: %s\n", argv[0], clip.name, error.c_str());
      ++failures;
      continue;
    }
    const std::string path = std::string(argv[2]) + "/" + clip.name + ".raw";
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!file.flush()) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
      ++failures;
      continue;
    }
    std::printf("%-26s %3d frames %8zu bytes\n", clip.name, clip.frames, bytes.size());
  }
  return failures ? 1 : 0;
}

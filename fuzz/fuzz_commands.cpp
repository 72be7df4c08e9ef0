// Random command sequences against the effect, through a reference host
// that keeps to the lifecycle a host promises (global and parameter setup
// first, global setdown last) and varies everything else.
//
// Smoothing is only worth fuzzing when there are neighbours to walk, so an
// input first describes a short clip and how it is played: a few small
// pictures (contents), the shots that show them, a drift that moves a few
// pixels from frame to frame, the clock and the layer's length, the
// parameters (smoothing up to two dozen frames long, scene detection, clips,
// blend, keys), and the frame playback starts at and the step it moves by.
// Up to 32 commands follow: renders of the clip in that order or at a
// chosen frame, parameter values and keys, user changes that mark cached
// analyses stale, edits of the footage under the effect, resolution
// changes, the sequence commands, cancels, failing host calls, and the
// hostile cases: frames of any geometry rendered at any time, any clock
// (time step and duration 0 included), NaN and infinite parameter values,
// commands the effect does not know and records a host forgot.
//
// Nothing may crash; a failed render writes nothing; a clip that shows one
// still picture throughout smooths to that picture's own correction; and
// when the host tears down, nothing it lent may be missing.
//
// Each choice takes one byte while its range fits one, and no two choices
// are made among the arguments of one call (whose order C++ leaves open), so
// an input is the list of choices in a fixed order.  FuzzedDataProvider
// reads that list from the end of the input; write-command-seeds writes the
// seeds that way.
#include <algorithm>
#include <vector>

#include "fuzz_support.h"
#include "params/params.h"

namespace {

using namespace autocolor_fuzz;
using autocolor::kParamBlackClip;
using autocolor::kParamBlend;
using autocolor::kParamSceneDetect;
using autocolor::kParamSmoothing;
using autocolor::kParamSnapNeutral;
using hostkit::Callback;
using hostkit::HostFrame;
using hostkit::RgbaImage;

constexpr hostkit::HostKind kKinds[] = {
    hostkit::HostKind::kCompositing, hostkit::HostKind::kEditing, hostkit::HostKind::kEditingAlt};

// Clocks of real footage: 30, 25 and 29.97 frames a second, and 30 counted
// in a scale of 60.
struct Clock {
  uint32_t timeScale;
  int32_t timeStep;
};
constexpr Clock kClocks[] = {{30, 1}, {25, 1}, {30000, 1001}, {60, 2}};

// A choice of 0..24 as a value of parameter `index` that a user could set:
// that many frames of smoothing, 0.4 % steps of a clip, 4 % steps of the
// blend, a checkbox from its low bit.
double UserValue(const InData& in, int32_t index, int32_t v) {
  switch (index) {
    case kParamSmoothing:
      return in.timeScale ? double(v) * double(in.timeStep) / double(in.timeScale) : 0.0;
    case kParamSceneDetect:
    case kParamSnapNeutral:
      return double(v & 1);
    case kParamBlend:
      return 4.0 * v;
    default:
      return 0.4 * v;
  }
}

// A host time, saturated: clocks may be hostile.
int32_t TimeOfFrame(const InData& in, int64_t frame) {
  return int32_t(std::clamp<int64_t>(frame * int64_t(in.timeStep),
                                     std::numeric_limits<int32_t>::min(),
                                     std::numeric_limits<int32_t>::max()));
}

void ReadKeys(FuzzedDataProvider& fdp, hostkit::Host& host, int32_t index) {
  std::vector<hostkit::TimedKey> keys;
  const int n = fdp.ConsumeIntegralInRange(1, 3);
  for (int i = 0; i < n; ++i) {
    const int32_t frame = fdp.ConsumeIntegralInRange(0, 48);
    keys.push_back({TimeOfFrame(host.in(), frame),
                    UserValue(host.in(), index, fdp.ConsumeIntegralInRange(0, 24))});
  }
  host.SetParamKeys(index, std::move(keys));
}

// A small picture: a base colour with a texture of a few levels over it (so
// that the analysis has a spread to clip), and a varied alpha when the
// texture's high bit is set.
struct Content {
  uint8_t base[3];
  uint8_t texture;

  uint16_t Sample(int32_t x, int32_t y, int c) const {
    if (c == 3) return texture & 0x80 ? uint16_t((x * 37 + y * 91) % 256) : 255;
    const int spread = texture & 0x3f;
    const int offset = spread ? (x * 5 + y * 3 + c * 7) * (texture | 1) % (spread + 1) : 0;
    return uint16_t(std::min(255, base[c] + offset));
  }
};

// The footage: which content each frame shows, with `drift` pixels whose red
// moves a little from frame to frame (a small, non-zero histogram distance
// between neighbours of one shot).
class Clip {
 public:
  static Clip Read(FuzzedDataProvider& fdp) {
    Clip clip;
    clip.bits_ = fdp.ConsumeBool() ? 16 : 8;
    clip.width_ = fdp.ConsumeIntegralInRange(1, 8);
    clip.height_ = fdp.ConsumeIntegralInRange(1, 6);
    clip.contents_.resize(size_t(fdp.ConsumeIntegralInRange(1, 4)));
    for (Content& k : clip.contents_) {
      for (uint8_t& b : k.base) b = fdp.ConsumeIntegral<uint8_t>();
      k.texture = fdp.ConsumeIntegral<uint8_t>();
    }
    const int32_t frames = fdp.ConsumeIntegralInRange(1, 40);
    while (int32_t(clip.shown_.size()) < frames) {
      const int content = fdp.ConsumeIntegralInRange(0, int(clip.contents_.size()) - 1);
      const int32_t length = fdp.ConsumeIntegralInRange(1, 16);
      clip.shown_.resize(size_t(std::min(frames, int32_t(clip.shown_.size()) + length)), content);
    }
    clip.drift_ = fdp.ConsumeIntegralInRange(0, 3);
    return clip;
  }

  int32_t frames() const { return int32_t(shown_.size()); }

  // Frame f as the host holds it; a frame beyond either end shows the
  // nearest one (a render may be asked for any time).
  RgbaImage Frame(int32_t f) const {
    f = std::clamp(f, 0, frames() - 1);
    const Content& k = contents_[size_t(shown_[size_t(f)])];
    RgbaImage image = RgbaImage::Make(width_, height_, bits_);
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x)
        for (int c = 0; c < 4; ++c) {
          int v = k.Sample(x, y, c);
          if (c == 0 && y * width_ + x < drift_) v = std::min(255, v + 16 * (f % 4));
          image.Set(x, y, c, bits_ == 16 ? uint16_t((v * 32768 + 127) / 255) : uint16_t(v));
        }
    return image;
  }

  // The footage replaced under the effect: frame f now shows `content`.
  void Edit(int32_t f, int content) {
    int& shown = shown_[size_t(std::clamp(f, 0, frames() - 1))];
    content = std::clamp(content, 0, int(contents_.size()) - 1);
    edited_ = edited_ || shown != content;
    shown = content;
  }

  // Every frame has shown the same picture all along.
  bool Still() const {
    return drift_ == 0 && !edited_ && std::all_of(shown_.begin(), shown_.end(), [&](int content) {
             return content == shown_[0];
           });
  }

 private:
  int bits_ = 8;
  int32_t width_ = 1, height_ = 1;
  std::vector<Content> contents_;  // the pictures of the clip
  std::vector<int> shown_;         // [f]: the content frame f shows
  int drift_ = 0;                  // pixels whose red moves with the frame index
  bool edited_ = false;            // an edit changed what a frame shows
};

// Fails the run when a render that failed changed its output frame.
void RequireUntouched(KxErr err, const std::vector<uint8_t>& before, const HostFrame& out) {
  if (err == kKxErrNone || out.storage() == before) return;
  std::fprintf(stderr, "render failed with %d and wrote its output\n", int(err));
  std::abort();
}

// The correction of one picture on its own: a second host with the same
// parameters and smoothing off.  Smoothing over a clip that shows this
// picture throughout must give the same output.
class StillReference {
 public:
  StillReference(hostkit::HostKind kind, hostkit::PixelOrder order, hostkit::Host& clipHost)
      : host_(LinkedModule(), kind), order_(order) {
    ready_ = host_.GlobalSetup() == kKxErrNone && host_.Call(kKxCmdParamsSetup) == kKxErrNone &&
             host_.Call(kKxCmdSequenceSetup) == kKxErrNone;
    for (int32_t index = kParamSceneDetect; index <= kParamBlend; ++index)
      host_.SetParamValue(index, clipHost.ParamValueAt(index, 0));
    host_.SetParamValue(kParamSmoothing, 0.0);
  }
  ~StillReference() {
    host_.Call(kKxCmdSequenceSetdown);
    host_.GlobalSetdown();
    RequireCleanLedger(host_);
  }

  void RequireSame(const RgbaImage& input, const HostFrame& smoothed) {
    if (!ready_) return;
    // A clip shows its picture at one or two heights, so the last
    // correction nearly always serves.
    if (input != lastInput_) {
      HostFrame in = HostFrame::FromRgba(input, order_);
      HostFrame out(input.width, input.height, input.bits, order_);
      if (const KxErr err = host_.Render(0, *in.world(), out.world())) {
        std::fprintf(stderr, "the correction of the still picture alone failed with %d\n", err);
        std::abort();
      }
      lastInput_ = input;
      lastOutput_ = out.storage();
    }
    if (lastOutput_ == smoothed.storage()) return;
    std::fprintf(stderr, "a still clip smoothed to something else than its own correction\n");
    std::abort();
  }

 private:
  hostkit::Host host_;
  hostkit::PixelOrder order_;
  bool ready_ = false;
  RgbaImage lastInput_;              // the picture last corrected here
  std::vector<uint8_t> lastOutput_;  // its correction, as the host holds it
};

class Session {
 public:
  Session(FuzzedDataProvider& fdp, hostkit::HostKind kind)
      : fdp_(fdp),
        kind_(kind),
        order_(kind == hostkit::HostKind::kCompositing ? hostkit::PixelOrder::kArgb
                                                       : hostkit::PixelOrder::kBgra),
        host_(LinkedModule(), kind),
        clip_(Clip::Read(fdp)) {
    const Clock clock = kClocks[fdp.ConsumeIntegralInRange<size_t>(0, std::size(kClocks) - 1)];
    host_.in().timeScale = clock.timeScale;
    host_.in().timeStep = clock.timeStep;
    host_.in().totalTime = clip_.frames() * clock.timeStep;
    host_.SetFrameSource([this](int32_t f, RgbaImage* image) {
      if (f < 0 || f >= clip_.frames()) return false;
      *image = clip_.Frame(f);
      return true;
    });
  }
  ~Session() { RequireCleanLedger(host_); }

  hostkit::Host& host() { return host_; }

  // Parameter values and keys, then where playback starts and its step.
  void ReadPlayback() {
    for (int32_t index = kParamSmoothing; index <= kParamBlend; ++index)
      host_.SetParamValue(index, UserValue(host_.in(), index, fdp_.ConsumeIntegralInRange(0, 24)));
    const int keyed = fdp_.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < keyed; ++i) {
      const int32_t index = fdp_.ConsumeIntegralInRange<int32_t>(kParamSmoothing, kParamBlend);
      ReadKeys(fdp_, host_, index);
      if (index >= kParamBlackClip) keyedCorrection_ = true;
    }
    frame_ = fdp_.ConsumeIntegralInRange(0, clip_.frames() - 1);
    stride_ = fdp_.ConsumeIntegralInRange(-2, 2);
  }

  void Step() {
    switch (fdp_.ConsumeIntegralInRange(0, 15)) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:
        RenderClip(frame_);
        frame_ += stride_;
        break;
      case 6:
        frame_ = fdp_.ConsumeIntegralInRange(-2, 50);
        break;
      case 7: {
        const int32_t index = fdp_.ConsumeIntegralInRange<int32_t>(kParamSmoothing, kParamBlend);
        host_.SetParamValue(index,
                            UserValue(host_.in(), index, fdp_.ConsumeIntegralInRange(0, 24)));
        if (index >= kParamBlackClip) changedCorrection_ = true;
        break;
      }
      case 8: {
        const int32_t index = fdp_.ConsumeIntegralInRange<int32_t>(kParamSmoothing, kParamBlend);
        ReadKeys(fdp_, host_, index);
        if (index >= kParamBlackClip) changedCorrection_ = true;
        break;
      }
      case 9:
        UserChangedParam();
        break;
      case 10: {
        const int32_t f = fdp_.ConsumeIntegralInRange(0, 40);
        clip_.Edit(f, fdp_.ConsumeIntegralInRange(0, 3));
        break;
      }
      case 11:
        ChangeResolution();
        break;
      case 12:
        HostCommand();
        break;
      case 13:
        host_.CancelAtPoll(fdp_.ConsumeIntegralInRange(0, 30));
        break;
      case 14:
        RandomFault();
        break;
      default:
        Hostile();
        break;
    }
  }

 private:
  // Whether the footage and the correction parameters have stayed one still
  // picture under one correction for the whole run (see StillReference).
  bool StillSoFar() const {
    return clip_.Still() && !keyedCorrection_ && !changedCorrection_ && !hostile_ &&
           !resolutionChanged_;
  }

  void RenderClip(int32_t f) {
    InData& in = host_.in();
    const RgbaImage image =
        hostkit::ScaleToResolution(clip_.Frame(f), in.downsampleX, in.downsampleY);
    HostFrame input = HostFrame::FromRgba(image, order_);
    HostFrame out(image.width, image.height, image.bits, order_);
    const std::vector<uint8_t> before = out.storage();
    const KxErr err = host_.Render(TimeOfFrame(in, f), *input.world(), out.world());
    RequireUntouched(err, before, out);
    // A window that reaches beyond the layer meets frames without pixels,
    // and the result carries the gamma of a side's farthest frame.
    const bool inside = f >= 0 && f < clip_.frames();
    if (err != kKxErrNone || !inside || !StillSoFar()) return;
    if (!reference_) reference_ = std::make_unique<StillReference>(kind_, order_, host_);
    reference_->RequireSame(image, out);
  }

  void UserChangedParam() {
    KxUserChangedParamExtra extra = {fdp_.ConsumeIntegralInRange(-2, 9)};
    host_.in().currentTime = TimeOfFrame(host_.in(), fdp_.ConsumeIntegralInRange(-2, 50));
    host_.Call(kKxCmdUserChangedParam, nullptr, fdp_.ConsumeBool() ? &extra : nullptr);
  }

  // Full resolution, half horizontal (no smoothing), field rendering (the
  // neighbours at field height) or half both ways.
  void ChangeResolution() {
    constexpr KxRational kFull = {1, 1}, kHalf = {1, 2};
    const int choice = fdp_.ConsumeIntegralInRange(0, 3);
    const KxRational y = choice >= 2 ? kHalf : kFull;
    InData& in = host_.in();
    // Analyses cached at one height are not those of the other, and only
    // the nearest cached frame is checked against the footage.
    if (in.downsampleY.num != y.num || in.downsampleY.den != y.den) resolutionChanged_ = true;
    in.downsampleX = choice % 2 ? kHalf : kFull;
    in.downsampleY = y;
  }

  void HostCommand() {
    constexpr int32_t kCommands[] = {kKxCmdSequenceSetup,   kKxCmdSequenceResetup,
                                     kKxCmdSequenceFlatten, kKxCmdSequenceSetdown,
                                     kKxCmdUpdateParamsUi,  kKxCmdAbout};
    host_.Call(kCommands[fdp_.ConsumeIntegralInRange<size_t>(0, std::size(kCommands) - 1)]);
  }

  // A failing host call, never one that gives something back.
  void RandomFault() {
    constexpr Callback kFailing[] = {Callback::kCheckoutParam, Callback::kAbortRequested,
                                     Callback::kGetString,     Callback::kNewHandle,
                                     Callback::kAcquireSuite,  Callback::kUpdateParamUi,
                                     Callback::kFindKeyframe};
    const Callback cb = kFailing[fdp_.ConsumeIntegralInRange<size_t>(0, std::size(kFailing) - 1)];
    const int nth = fdp_.ConsumeIntegralInRange(1, 4);
    host_.faults().FailNth(cb, nth, fdp_.ConsumeBool() ? kKxErrOutOfMemory : 1234);
  }

  void Hostile() {
    hostile_ = true;
    switch (fdp_.ConsumeIntegralInRange(0, 3)) {
      case 0:
        HostileRender();
        break;
      case 1:
        HostileClock();
        break;
      case 2:
        HostileParam();
        break;
      default:
        StrayCommand();
        break;
    }
  }

  void HostileRender() {
    const int bits = fdp_.ConsumeBool() ? 16 : 8;
    HostFrame in = HostileFrame(fdp_, 48, 2048, bits, order_);
    const bool mismatch = fdp_.ConsumeIntegralInRange(0, 7) == 0;
    const int32_t w = in.world()->width + (mismatch ? 1 : 0);
    HostFrame out(w, in.world()->height, fdp_.ConsumeIntegralInRange(0, 7) ? bits : 24 - bits,
                  order_);
    const std::vector<uint8_t> before = out.storage();
    const bool withOutput = fdp_.ConsumeIntegralInRange(0, 15) != 0;
    const KxErr err =
        host_.Render(HostileInt(fdp_), *in.world(), withOutput ? out.world() : nullptr);
    RequireUntouched(err, before, out);
  }

  void HostileClock() {
    InData& in = host_.in();
    switch (fdp_.ConsumeIntegralInRange(0, 4)) {
      case 0:
        in.timeStep = HostileInt(fdp_);
        break;
      case 1:
        in.timeScale = fdp_.ConsumeBool() ? 0u : fdp_.ConsumeIntegral<uint32_t>();
        break;
      case 2:
        in.totalTime = HostileInt(fdp_);
        break;
      case 3:
        in.downsampleX = {fdp_.ConsumeIntegralInRange<uint32_t>(0, 4),
                          fdp_.ConsumeIntegralInRange<uint32_t>(0, 4)};
        break;
      default:
        in.downsampleY = {fdp_.ConsumeIntegralInRange<uint32_t>(0, 4),
                          fdp_.ConsumeIntegralInRange<uint32_t>(0, 4)};
        break;
    }
  }

  void HostileParam() {
    const int32_t index = fdp_.ConsumeIntegralInRange<int32_t>(kParamSmoothing, kParamBlend);
    if (fdp_.ConsumeBool()) {
      host_.SetParamValue(index, HostileDouble(fdp_));
      return;
    }
    std::vector<hostkit::TimedKey> keys;
    const int n = fdp_.ConsumeIntegralInRange(1, 4);
    for (int i = 0; i < n; ++i) keys.push_back({HostileInt(fdp_), HostileDouble(fdp_)});
    host_.SetParamKeys(index, std::move(keys));
  }

  // Commands the effect does not know, and records a host forgot.
  void StrayCommand() {
    const int32_t command = fdp_.ConsumeIntegralInRange(-3, 40);
    const bool dropIn = fdp_.ConsumeBool(), dropOut = fdp_.ConsumeBool();
    if (command == kKxCmdGlobalSetup || command == kKxCmdGlobalSetdown ||
        command == kKxCmdParamsSetup)
      return;  // the lifecycle a host promises
    if (dropIn || dropOut) {
      LinkedModule().entry()(command, dropIn ? nullptr : &host_.in(),
                             dropOut ? nullptr : &host_.out(), nullptr, nullptr, nullptr);
    } else {
      host_.Call(command);
    }
  }

  FuzzedDataProvider& fdp_;
  hostkit::HostKind kind_;
  hostkit::PixelOrder order_;
  hostkit::Host host_;
  Clip clip_;
  int32_t frame_ = 0;                          // the frame the next clip render shows
  int32_t stride_ = 1;                         // frames playback moves by after a render
  bool keyedCorrection_ = false;               // clips, snap or blend keyed from the start
  bool changedCorrection_ = false;             // ... or changed since
  bool hostile_ = false;                       // a hostile command ran
  bool resolutionChanged_ = false;             // the render height changed
  std::unique_ptr<StillReference> reference_;  // made at the first still check
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  Session session(fdp, kKinds[fdp.ConsumeIntegralInRange(0, 2)]);
  hostkit::Host& host = session.host();
  if (host.GlobalSetup() != kKxErrNone || host.Call(kKxCmdParamsSetup) != kKxErrNone) {
    host.GlobalSetdown();
    return 0;
  }
  host.Call(kKxCmdSequenceSetup);
  session.ReadPlayback();
  const int steps = fdp.ConsumeIntegralInRange(1, 32);
  for (int step = 0; step < steps && fdp.remaining_bytes() > 0; ++step) session.Step();
  host.faults().Reset();
  host.CancelAtPoll(0);
  host.Call(kKxCmdSequenceSetdown);
  host.GlobalSetdown();
  return 0;
}

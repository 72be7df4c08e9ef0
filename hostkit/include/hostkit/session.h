// One effect instance applied to one clip, driven as a video application
// drives it: global setup, parameter setup and sequence setup at the start,
// one render per frame (with "user changed a parameter" whenever a
// keyframed analysis parameter takes a new value), sequence and global
// setdown at the end.  Tools, adapters and benchmarks use this rather than
// the raw commands.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hostkit/frames.h"
#include "hostkit/host.h"

namespace hostkit {

// The clip's clock: one frame lasts `step` units of 1/`scale` second
// (30/1 for 30 fps, 30000/1001 for 29.97 fps).
struct TimeBase {
  uint32_t scale = 30;  // time units per second
  int32_t step = 1;     // time units per frame
};

// One key of a parameter's timeline.
struct Keyframe {
  int32_t frame;  // frame index of the key
  double value;   // slider value, or 0/1 for a checkbox
};

// The host time of frame `frame` on `clock`: frame * step, what a render
// of the frame and a key at the frame are stamped with.
inline int32_t TimeOfFrame(int32_t frame, TimeBase clock) {
  return frame * clock.step;
}

// `keys` as the host holds them on `clock`: each at its frame's time.
std::vector<TimedKey> KeysOnClock(const std::vector<Keyframe>& keys, TimeBase clock);

// Supplies the input at any frame index (for temporal smoothing); returns
// false when there is no such frame.
using FrameSource = std::function<bool(int32_t frame, RgbaImage* image)>;
// The same for a caller that holds its frames converted once into the order
// check-outs serve (SharedFrame), lent without copying; null when there is
// no such frame.
using SharedFrameSource = std::function<SharedFramePtr(int32_t frame)>;

struct SessionOptions {
  HostKind kind = HostKind::kCompositing;  // which host to play
  TimeBase time;                           // the clip's clock
  int32_t frameCount = 1;                  // frames in the clip
};

class EffectSession {
 public:
  EffectSession(const Module& module, const SessionOptions& options);
  ~EffectSession();  // finishes the session if Finish was not called
  EffectSession(const EffectSession&) = delete;
  EffectSession& operator=(const EffectSession&) = delete;

  // Global setup, parameter setup and sequence setup.
  KxErr Start();
  // Sequence setdown and global setdown.
  KxErr Finish();

  // A constant value for parameter `index` (its position in the module's
  // list, hostkit/param_definitions.h), or a timeline of keys.
  void SetParam(int32_t index, double value);
  void SetKeyframes(int32_t index, std::vector<Keyframe> keys);
  void SetFrameSource(FrameSource source);
  void SetSharedFrameSource(SharedFrameSource source);

  // Renders frame `frame` of the clip from `input` into `output` (same size
  // and depth as the input).
  KxErr Render(int32_t frame, const RgbaImage& input, RgbaImage* output);
  // Renders frame `frame` from `input`, lent to the module as it is (see
  // Host::RenderShared), into `output` in the host's own order at the
  // render's resolution; `output`'s buffer is reused when it has that size,
  // depth and order already.
  KxErr Render(int32_t frame, const SharedFramePtr& input, HostFrame* output);
  // The order of the host's own frames (element 0 and the output).
  PixelOrder order() const;

  Host& host() { return *host_; }
  // The message of the last failed command, if the module left one.
  std::string LastMessage() const;

 private:
  // Tells the module of keyframed analysis parameters whose value at `time`
  // differs from the last render's.
  KxErr NotifyChangedParams(int32_t time);

  struct State;
  std::unique_ptr<Host> host_;
  std::unique_ptr<State> state_;
};

}  // namespace hostkit

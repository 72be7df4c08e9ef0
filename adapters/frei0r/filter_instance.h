// One frei0r filter instance: an effect session of the Auto Color module
// that renders the frames of one stream as they arrive.
//
// The instance plays a video application for the module (hostkit's
// EffectSession in the compositing host): global, parameter and sequence
// setup when it is made, one render per f0r_update, sequence and global
// setdown when it is destroyed.  frei0r's RGBA bytes are hostkit's RGBA
// images as they stand; the session converts them to and from the host's
// alpha-red-green-blue frames.  The frei0r values are scaled onto the
// effect's sliders before every render (param_map.h), and the session tells
// the module "user changed a parameter" whenever a clip or the snap value
// differs from the last render's, so that cached analyses turn stale.
//
// The host a streaming frei0r application can play is one that always sits
// at the newest frame: frei0r passes one frame at a time and has no frames
// ahead of it.  So the clip the module sees ends at the current frame (its
// duration is the current frame plus one), which leaves temporal smoothing
// no forward side, and the frames before it come from a ring of the frames
// seen so far (frame_ring.h), deep enough for the smoothing window.
//
// Frame numbers count from 0 at the start of a run.  A run starts with the
// first frame, after a jump in time (frame_clock.h), and whenever the ring
// lacks a frame the window would reach (the smoothing value grew); the
// module then sees a clip starting at the current frame, and smoothing
// builds up again from there.  The module's cached analyses need no reset:
// every frame of the new run replaces the entry under its number before any
// later frame can reach it, and the window never looks ahead.
//
// The frame rate is the clock's (frame_clock.h).  The time step stays fixed
// at 1001 units and the time scale follows the measured rate, so that
// integer rates and the 1000/1001 rates (29.97, 23.976, 59.94) are exact.
//
// Nothing a failing module does reaches the host: when the module cannot be
// loaded, setup fails or a render fails, the input passes through unchanged
// and the failure is reported once on stderr.
//
// MLT hosts frei0r filters in two ways this cannot follow (HostHabits).
// It makes one instance per render thread, and each sees only the frames
// its thread renders (a quarter of them with real_time=-4): no instance
// has the frames before its current one, so under MLT the filter corrects
// every frame on its own, whatever the threads, and says once that
// smoothing needs the native filter (`autocolor`).  And with the filter's
// property `threads` MLT cuts each frame into strips and updates the
// instance once per strip, each from a thread of its slice pool; a strip
// corrected from its own histogram matches nothing, so an update from any
// thread but the one that made the instance (MLT makes it on the render
// thread, where it updates it when it does not slice) passes its strip
// through unchanged, and the filter says once why.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "frame_clock.h"
#include "frame_ring.h"
#include "hostkit/session.h"
#include "module_slot.h"

namespace autocolor::frei0r {

// Time units per frame of the session's clock.
constexpr int32_t kTimeStep = 1001;
// The last frame number a run reaches before it starts again at 0, so that
// the host's 32-bit times (frame x step, duration one frame more) never
// overflow: about 20 hours at 30 frames a second.
constexpr int32_t kLastRunFrame = INT32_MAX / kTimeStep - 1;
static_assert(int64_t(kLastRunFrame + 1) * kTimeStep <= INT32_MAX, "the clip's end fits");

// The session's time scale for a frame duration: kTimeStep units a frame,
// rounded, between 1 and 1000 frames a second.
uint32_t TimeScaleFor(double frameSeconds);

// Frames of smoothing before the current one for a smoothing value (0 to
// 10 seconds, as the filter's values give) and time scale, as the module's
// window counts them (engine.h: SmoothingHalf): the window length
// timeScale x seconds / kTimeStep rounded to whole frames, and half of it,
// rounding up.  NaN or a negative value gives 0.
int32_t SmoothingFramesBack(double seconds, uint32_t timeScale);

// The frame number in the run of an update that the clock classed as
// `step`, coming after frame `previous`, when the window reaches
// `framesBack` frames behind it and `ring` holds the frames before it: the
// next number, the same again, or 0 when a new run starts (a first frame, a
// jump, a window reaching frames the ring no longer has, the end of the
// clock).
int32_t FrameInRun(ClockStep step, int32_t previous, int32_t framesBack, const FrameRing& ring);

// What the host does with its instances that the filter must allow for.
struct HostHabits {
  bool instancePerThread = false;     // renders one stream on several instances at once
  bool slicesOnOtherThreads = false;  // updates strips of a frame from threads of its own
};

// The habits of the host this process runs: MLT's when its framework is
// loaded, else none (ffmpeg and GStreamer update one instance per stream,
// whole frames, in order).
HostHabits HostHabitsOfProcess();

class FilterInstance {
 public:
  // An instance for frames of `width` x `height` pixels with the module's
  // parameters at their defaults; with a null module (and no parameters),
  // or a size the host's frames cannot have, one that passes frames through.
  FilterInstance(std::shared_ptr<const FilterModule> module, uint32_t width, uint32_t height,
                 HostHabits habits = {});
  // Sequence and global setdown; reports anything the module left with the
  // host.
  ~FilterInstance();
  FilterInstance(const FilterInstance&) = delete;
  FilterInstance& operator=(const FilterInstance&) = delete;

  // frei0r parameter `index` (module_->params); other indices are ignored,
  // NaN too.
  void SetParam(int index, double value);
  // The value kept for parameter `index` (0 for other indices).
  double GetParam(int index) const;

  // Renders the frame at `time` from `in` into `out` (width x height RGBA
  // pixels each); passes `in` through when the module cannot render it.
  void Update(double time, const uint32_t* in, uint32_t* out);

  // Whether frames go to the module (false: they pass through).
  bool rendering() const { return session_ != nullptr; }
  // Frame number of the last update in the current run.
  int32_t currentFrame() const { return current_; }
  // The ring of input frames (for tests).
  const FrameRing& ring() const { return ring_; }

 private:
  // The effect value of "Temporal Smoothing (seconds)" now (0 without it,
  // and under a host with an instance per thread).
  double SmoothingSeconds() const;
  // The effect value of parameter `i` for the next render.
  double EffectValue(size_t i) const;
  // Serves the input at frame `frame` of the run for the module.
  bool ServeFrame(int32_t frame, hostkit::RgbaImage* image) const;
  void PassThrough(const uint32_t* in, uint32_t* out) const;
  // Reports the first failure of this instance on stderr.
  void ReportOnce(const std::string& message);

  std::shared_ptr<const FilterModule> module_;       // kept loaded while the session runs
  int32_t width_;                                    // pixels per row
  int32_t height_;                                   // rows
  std::unique_ptr<hostkit::EffectSession> session_;  // the module at work; null: pass-through
  std::vector<double> values_;                       // frei0r values, 0..1, one a parameter
  FrameClock clock_;                                 // frame numbers from the host's times
  FrameRing ring_;                                   // this run's input frames, newest = current
  int32_t current_ = -1;                             // frame number of the last update, -1 none
  hostkit::RgbaImage output_;                        // the module's last output
  bool reported_ = false;                            // a failure was written to stderr
  const HostHabits habits_;                          // what the host does with instances
  const std::thread::id maker_;                      // the thread that made the instance
  mutable std::mutex mutex_;                         // one call at a time per instance
};

}  // namespace autocolor::frei0r

#include "frame_clock.h"

#include <cmath>

namespace autocolor::frei0r {
namespace {

// Beyond this a time is taken for garbage rather than a position (more than
// thirty years in seconds, eleven days in milliseconds).
constexpr double kLatestUsableTime = 1e9;
// The rate assumed until the times give one.
constexpr double kDefaultFrameSeconds = 1.0 / 25.0;

bool Usable(double time) {
  return std::isfinite(time) && time >= 0.0 && time <= kLatestUsableTime;
}

}  // namespace

ClockStep FrameClock::Advance(double time) {
  const bool usable = Usable(time);
  ClockStep step = ClockStep::kFirst;
  if (started_) step = usable && lastUsable_ ? Compare(time) : ClockStep::kNext;
  started_ = true;
  lastUsable_ = usable;
  if (usable) last_ = time;
  return step;
}

ClockStep FrameClock::Compare(double time) {
  const double step = time - last_;
  if (stepCount_ == 0) {
    if (step == 0.0) return ClockStep::kSame;
    if (step < 0.0) return ClockStep::kJump;
    // A step that gives no plausible rate counts on, teaching nothing.
    if (!LearnUnit(step)) return ClockStep::kNext;
    stepSum_ = step;
    stepCount_ = 1;
    return ClockStep::kNext;
  }
  const double frames = step / (stepSum_ / double(stepCount_));
  if (std::fabs(frames) < 0.5) return ClockStep::kSame;
  if (frames < 0.5 || frames >= 1.5) return ClockStep::kJump;
  stepSum_ += step;
  ++stepCount_;
  return ClockStep::kNext;
}

bool FrameClock::LearnUnit(double step) {
  if (step >= 0.001 && step <= 1.0) {
    unit_ = Unit::kSeconds;
  } else if (step > 1.0 && step <= 1000.0) {
    unit_ = Unit::kMilliseconds;
  } else {
    return false;
  }
  return true;
}

double FrameClock::frameSeconds() const {
  if (stepCount_ == 0) return kDefaultFrameSeconds;
  const double step = stepSum_ / double(stepCount_);
  return unit_ == Unit::kMilliseconds ? step / 1000.0 : step;
}

}  // namespace autocolor::frei0r

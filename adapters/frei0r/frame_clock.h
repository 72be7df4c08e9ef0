// Which frame of the stream an update shows, worked out from the times the
// host passes with each frame.
//
// frei0r hands a filter one frame at a time with a time stamp and nothing
// else: no frame number, no frame rate.  The effect, though, counts frames
// (its analysis cache and its smoothing window are in frames) and needs the
// rate to turn "Temporal Smoothing (seconds)" into a number of frames.  The
// clock compares each time with the one before it:
//
//   - about one frame later: the next frame (the usual case);
//   - the same time: the same frame again (an editor redrawing a paused
//     frame, a consumer repeating the last one);
//   - earlier, or more than one and a half frames later: a jump (a seek),
//     after which the frames seen before are not the frames before this one.
//
// The frame duration is learnt from the first step forward and refined as
// the average of every regular step since.  frei0r's times are seconds, but
// some hosts pass milliseconds (ffmpeg's frei0r filter does): a first step
// of at most 1 is taken as seconds, one above 1 and up to 1000 as
// milliseconds (so rates between 1 and 1000 frames a second are told apart;
// below 1 frame a second seconds would be taken for milliseconds).  Times
// that are not usable as a clock (not finite, negative, absurdly large, as
// hosts pass when a frame has no time stamp) count every update as the next
// frame, at 25 frames a second until a usable step is seen.
#pragma once

#include <cstdint>

namespace autocolor::frei0r {

enum class ClockStep {
  kFirst,  // the first update the clock has seen
  kSame,   // the same frame as the update before
  kNext,   // the frame after the one before
  kJump    // any other frame: the stream was sought
};

class FrameClock {
 public:
  // Classifies the update at `time` against the one before and refines the
  // frame duration.
  ClockStep Advance(double time);
  // Seconds per frame as measured so far (1/25 until measured).
  double frameSeconds() const;

 private:
  enum class Unit { kUnknown, kSeconds, kMilliseconds };

  // The step from the last usable time to `time`, both usable.
  ClockStep Compare(double time);
  // Decides the unit from the first step forward; false when the step fits
  // neither (the unit stays unknown).
  bool LearnUnit(double step);

  bool started_ = false;        // an update has been seen
  bool lastUsable_ = false;     // the previous update's time is usable
  double last_ = 0.0;           // the previous update's time
  Unit unit_ = Unit::kUnknown;  // unit of the host's times
  double stepSum_ = 0.0;        // sum of the regular steps, in the host's unit
  int64_t stepCount_ = 0;       // regular steps summed
};

}  // namespace autocolor::frei0r

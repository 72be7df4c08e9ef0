// Where a clip run's time goes, stage by stage (autocolor apply --profile):
// for each stage, the CPU time its own work took on the threads that ran it
// (each thread's CPU clock read around the step) and the wall time those
// steps took, whose difference is time spent waiting inside them (for a
// codec's own threads, mostly); and, apart, the time each stage's threads
// waited for the stage before or after it.  What the process spent on no
// stage of ours (FFmpeg's decoder and encoder threads, x264's lookahead,
// oneTBB's workers idle) is the run's CPU time less the stages'.
//
// Reading the clocks costs a system call a step, so a run keeps none
// unless asked (a null clock).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

namespace autocolor::engine {

enum class Stage {
  kDecode,      // the demuxer and decoder give the next picture
  kConvertIn,   // the picture into host samples
  kRender,      // a session renders a frame
  kConvertOut,  // the rendered frame into the encoder's samples
  kWrite,       // the encoder and the muxer take the frame
};
inline constexpr int kStageCount = 5;

enum class Wait {
  kDecoderForRoom,   // the decoder, for room in the frame window (the sessions are behind)
  kSessionForFrame,  // a session, for its frame (the decoder is behind)
  kSessionForRoom,   // a session, for room for its result (the writer is behind)
  kWriterForFrame,   // the writer, for the next frame in order (the sessions are behind)
};
inline constexpr int kWaitCount = 4;

class StageClock {
 public:
  // Runs `step` as part of `stage`, counting its CPU and wall time.
  template <class Step>
  decltype(auto) Time(Stage stage, Step&& step) {
    const Reading start = Now();
    struct Count {
      StageClock& clock;
      Stage stage;
      Reading start;
      ~Count() { clock.Add(stage, start, Now()); }
    } count{*this, stage, start};
    return step();
  }
  // Runs `step` as a wait of kind `wait`, counting its wall time.
  template <class Step>
  decltype(auto) Waiting(Wait wait, Step&& step) {
    struct Count {
      StageClock& clock;
      Wait wait;
      int64_t start;
      ~Count() { clock.waits_[size_t(wait)] += WallNs() - start; }
    } count{*this, wait, WallNs()};
    return step();
  }

  // The run starts and ends: its wall time and the process's CPU time.
  void Start();
  void Stop();

  // The table --profile prints: one line a stage and a wait, then the
  // process's total, the rest and the run's wall time.  `frames` is the
  // number of frames written.
  std::string Table(int32_t frames) const;

 private:
  struct Reading {
    int64_t wall = 0;  // ns, monotonic
    int64_t cpu = 0;   // ns of this thread's CPU time
  };
  static Reading Now();
  static int64_t WallNs();
  void Add(Stage stage, const Reading& start, const Reading& end);

  std::array<std::atomic<int64_t>, kStageCount> cpu_{};    // ns, by stage
  std::array<std::atomic<int64_t>, kStageCount> wall_{};   // ns, by stage, summed over threads
  std::array<std::atomic<int64_t>, kStageCount> steps_{};  // steps, by stage
  std::array<std::atomic<int64_t>, kWaitCount> waits_{};   // ns, by wait
  int64_t runWall_ = 0;                                    // ns from Start to Stop
  int64_t runCpu_ = 0;                                     // ns of the process's CPU time
};

// `step` timed as `stage` on `clock`, or run as it is when there is none.
template <class Step>
decltype(auto) Timed(StageClock* clock, Stage stage, Step&& step) {
  if (!clock) return step();
  return clock->Time(stage, std::forward<Step>(step));
}

template <class Step>
decltype(auto) Waited(StageClock* clock, Wait wait, Step&& step) {
  if (!clock) return step();
  return clock->Waiting(wait, std::forward<Step>(step));
}

}  // namespace autocolor::engine

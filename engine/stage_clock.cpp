#include "engine/stage_clock.h"

#include <time.h>

#include <cstdio>

namespace autocolor::engine {
namespace {

int64_t ClockNs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

const char* const kStageNames[kStageCount] = {
    "decoding", "conversion in", "rendering", "conversion out", "encoding and writing",
};

const char* const kWaitNames[kWaitCount] = {
    "the decoder, for room in the window",
    "the sessions, for their frames",
    "the sessions, for room for their results",
    "the writer, for the next frame",
};

double Seconds(int64_t ns) {
  return double(ns) / 1e9;
}

}  // namespace

StageClock::Reading StageClock::Now() {
  return {ClockNs(CLOCK_MONOTONIC), ClockNs(CLOCK_THREAD_CPUTIME_ID)};
}

int64_t StageClock::WallNs() {
  return ClockNs(CLOCK_MONOTONIC);
}

void StageClock::Add(Stage stage, const Reading& start, const Reading& end) {
  cpu_[size_t(stage)] += end.cpu - start.cpu;
  wall_[size_t(stage)] += end.wall - start.wall;
  ++steps_[size_t(stage)];
}

void StageClock::Start() {
  runWall_ = -WallNs();
  runCpu_ = -ClockNs(CLOCK_PROCESS_CPUTIME_ID);
}

void StageClock::Stop() {
  runWall_ += WallNs();
  runCpu_ += ClockNs(CLOCK_PROCESS_CPUTIME_ID);
}

std::string StageClock::Table(int32_t frames) const {
  std::string table;
  char line[160];
  std::snprintf(line, sizeof line,
                "%d frames in %.2f s, %.2f s of CPU (%.1f cores busy on average)\n", frames,
                Seconds(runWall_), Seconds(runCpu_),
                runWall_ > 0 ? double(runCpu_) / double(runWall_) : 0.0);
  table += line;
  std::snprintf(line, sizeof line, "  %-48s %9s %9s %12s\n", "stage", "CPU s", "wall s",
                "CPU ms/frame");
  table += line;
  int64_t staged = 0;
  for (int s = 0; s < kStageCount; ++s) {
    staged += cpu_[size_t(s)];
    std::snprintf(line, sizeof line, "  %-48s %9.2f %9.2f %12.2f\n", kStageNames[s],
                  Seconds(cpu_[size_t(s)]), Seconds(wall_[size_t(s)]),
                  frames > 0 ? double(cpu_[size_t(s)]) / 1e6 / frames : 0.0);
    table += line;
  }
  std::snprintf(line, sizeof line, "  %-48s %9.2f %9s %12.2f\n",
                "the rest (the codecs' own threads, idle workers)", Seconds(runCpu_ - staged), "",
                frames > 0 ? double(runCpu_ - staged) / 1e6 / frames : 0.0);
  table += line;
  std::snprintf(line, sizeof line, "  %-48s %9s\n", "waits, summed over the threads", "wall s");
  table += line;
  for (int w = 0; w < kWaitCount; ++w) {
    std::snprintf(line, sizeof line, "  %-48s %9.2f\n", kWaitNames[w], Seconds(waits_[size_t(w)]));
    table += line;
  }
  return table;
}

}  // namespace autocolor::engine

// Ratios of one run; see ratio_reporter.h.
#include "ratio_reporter.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "bench_frames.h"
#include "bench_registry.h"

namespace autocolor_bench {
namespace {

using Run = benchmark::BenchmarkReporter::Run;

// Splits at each slash, so "render/1080p/8bit/editing/snap" gives five parts, indexed 0 to 4. An
// empty name gives no parts, so callers check the size before they index.
std::vector<std::string> SplitName(const std::string& name) {
  std::vector<std::string> parts;
  std::stringstream in(name);
  std::string part;
  while (std::getline(in, part, '/')) parts.push_back(part);
  return parts;
}

// Puts slashes back between the parts, so that a name split, changed in one part and joined again
// is a valid key for Seconds().
std::string JoinName(const std::vector<std::string>& parts) {
  std::string name;
  for (const std::string& part : parts) name += (name.empty() ? "" : "/") + part;
  return name;
}

// GetAdjustedRealTime gives the time per iteration in the run's own unit; dividing by the unit's
// multiplier (1000 for milliseconds) brings it back to seconds, so 25 ms becomes 0.025.
double SecondsOf(const Run& run) {
  return run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
}

// The time a batch of runs stands for: the fastest repetition (the "min"
// aggregate, or the fastest iteration run when there are no aggregates); 0
// when none succeeded.
double BatchSeconds(const std::vector<Run>& runs) {
  double fastest = 0.0;
  for (const Run& run : runs) {
    if (run.error_occurred) continue;
    if (run.run_type == Run::RT_Aggregate) {
      // The "min" aggregate settles the batch at once. The other aggregates are skipped, because a
      // standard deviation, being small, would otherwise pass for the fastest time.
      if (run.aggregate_name == "min") return SecondsOf(run);
      continue;
    }
    const double t = SecondsOf(run);
    // Zero stands for "no time yet", so the first successful run is taken whatever its length.
    if (fastest == 0.0 || t < fastest) fastest = t;
  }
  return fastest;
}

// The statistic behind the "min" aggregate that BatchSeconds looks for. The empty check is needed
// because min_element would return the end iterator, which must not be dereferenced.
double MinOf(const std::vector<double>& values) {
  return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

// A ratio cell of the summary: "3.21 ok", "5.02 MISSED", or "-" when a
// time is missing.
std::string RatioCell(double numerator, double denominator, double target) {
  if (numerator <= 0 || denominator <= 0) return "-";
  char cell[48];
  // The verdict uses the unrounded ratio: 2.004 against a target of 2 prints "2.00 MISSED", while
  // exactly 2 is ok.
  const double ratio = numerator / denominator;
  std::snprintf(cell, sizeof cell, "%.2f %s", ratio, ratio <= target ? "ok" : "MISSED");
  return cell;
}

std::string MsCell(double seconds) {
  if (seconds <= 0) return "-";
  char cell[32];
  std::snprintf(cell, sizeof cell, "%.2f", seconds * 1e3);
  return cell;
}

}  // namespace

benchmark::internal::Benchmark* Configure(benchmark::internal::Benchmark* benchmark) {
  // The name "min" is matched as text in BatchSeconds and Annotate, so it has to change in all
  // three places together.
  return benchmark->UseRealTime()->Unit(benchmark::kMillisecond)->ComputeStatistics("min", MinOf);
}

std::vector<Run> RatioBook::Annotate(const std::vector<Run>& runs) {
  std::vector<Run> annotated = runs;
  if (runs.empty()) return annotated;
  // function_name is the name as registered. The full benchmark name also carries suffixes such as
  // "/real_time", which would break the lookups.
  const std::string name = runs.front().run_name.function_name;
  const double seconds = BatchSeconds(runs);
  // A batch without a successful run stores nothing, so its name keeps reading as 0 unless an
  // earlier batch set it.
  if (seconds > 0) seconds_[name] = seconds;

  // name: group/size/depth/... (floor and host: .../what; render: .../host/mode)
  const std::vector<std::string> parts = SplitName(name);
  // Shorter names have no size and depth to look references up by; their time is already recorded.
  if (parts.size() < 4) return annotated;
  const double memcpy = Seconds(JoinName({"floor", parts[1], parts[2], "memcpy"}));
  const double table = Seconds(JoinName({"floor", parts[1], parts[2], "table"}));
  double perFrame = 0.0;
  if (parts[0] == "render" && parts.size() == 5 && parts[4] != "per_frame")
    perFrame = Seconds(JoinName({"render", parts[1], parts[2], parts[3], "per_frame"}));
  double at1080 = 0.0;
  // The reference is the same benchmark at 1080p. 2160p has four times the pixels, so a cost that
  // grows with the pixel count gives about 4.
  if (parts[1] == "2160p") {
    std::vector<std::string> other = parts;
    other[1] = "1080p";
    at1080 = Seconds(JoinName(other));
  }
  for (Run& run : annotated) {
    // Ratios of times only: not of the spread statistics.
    const bool time = run.run_type == Run::RT_Iteration || run.aggregate_name == "mean" ||
                      run.aggregate_name == "median" || run.aggregate_name == "min";
    if (run.error_occurred || !time) continue;
    // Each row divides its own time by the reference's fastest: a mean of 10 ms over a memcpy of 2
    // ms shows 5, even if the row's own minimum was 8 ms.
    const double t = SecondsOf(run);
    // A reference of 0 means it has not run, for instance because a filter left it out, and its
    // counter is then omitted. The memcpy floor is not compared with itself.
    if (memcpy > 0 && name != JoinName({"floor", parts[1], parts[2], "memcpy"}))
      run.counters["x_memcpy"] = t / memcpy;
    if (table > 0 && parts[0] != "floor") run.counters["x_table"] = t / table;
    if (perFrame > 0) run.counters["x_per_frame"] = t / perFrame;
    if (at1080 > 0) run.counters["x_1080p"] = t / at1080;
  }
  return annotated;
}

// Returns 0 for an unknown name, which callers treat as "no time". Using find keeps the lookup
// from adding an entry.
double RatioBook::Seconds(const std::string& name) const {
  auto it = seconds_.find(name);
  return it == seconds_.end() ? 0.0 : it->second;
}

// Only reads the recorded times, so main can print it to the console and again to the file.
// Benchmarks that did not run still get their rows, with "-" in the cells.
void RatioBook::PrintSummary(std::ostream& out) const {
  out << "\nFloors (ms per frame)\n\n"
      << "| size | depth | memcpy | table pass | table / memcpy | host lends a frame |\n"
      << "|---|---|---|---|---|---|\n";
  for (const FrameSize& size : kFrameSizes) {
    for (int bits : kDepths) {
      // Must spell size and depth as the registered names do, since a mismatch shows up only as
      // "-".
      const std::string at = std::string(size.name) + "/" + DepthName(bits) + "/";
      const double memcpy = Seconds("floor/" + at + "memcpy");
      const double table = Seconds("floor/" + at + "table");
      char ratio[32] = "-";
      if (memcpy > 0 && table > 0) std::snprintf(ratio, sizeof ratio, "%.2f", table / memcpy);
      out << "| " << size.name << " | " << DepthName(bits) << " | " << MsCell(memcpy) << " | "
          << MsCell(table) << " | " << ratio << " | "
          << MsCell(Seconds("host/" + at + "serve_frame")) << " |\n";
    }
  }

  // The targets quoted in this text are repeated as numbers in the RatioCell calls below; change
  // both together.
  out << "\nRenders through EffectMain, single thread: ratios of this run against the targets\n"
      << "(per-frame against the table pass: <= 2 at 8 bits, <= 2.5 at 16 bits; the smoothing\n"
      << "renders include the host's lending of frames, which bench/module_share.sh counts "
         "apart)\n\n"
      << "| size | depth | host | per-frame ms | per-frame / table | snap / per-frame (<= 1.4) | "
         "blend 50 % / per-frame (<= 1.3) | smoothing 1 s / per-frame (<= 3) | "
         "2160p / 1080p (<= 4.4) |\n"
      << "|---|---|---|---|---|---|---|---|---|\n";
  for (const FrameSize& size : kFrameSizes) {
    for (int bits : kDepths) {
      for (const char* host : {"compositing", "editing"}) {
        const std::string at = std::string(size.name) + "/" + DepthName(bits) + "/";
        const std::string render = "render/" + at + host + "/";
        const double perFrame = Seconds(render + "per_frame");
        // Only the 2160p rows have a smaller size to compare with.
        const std::string scale =
            size.name == std::string("2160p")
                ? RatioCell(perFrame,
                            Seconds("render/1080p/" + DepthName(bits) + "/" + host + "/per_frame"),
                            4.4)
                : "-";
        out << "| " << size.name << " | " << DepthName(bits) << " | " << host << " | "
            << MsCell(perFrame) << " | "
            << RatioCell(perFrame, Seconds("floor/" + at + "table"), bits == 16 ? 2.5 : 2.0)
            << " | " << RatioCell(Seconds(render + "snap"), perFrame, 1.4) << " | "
            << RatioCell(Seconds(render + "blend50"), perFrame, 1.3) << " | "
            << RatioCell(Seconds(render + "smoothing1s"), perFrame, 3.0) << " | " << scale
            << " |\n";
      }
    }
  }
}

// The library sets the streams on this outer reporter only, so they are handed on before the inner
// one prints its context. The inner result is returned because false stops the benchmarks from
// running.
bool RatioReporter::ReportContext(const Context& context) {
  inner_->SetOutputStream(&GetOutputStream());
  inner_->SetErrorStream(&GetErrorStream());
  return inner_->ReportContext(context);
}

// The display and file reporters share one book in main, so a batch may be recorded more than
// once; the later time replaces the earlier under the same name.
void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  inner_->ReportRuns(book_->Annotate(runs));
}

}  // namespace autocolor_bench

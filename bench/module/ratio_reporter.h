// Ratios of one run, added to what the benchmark library reports.
//
// Times on a shared machine drift from run to run; ratios between results
// of the same run hardly do.  The reporter keeps the time of every result
// (the median when repetitions are asked for) and adds to each later result
// of the same size and depth:
//   x_memcpy     its time over the memcpy floor (floor/<size>/<depth>/memcpy)
//   x_table      a render's or pass's time over the table pass of the same size
//                and depth (floor/<size>/<depth>/table)
//   x_per_frame  a render mode's time over the per-frame render of the same
//                size, depth and host
//   x_1080p      a 2160p result's time over the same result at 1080p
// Each result's time is its fastest repetition (the "min" statistic).  Both the console and the
// JSON file get these counters.  At the end, the summary table compares the ratios with the
// targets.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace autocolor_bench {

// Times of the results seen so far, in seconds, by benchmark name.
class RatioBook {
 public:
  // `runs` with the ratio counters added; records their times first.
  std::vector<benchmark::BenchmarkReporter::Run> Annotate(
      const std::vector<benchmark::BenchmarkReporter::Run>& runs);
  // Seconds per iteration of `name`, or 0 when it has not run.
  double Seconds(const std::string& name) const;
  // The table of ratios against the targets, for docs/performance.md.
  void PrintSummary(std::ostream& out) const;

 private:
  std::map<std::string, double> seconds_;  // benchmark name -> seconds per iteration
};

// Passes every report to `inner` with the ratios of `book` added.
class RatioReporter : public benchmark::BenchmarkReporter {
 public:
  RatioReporter(std::unique_ptr<benchmark::BenchmarkReporter> inner, RatioBook* book)
      : inner_(std::move(inner)), book_(book) {}
  bool ReportContext(const Context& context) override;
  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override { inner_->Finalize(); }

 private:
  std::unique_ptr<benchmark::BenchmarkReporter> inner_;  // the reporter that prints
  RatioBook* book_;                                      // the run's times, shared
};

}  // namespace autocolor_bench

// autocolor apply INPUT... --output-dir DIR: a batch of stills in one run.
//
// Each still is corrected on its own, exactly as `autocolor apply INPUT
// DIR/NAME` corrects it, and several run side by side: as many as there are
// cores, and no more at once than the memory budget holds, since each run's
// plan waits until what it holds fits beside the others' (a still that one
// run could not render alone is refused as that run refuses it).  The tool
// starts once for the whole batch, which for small stills is most of what a
// run a file costs.  A file that fails is its own line on stderr and the
// others go on; the batch then fails, saying how many did.  Ctrl-C stops
// them all and leaves no output unfinished.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "cli_errors.h"
#include "commands.h"
#include "engine/render/render_plan.h"
#include "media/output/output_file.h"
#include "media/sequence/sequence_pattern.h"
#include "progress.h"

namespace autocolor::cli {
namespace {

// The batch's memory budget, taken by each run for what its plan holds and
// given back when it ends.
class MemoryShare {
 public:
  explicit MemoryShare(uint64_t budget) : free_(budget) {}

  // Waits until `bytes` fit beside what the others hold.  A plan never holds
  // more than the whole budget, so that this always ends.
  void Take(uint64_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return bytes <= free_; });
    free_ -= bytes;
  }
  void Give(uint64_t bytes) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      free_ += bytes;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;                 // guards free_
  std::condition_variable changed_;  // signalled when memory is given back
  uint64_t free_;                    // what no run holds
};

// The output of `input` in `dir`: its own name, with each '%' doubled so that
// it is never read as a frame number.  Refuses a name that would still read
// as a sequence (oiiotool's # and @).
std::string OutputOf(const std::string& input, const std::string& dir) {
  std::string name;
  for (char c : FileNameOf(input)) name += c == '%' ? std::string("%%") : std::string(1, c);
  const std::string output = dir + "/" + name;
  if (SequencePattern::Parse(output))
    throw UsageError(input + ": its name reads as a sequence pattern in " + dir +
                     "; rename it to write it in a batch");
  return output;
}

// Makes `dir` when it does not exist; refuses anything else but a folder.
void MakeFolder(const std::string& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) throw UsageError("--output-dir " + dir + ": is not a folder");
    return;
  }
  if (mkdir(dir.c_str(), 0777) != 0)
    throw RunError("--output-dir " + dir + ": cannot be made: " + std::strerror(errno));
}

// Refuses a batch in which two inputs would be written to one output.
void CheckOutputsDiffer(const std::vector<std::string>& inputs, const std::string& dir) {
  std::map<std::string, std::string> seen;
  for (const std::string& input : inputs) {
    const auto [at, added] = seen.emplace(OutputOf(input, dir), input);
    if (!added)
      throw UsageError(input + " and " + at->second + " would both be written as " +
                       SequencePattern::PlainName(at->first));
  }
}

// A batch's run takes stills: a sequence or a video is a run of its own.
void CheckStill(const ClipInfo& clip) {
  if (clip.kind != MediaKind::kStill)
    throw UsageError(clip.path + ": is " +
                     (clip.kind == MediaKind::kSequence ? "a sequence" : "a video or animation") +
                     "; --output-dir takes still images (apply it on its own)");
}

}  // namespace

void RunApplyBatch(const Options& options) {
  if (options.segment) throw UsageError("--segment writes one piece; --output-dir writes stills");
  if (!options.report.empty())
    throw UsageError("--report writes the report of one clip; --output-dir writes stills");
  const std::string& dir = options.outputDir;
  CheckOutputsDiffer(options.inputs, dir);
  MakeFolder(dir);
  const uint64_t budget = MemoryBudgetOf(options);
  MemoryShare memory(budget);
  Progress progress(int64_t(options.inputs.size()), "autocolor", !options.progress);
  std::mutex progressMutex;
  std::atomic<size_t> next{0};
  std::atomic<int64_t> done{0};
  std::atomic<int> failed{0};
  std::atomic<bool> failedToRun{false};  // a failure other than a usage error
  std::atomic<bool> interrupted{false};
  const auto runOne = [&](const std::string& input) {
    Options one = options;
    one.inputs.clear();
    one.outputDir.clear();
    one.input = input;
    one.output = OutputOf(input, dir);
    one.progress = false;
    one.memoryBytes = budget;
    uint64_t held = 0;
    RunSharing sharing;
    sharing.checkInput = CheckStill;
    sharing.holdMemory = [&](uint64_t bytes) {
      memory.Take(bytes);
      held = bytes;
    };
    const int code = RunReportingFailures([&] {
      try {
        RunApply(one, {}, sharing);
      } catch (const Interrupted&) {
        interrupted = true;
      }
      return 0;
    });
    memory.Give(held);
    if (code != 0) {
      ++failed;
      if (code != kExitUsage) failedToRun = true;
    }
    std::lock_guard<std::mutex> lock(progressMutex);
    progress.Update(++done);
  };
  const size_t workers = std::min(options.inputs.size(),
                                  size_t(options.sessions > 0 ? options.sessions : UsableCpus()));
  std::vector<std::thread> threads;
  for (size_t w = 0; w < workers; ++w)
    threads.emplace_back([&] {
      for (size_t i; !StopRequested() && (i = next++) < options.inputs.size();)
        runOne(options.inputs[i]);
    });
  for (std::thread& t : threads) t.join();
  progress.Finish();
  if (interrupted || StopRequested()) throw Interrupted();
  if (failed > 0) {
    const std::string line = std::to_string(failed.load()) + " of " +
                             std::to_string(options.inputs.size()) +
                             " stills failed, each as said above; the others were written";
    if (failedToRun) throw RunError(line);
    throw UsageError(line);
  }
}

}  // namespace autocolor::cli

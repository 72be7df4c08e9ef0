// The first failure of work spread over threads: the one a run reports,
// since the others follow from it.  Threads keep theirs here, and the run
// rethrows it once they are done.
//
// oneTBB's parallel_pipeline is why Run exists: when a filter throws, the
// pipeline cancels the tokens still in flight, and oneTBB does not destroy
// every one of them (each may hold a decoded frame, lost for the life of
// the process: the Python package runs many clips in one).  So the filters never throw: each runs
// its step through Run, which keeps the first exception; once one is kept the later steps are
// skipped, the input filter stops, the tokens in flight drain normally and the caller rethrows
// after the pipeline has returned.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>

namespace autocolor::engine {

class FirstFailure {
 public:
  // Runs `step` unless a failure was kept; false if it was, or if `step`
  // threw (its exception kept when it is the first).
  template <class Step>
  bool Run(Step&& step) noexcept {
    if (Failed()) return false;
    try {
      step();
      return true;
    } catch (...) {
      Keep(std::current_exception());
      return false;
    }
  }

  // Keeps `failure` unless one was kept before; whether it was the first.
  bool Keep(std::exception_ptr failure) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    if (first_) return false;
    first_ = std::move(failure);
    failed_.store(true, std::memory_order_release);
    return true;
  }

  bool Failed() const { return failed_.load(std::memory_order_acquire); }

  // Rethrows the kept exception, if any.  Once the threads are done.
  void RethrowIfFailed() const {
    if (first_) std::rethrow_exception(first_);
  }

 private:
  std::mutex mutex_;                 // guards first_ while the threads run
  std::exception_ptr first_;         // the first exception a step threw
  std::atomic<bool> failed_{false};  // first_ is set
};

}  // namespace autocolor::engine

#include "engine/notes.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>

#include "engine/terminal_text.h"

namespace autocolor::engine {
namespace {

std::atomic<bool> gQuiet{false};

// The texts printed so far; guarded by the stderr mutex.
std::set<std::string>& Printed() {
  static std::set<std::string> printed;
  return printed;
}

}  // namespace

std::mutex& StderrMutex() {
  static std::mutex mutex;
  return mutex;
}

void SetNotesQuiet(bool quiet) {
  gQuiet.store(quiet);
}

void Note(const std::string& text) {
  if (gQuiet.load()) return;
  std::lock_guard<std::mutex> lock(StderrMutex());
  if (!Printed().insert(text).second) return;
  std::fprintf(stderr, "autocolor: note: %s\n", TerminalText(text).c_str());
  std::fflush(stderr);
}

}  // namespace autocolor::engine

#include "engine/notes.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <vector>

#include "engine/terminal_text.h"

namespace autocolor::engine {
namespace {

std::atomic<bool> gQuiet{false};

// What notes have said, guarded by a StderrLine.
struct NoteState {
  std::set<std::string> printed;  // the texts printed or held so far
  bool holding = false;           // HoldNotes was called and not yet ended
  std::vector<std::string> held;  // the texts held, in order
};

NoteState& State() {
  static NoteState state;
  return state;
}

void Print(const std::string& text) {
  std::fprintf(stderr, "autocolor: note: %s\n", TerminalText(text).c_str());
  std::fflush(stderr);
}

// Whose turn stderr is (StderrLine, StderrMuted).
struct StderrTurns {
  std::mutex mutex;                 // guards everything below
  std::condition_variable changed;  // a turn ended
  int muted = 0;                    // library calls running
  int linesWaiting = 0;             // lines waiting for them
  bool line = false;                // a line is being written
  int saved = -1;                   // the real stderr while muted
};

StderrTurns& Turns() {
  static StderrTurns turns;
  return turns;
}

}  // namespace

StderrLine::StderrLine(bool wait) {
  StderrTurns& t = Turns();
  std::unique_lock<std::mutex> lock(t.mutex);
  if (!wait) {
    held_ = !t.line && t.muted == 0;
    if (held_) t.line = true;
    return;
  }
  ++t.linesWaiting;
  t.changed.wait(lock, [&] { return !t.line && t.muted == 0; });
  --t.linesWaiting;
  t.line = held_ = true;
}

StderrLine::~StderrLine() {
  if (!held_) return;
  StderrTurns& t = Turns();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.line = false;
  t.changed.notify_all();
}

StderrMuted::StderrMuted() {
  StderrTurns& t = Turns();
  std::unique_lock<std::mutex> lock(t.mutex);
  t.changed.wait(lock, [&] { return !t.line && t.linesWaiting == 0; });
  if (t.muted++ > 0) return;
  std::fflush(stderr);
  t.saved = dup(2);
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, 2);
    close(null);
  }
}

StderrMuted::~StderrMuted() {
  StderrTurns& t = Turns();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (--t.muted == 0 && t.saved >= 0) {
    dup2(t.saved, 2);
    close(t.saved);
    t.saved = -1;
  }
  t.changed.notify_all();
}

void SetNotesQuiet(bool quiet) {
  gQuiet.store(quiet);
}

void Note(const std::string& text) {
  if (gQuiet.load()) return;
  const StderrLine line;
  NoteState& state = State();
  if (!state.printed.insert(text).second) return;
  if (state.holding)
    state.held.push_back(text);
  else
    Print(text);
}

void HoldNotes() {
  const StderrLine line;
  State().holding = true;
}

void ReleaseNotes() {
  const StderrLine line;
  NoteState& state = State();
  for (const std::string& text : state.held) Print(text);
  state.held.clear();
  state.holding = false;
}

void DropNotes() {
  const StderrLine line;
  NoteState& state = State();
  // Forgotten, not printed: the same text made later is printed then.
  for (const std::string& text : state.held) state.printed.erase(text);
  state.held.clear();
  state.holding = false;
}

}  // namespace autocolor::engine

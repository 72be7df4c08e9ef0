#include "engine/notes.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <vector>

#include "engine/terminal_text.h"

namespace autocolor::engine {
namespace {

std::atomic<bool> gQuiet{false};

// What notes have said, guarded by the stderr mutex.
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
  NoteState& state = State();
  if (!state.printed.insert(text).second) return;
  if (state.holding)
    state.held.push_back(text);
  else
    Print(text);
}

void HoldNotes() {
  std::lock_guard<std::mutex> lock(StderrMutex());
  State().holding = true;
}

void ReleaseNotes() {
  std::lock_guard<std::mutex> lock(StderrMutex());
  NoteState& state = State();
  for (const std::string& text : state.held) Print(text);
  state.held.clear();
  state.holding = false;
}

void DropNotes() {
  std::lock_guard<std::mutex> lock(StderrMutex());
  NoteState& state = State();
  // Forgotten, not printed: the same text made later is printed then.
  for (const std::string& text : state.held) state.printed.erase(text);
  state.held.clear();
  state.holding = false;
}

}  // namespace autocolor::engine

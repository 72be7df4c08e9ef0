// Notes: one line on stderr for each thing a run changes or cannot keep of
// its input (a depth reduced, alpha or a stream dropped, a colour
// description assumed), so that nothing around the pixels is lost silently.
//
// A note is printed as "autocolor: note: TEXT" when it is made, once for
// each text however often it is made (every frame of a sequence may make
// the same one), and not at all when quiet.  Any thread may make one; the
// line goes out as a StderrLine, as the tool's progress line does.
#pragma once

#include <string>

namespace autocolor::engine {

// Whether notes are printed: not when quiet (-q).  Set once the command
// line is read, before the input is opened.
void SetNotesQuiet(bool quiet);

// Prints `text` as a note unless quiet or printed before; while notes are
// held, keeps it for ReleaseNotes instead.
void Note(const std::string& text);

// Holds the notes made from now on.  A command holds them while it checks
// its options against its files, so that an option found wrong there is
// one line alone, not the last of the notes that opening the files made:
// ReleaseNotes prints what was held, in order, and lets later notes out as
// they are made; DropNotes forgets what was held (and lets later ones out).
void HoldNotes();
void ReleaseNotes();
void DropNotes();

// The tool's own lines on stderr and the libraries' calls take turns.  A
// library that reports on stderr itself (libpng a damaged file) is called
// muted: stderr points at /dev/null while any such call runs, and any
// number run at once.  A line of the tool's own waits until none runs (and
// calls that come meanwhile wait for it), so that the libraries' messages
// never show and the tool's are never lost.  Neither may be entered while
// the thread holds the other.
class StderrLine {
 public:
  // `wait`: for the library calls running; else the line is held only when
  // none runs (a progress line that the next one replaces).
  explicit StderrLine(bool wait = true);
  ~StderrLine();
  StderrLine(const StderrLine&) = delete;
  StderrLine& operator=(const StderrLine&) = delete;
  // Whether the caller may write now.
  bool held() const { return held_; }

 private:
  bool held_ = false;
};

class StderrMuted {
 public:
  StderrMuted();
  ~StderrMuted();
  StderrMuted(const StderrMuted&) = delete;
  StderrMuted& operator=(const StderrMuted&) = delete;
};

}  // namespace autocolor::engine

// Notes: one line on stderr for each thing a run changes or cannot keep of
// its input (a depth reduced, alpha or a stream dropped, a colour
// description assumed), so that nothing around the pixels is lost silently.
//
// A note is printed as "autocolor: note: TEXT" when it is made, once for
// each text however often it is made (every frame of a sequence may make
// the same one), and not at all when quiet.  Any thread may make one; the
// line goes out under the stderr mutex, which everything else that writes
// to stderr (the tool's progress line, a library muted for a moment) holds
// too.
#pragma once

#include <mutex>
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

// Held by whatever writes to stderr or takes it away for a moment.
std::mutex& StderrMutex();

}  // namespace autocolor::engine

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

// Prints `text` as a note unless quiet or printed before.
void Note(const std::string& text);

// Held by whatever writes to stderr or takes it away for a moment.
std::mutex& StderrMutex();

}  // namespace autocolor::engine

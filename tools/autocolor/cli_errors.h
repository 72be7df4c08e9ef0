// How the tool's failures travel to main.
//
// Every failure ends the run with one line on stderr and a non-zero exit
// code; which code depends on whose fault it is.  A UsageError is the
// command line's (exit 2), a RunError anything met while running: a file
// that cannot be read or written, a corrupt frame, a module that fails
// (exit 1).  Ctrl-C is not an error and is reported by main (exit 130).
// The failures themselves are the engine's (engine/errors.h), which the
// media layer throws too.
#pragma once

#include <functional>

#include "engine/errors.h"
#include "tool_layers.h"

namespace autocolor::cli {

constexpr int kExitFailure = 1;        // bad input, failed output, failed module
constexpr int kExitUsage = 2;          // unparsable or out-of-range command line
constexpr int kExitInterrupted = 130;  // stopped by Ctrl-C (128 + SIGINT)

// Runs `run` and returns its exit code, or the code of what it threw, once
// the failure's one line is on stderr.
int RunReportingFailures(const std::function<int()>& run);

// RunReportingFailures for a whole command that opens files: an option
// error comes first and alone, so the notes of opening them wait until the
// command has checked its options against them (ReleaseNotes, notes.h),
// and an option error drops them.  Any other failure follows them.
int RunCommandReportingFailures(const std::function<int()>& run);

}  // namespace autocolor::cli

// How the tool's failures travel to main.
//
// Every failure ends the run with one line on stderr and a non-zero exit
// code; which code depends on whose fault it is.  A UsageError is the
// command line's (exit 2), a RunError anything met while running: a file
// that cannot be read or written, a corrupt frame, a module that fails
// (exit 1).  Ctrl-C is not an error and is reported by main (exit 130).
#pragma once

#include <stdexcept>
#include <string>

namespace autocolor::cli {

constexpr int kExitFailure = 1;        // bad input, failed output, failed module
constexpr int kExitUsage = 2;          // unparsable or out-of-range command line
constexpr int kExitInterrupted = 130;  // stopped by Ctrl-C (128 + SIGINT)

// The command line asks for something the tool does not accept.
class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& what) : std::runtime_error(what) {}
};

// Reading, writing or rendering failed.
class RunError : public std::runtime_error {
 public:
  explicit RunError(const std::string& what) : std::runtime_error(what) {}
};

// The user pressed Ctrl-C; the run stopped and left no output.
class Interrupted : public std::runtime_error {
 public:
  Interrupted() : std::runtime_error("interrupted") {}
};

}  // namespace autocolor::cli

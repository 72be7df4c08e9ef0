// How failures travel up from the engine, the media layer and the hosts.
//
// A UsageError is the caller's: it asks for something that is not accepted
// (a value out of range, an option a format does not take).  A RunError is
// anything met while running: a file that cannot be read or written, a
// corrupt frame, a module that fails.  Interrupted is no error: the run was
// stopped (Ctrl-C) and left no output.  Each host turns them into its own
// conventions: the tool into a line on stderr and an exit code
// (tools/autocolor/cli_errors.h), the Python package into exceptions.
#pragma once

#include <stdexcept>
#include <string>

namespace autocolor::engine {

// The caller asks for something that is not accepted.
class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& what) : std::runtime_error(what) {}
};

// Reading, writing or rendering failed.
class RunError : public std::runtime_error {
 public:
  explicit RunError(const std::string& what) : std::runtime_error(what) {}
};

// The run was stopped and left no output.
class Interrupted : public std::runtime_error {
 public:
  Interrupted() : std::runtime_error("interrupted") {}
};

}  // namespace autocolor::engine

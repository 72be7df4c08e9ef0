// Every failure as one line on stderr and its exit code (cli_errors.h),
// wherever the command ran: in the tool or in its part that reads and
// writes files (files_part.h).
#include <cstdio>
#include <new>

#include "cli_errors.h"
#include "commands.h"
#include "engine/notes.h"
#include "engine/terminal_text.h"

namespace autocolor::cli {
namespace {

// The one line a failure ends with; the names in it may hold any byte.  It
// waits while a library is muted (a batch runs others meanwhile).
void PrintFailure(const std::string& what) {
  const StderrLine line;
  std::fprintf(stderr, "autocolor: %s\n", TerminalText(what).c_str());
}

}  // namespace

int RunReportingFailures(const std::function<int()>& run) {
  try {
    return run();
  } catch (const UsageError& e) {
    PrintFailure(e.what());
    return kExitUsage;
  } catch (const Interrupted&) {
    PrintFailure("interrupted; no output was left");
    return kExitInterrupted;
  } catch (const RunError& e) {
    PrintFailure(e.what());
    return kExitFailure;
  } catch (const std::bad_alloc&) {
    PrintFailure("out of memory");
    return kExitFailure;
  } catch (const std::exception& e) {
    // What a library threw past the readers' own checks: still one line,
    // never an abort.
    PrintFailure(e.what());
    return kExitFailure;
  }
}

int RunCommandReportingFailures(const std::function<int()>& run) {
  HoldNotes();
  return RunReportingFailures([&] {
    try {
      const int ran = run();
      ReleaseNotes();
      return ran;
    } catch (const UsageError&) {
      DropNotes();
      throw;
    } catch (...) {
      ReleaseNotes();
      throw;
    }
  });
}

}  // namespace autocolor::cli

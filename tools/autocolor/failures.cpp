// Every failure as one line on stderr and its exit code (cli_errors.h),
// wherever the command ran: in the tool or in its part that reads and
// writes files (files_part.h).
#include <cstdio>
#include <new>

#include "cli_errors.h"
#include "commands.h"
#include "engine/terminal_text.h"

namespace autocolor::cli {
namespace {

// The one line a failure ends with; the names in it may hold any byte.
void PrintFailure(const std::exception& e) {
  std::fprintf(stderr, "autocolor: %s\n", TerminalText(e.what()).c_str());
}

}  // namespace

int RunReportingFailures(const std::function<int()>& run) {
  try {
    return run();
  } catch (const UsageError& e) {
    PrintFailure(e);
    return kExitUsage;
  } catch (const Interrupted&) {
    std::fprintf(stderr, "autocolor: interrupted; no output was left\n");
    return kExitInterrupted;
  } catch (const RunError& e) {
    PrintFailure(e);
    return kExitFailure;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "autocolor: out of memory\n");
    return kExitFailure;
  } catch (const std::exception& e) {
    // What a library threw past the readers' own checks: still one line,
    // never an abort.
    PrintFailure(e);
    return kExitFailure;
  }
}

}  // namespace autocolor::cli

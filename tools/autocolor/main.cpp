// autocolor: the Auto Color module from a terminal.  Parses the command
// line, installs the Ctrl-C handler and runs one command, those that read
// or write files in the part loaded for them (files_part.h); every failure
// ends as one line on stderr and an exit code (cli_errors.h).
#include <malloc.h>

#include <csignal>
#include <cstdlib>
#include <iostream>

#include "cli_errors.h"
#include "commands.h"
#include "files_part.h"

namespace {

using namespace autocolor::cli;

void OnInterrupt(int) {
  StopRequested().store(true);
}

// Ctrl-C, a kill, a closed terminal and Ctrl-\ all stop the run the same
// way, removing what it wrote; so do SIGUSR1 and SIGUSR2, which would
// otherwise end the process with its temporaries left behind.  A signal
// ignored when the tool starts stays ignored, as shells and ffmpeg leave
// it: nohup ignores SIGHUP so that the run outlives its terminal, and a
// shell's background job ignores SIGINT and SIGQUIT.  Past a file size
// limit (ulimit -f) a write fails, and is reported, instead of the process
// being killed mid-write.
void InstallInterruptHandler() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2}) {
    struct sigaction inherited;
    if (sigaction(s, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
  }
  signal(SIGXFSZ, SIG_IGN);
}

// The commands that need no file run here; the others in the part of the
// tool that reads and writes files (files_part.h), loaded for them.
int Run(const Options& options) {
  switch (options.command) {
    case Command::kVersion:
      std::cout << VersionText();
      return 0;
    case Command::kInfo:
      RunInfo(options, std::cout);
      return 0;
    default:
      std::cout.flush();
      return RunInFilesPart(options);
  }
}

}  // namespace

int main(int argc, char** argv) {
  InstallInterruptHandler();
  // Frames are megabytes each and pass from thread to thread.  Taken from
  // the heap, a block freed by another thread stays with the arena that
  // gave it out, and over a long clip the process grows well past the
  // frames it holds; mapped one by one, every frame freed goes back to the
  // system, so memory follows the frames held (render_plan.h).
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // SVT-AV1 (--codec av1) prints its banner and settings on stderr itself,
  // from the level this names, read when an encoder opens; set here, before
  // any thread could read the environment.  A level the user set is kept.
  setenv("SVT_LOG", "1", 0);
  return RunReportingFailures([&] {
    const ParamTableSource params = [](const std::string& plugin) {
      return ReadParamTable(ModulePath(plugin));
    };
    return Run(ParseCommandLine(argc, argv, params));
  });
}

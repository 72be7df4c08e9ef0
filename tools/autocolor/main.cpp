// autocolor: the Auto Color module from a terminal.  Parses the command
// line, installs the Ctrl-C handler and runs one command; every failure ends
// as one line on stderr and an exit code (cli_errors.h).
#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>

#include "cli_errors.h"
#include "commands.h"
#include "engine/notes.h"
#include "engine/terminal_text.h"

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

// The one line a failure ends with; the names in it may hold any byte.
void PrintFailure(const std::exception& e) {
  std::fprintf(stderr, "autocolor: %s\n", TerminalText(e.what()).c_str());
}

// --help lists the module's parameters; a module that cannot be read
// leaves a note in their place rather than failing the help.
void PrintHelp(const Options& options) {
  ParamTable params;
  std::string unreadable;
  try {
    params = ReadParamTable(ModulePath(options));
  } catch (const RunError& e) {
    unreadable = e.what();
  }
  std::cout << HelpText(params, unreadable, options.helpTopic);
}

int Run(const Options& options) {
  switch (options.command) {
    case Command::kHelp:
      PrintHelp(options);
      return 0;
    case Command::kVersion:
      std::cout << VersionText();
      return 0;
    case Command::kApply:
      if (options.report.empty())
        RunApply(options);
      else
        RunApplyWithReport(options);
      return 0;
    case Command::kPlan:
      RunPlan(options, std::cout);
      return 0;
    case Command::kJoin:
      RunJoin(options);
      return 0;
    case Command::kAnalyze:
      RunAnalyze(options, std::cout);
      return 0;
    case Command::kInfo:
      RunInfo(options, std::cout);
      return 0;
    case Command::kDemo:
      RunDemo(options, std::cout);
      return 0;
  }
  return 0;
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
  // An option error comes first and alone: the notes of opening the files
  // wait until the commands have checked their options against them
  // (notes.h), and are dropped when one is wrong.
  HoldNotes();
  try {
    const ParamTableSource params = [](const std::string& plugin) {
      return ReadParamTable(ModulePath(plugin));
    };
    const int code = Run(ParseCommandLine(argc, argv, params));
    ReleaseNotes();
    return code;
  } catch (const UsageError& e) {
    DropNotes();
    PrintFailure(e);
    return kExitUsage;
  } catch (const Interrupted&) {
    ReleaseNotes();
    std::fprintf(stderr, "autocolor: interrupted; no output was left\n");
    return kExitInterrupted;
  } catch (const RunError& e) {
    ReleaseNotes();
    PrintFailure(e);
    return kExitFailure;
  } catch (const std::bad_alloc&) {
    ReleaseNotes();
    std::fprintf(stderr, "autocolor: out of memory\n");
    return kExitFailure;
  } catch (const std::exception& e) {
    // What a library threw past the readers' own checks: still one line,
    // never an abort.
    ReleaseNotes();
    PrintFailure(e);
    return kExitFailure;
  }
}

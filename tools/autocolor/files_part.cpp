// The entry points of libautocolor_files.so (files_part.h): the commands
// that read and write files, run as main would run them.
#include "files_part.h"

#include <iostream>

#include "cli_errors.h"
#include "commands.h"

namespace autocolor::cli {
namespace {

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

int RunCommand(const Options& options) {
  switch (options.command) {
    case Command::kHelp:
      PrintHelp(options);
      break;
    case Command::kApply:
      if (!options.outputDir.empty())
        RunApplyBatch(options);
      else if (!options.report.empty())
        RunApplyWithReport(options);
      else
        RunApply(options);
      break;
    case Command::kPlan:
      RunPlan(options, std::cout);
      break;
    case Command::kJoin:
      RunJoin(options);
      break;
    case Command::kAnalyze:
      RunAnalyze(options, std::cout);
      break;
    case Command::kDemo:
      RunDemo(options, std::cout);
      break;
    case Command::kVersion:
    case Command::kInfo:
      throw RunError("the tool runs this command itself");
  }
  return 0;
}

}  // namespace
}  // namespace autocolor::cli

extern "C" {

__attribute__((visibility("default"))) int autocolor_files_run(
    const autocolor::cli::Options* options, std::atomic<bool>* stop) {
  using namespace autocolor::cli;
  UseStopFlag(stop);
  const int code = RunCommandReportingFailures([&] { return RunCommand(*options); });
  std::cout.flush();
  return code;
}

__attribute__((visibility("default"))) const char* autocolor_files_stamp() {
  return autocolor::cli::FilesPartStampOf();
}
}

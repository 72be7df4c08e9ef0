// What the commands share: the module's location and loading, and the
// Ctrl-C flag.
#include <unistd.h>

#include <climits>

#include "cli_errors.h"
#include "commands.h"
#include "hostkit/module_search.h"

namespace autocolor::cli {

namespace {

// The flag Ctrl-C sets: the process's own, or the tool's when this is its
// part that reads and writes files (files_part.h).
std::atomic<bool>* gStop = nullptr;

}  // namespace

std::atomic<bool>& StopRequested() {
  static std::atomic<bool> own{false};
  return gStop ? *gStop : own;
}

void UseStopFlag(std::atomic<bool>* flag) {
  gStop = flag;
}

std::string ModulePath(const Options& options) {
  return ModulePath(options.plugin);
}

std::string ModulePath(const std::string& plugin) {
  if (!plugin.empty()) return plugin;
  // The tool's own folder, symbolic links followed: a link to an installed
  // tool finds the module beside the tool, not beside the link.
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  const std::string path = n > 0 ? std::string(exe, size_t(n)) : "";
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  // The build tree's bin/ and lib/, then where `make install` puts it.
  std::string error;
  const std::string found = hostkit::FindModule(
      hostkit::HostModuleSearch(folder, {"../lib/libautocolor.so", AUTOCOLOR_MODULE_FROM_HOST}),
      &error);
  if (found.empty()) throw RunError(error + " or give --plugin");
  return found;
}

std::unique_ptr<hostkit::Module> LoadModule(const std::string& path) {
  std::string error;
  std::unique_ptr<hostkit::Module> module = hostkit::Module::Load(path, &error);
  if (!module) throw RunError("module " + path + ": " + error);
  return module;
}

std::vector<hostkit::ParamDefinition> ReadDefinitions(const std::string& path) {
  std::vector<hostkit::ParamDefinition> definitions;
  std::string error;
  if (!hostkit::ReadParamDefinitions(*LoadModule(path), &definitions, &error))
    throw RunError("module " + path + ": " + error);
  return definitions;
}

ParamTable ReadParamTable(const std::string& path) {
  return ParamTable(ReadDefinitions(path));
}

}  // namespace autocolor::cli

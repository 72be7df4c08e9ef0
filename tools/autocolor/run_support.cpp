// What the commands share: the module's location and loading, and the
// Ctrl-C flag.
#include <unistd.h>

#include <climits>

#include "cli_errors.h"
#include "commands.h"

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
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "libautocolor.so";
  std::string dir(exe, size_t(n));
  dir = dir.substr(0, dir.rfind('/'));      // .../bin
  dir = dir.substr(0, dir.rfind('/') + 1);  // .../
  return dir + "lib/libautocolor.so";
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

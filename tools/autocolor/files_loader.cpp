// The tool's side of libautocolor_files.so (files_part.h): where it is,
// loading it, and running a command in it.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "cli_errors.h"
#include "commands.h"
#include "files_part.h"

namespace autocolor::cli {
namespace {

// The folder the running tool is in.
std::string ToolFolder() {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return ".";
  const std::string path(exe, size_t(n));
  return path.substr(0, path.rfind('/'));
}

// Where the part may be, in order: lib/ beside the tool's bin/ (the build
// and an install alike), then the library folder of the install prefix.
std::vector<std::string> Candidates() {
  std::vector<std::string> paths = {ToolFolder() + "/../lib/" + kFilesPartName};
#ifdef AUTOCOLOR_INSTALL_LIBDIR
  paths.push_back(std::string(AUTOCOLOR_INSTALL_LIBDIR) + "/" + kFilesPartName);
#endif
  return paths;
}

// The part, loaded once (it stays loaded until the process ends: its
// libraries' own threads may outlive a command).
void* LoadedPart() {
  static void* const handle = [] {
    std::string tried;
    for (const std::string& path : Candidates()) {
      if (access(path.c_str(), F_OK) != 0) {
        tried += (tried.empty() ? "" : ", ") + path;
        continue;
      }
      void* h = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
      if (!h) throw RunError(path + ": cannot be loaded: " + dlerror());
      return h;
    }
    throw RunError(std::string("the part of the tool that reads and writes files (") +
                   kFilesPartName + ") is missing: looked for " + tried);
  }();
  return handle;
}

template <typename Function>
Function EntryOf(void* part, const char* name) {
  void* entry = dlsym(part, name);
  if (!entry)
    throw RunError(std::string(kFilesPartName) + ": has no " + name + " (not this tool's part)");
  return reinterpret_cast<Function>(entry);
}

}  // namespace

const char* FilesPartStampOf() {
  static const std::string stamp =
      std::string(AUTOCOLOR_VERSION) + "/" + std::to_string(sizeof(Options));
  return stamp.c_str();
}

int RunInFilesPart(const Options& options) {
  void* part = LoadedPart();
  const std::string theirs = EntryOf<FilesPartStamp>(part, kFilesPartStamp)();
  if (theirs != FilesPartStampOf())
    throw RunError(std::string(kFilesPartName) + " is from another build (" + theirs +
                   ", the tool is " + FilesPartStampOf() + "); reinstall the tool");
  return EntryOf<FilesPartRun>(part, kFilesPartRun)(&options, &StopRequested());
}

}  // namespace autocolor::cli

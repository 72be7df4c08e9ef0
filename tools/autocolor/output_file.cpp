#include "output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli_errors.h"

namespace autocolor::cli {
namespace {

std::string TempNameFor(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return dir + "." + name + ".autocolor-" + std::to_string(getpid()) + ".part";
}

}  // namespace

OutputFile::OutputFile(std::string finalPath, bool overwrite)
    : finalPath_(std::move(finalPath)), tempPath_(TempNameFor(finalPath_)) {
  struct stat st;
  if (stat(finalPath_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw RunError(finalPath_ + ": is a folder");
    if (!overwrite) throw RunError(finalPath_ + ": exists (give -y to replace it)");
  }
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : finalPath_(std::move(other.finalPath_)),
      tempPath_(std::move(other.tempPath_)),
      committed_(other.committed_) {
  other.committed_ = true;
}

OutputFile::~OutputFile() {
  if (!committed_) std::remove(tempPath_.c_str());
}

void OutputFile::Commit() {
  if (std::rename(tempPath_.c_str(), finalPath_.c_str()) != 0)
    throw RunError(finalPath_ + ": cannot be written: " + std::strerror(errno));
  committed_ = true;
}

}  // namespace autocolor::cli

#include "media/output/run_inputs.h"

#include <mutex>
#include <set>
#include <tuple>

namespace autocolor::media {
namespace {

// A file by device and inode, and when its inode last changed: a file
// deleted while the process runs frees its inode for the next one made, and
// that one, a file of the run's own or of a test's, is no input of the run.
using FileId = std::tuple<dev_t, ino_t, time_t, long>;

FileId IdOf(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

struct Registry {
  std::mutex mutex;        // guards files
  std::set<FileId> files;  // each input
};

Registry& Inputs() {
  static Registry registry;
  return registry;
}

}  // namespace

void RegisterInput(const struct stat& st) {
  Registry& r = Inputs();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.files.insert(IdOf(st));
}

bool IsRunInput(const struct stat& st) {
  Registry& r = Inputs();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.files.count(IdOf(st)) != 0;
}

}  // namespace autocolor::media

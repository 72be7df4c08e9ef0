#include "media/output/run_inputs.h"

#include <mutex>
#include <set>
#include <utility>

namespace autocolor::media {
namespace {

using FileId = std::pair<dev_t, ino_t>;

struct Registry {
  std::mutex mutex;        // guards files
  std::set<FileId> files;  // device and inode of each input
};

Registry& Inputs() {
  static Registry registry;
  return registry;
}

}  // namespace

void RegisterInput(const struct stat& st) {
  Registry& r = Inputs();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.files.insert({st.st_dev, st.st_ino});
}

bool IsRunInput(const struct stat& st) {
  Registry& r = Inputs();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.files.count({st.st_dev, st.st_ino}) != 0;
}

}  // namespace autocolor::media

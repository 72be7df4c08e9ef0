// Files for the Windows tests: the built module's bytes, and scratch copies
// (damaged or tampered) that the resource loader is pointed at.
#pragma once

#include <gtest/gtest.h>
#include <process.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace autocolor_test {

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Where `pattern` first occurs in `bytes`, or npos.
inline size_t FindBytes(const std::vector<uint8_t>& bytes, const void* pattern, size_t size) {
  if (size == 0 || size > bytes.size()) return std::string::npos;
  for (size_t i = 0; i + size <= bytes.size(); ++i)
    if (std::memcmp(bytes.data() + i, pattern, size) == 0) return i;
  return std::string::npos;
}

// A file in the test's temporary directory, removed at the end of the scope.
// The name ends in .dll: the loader appends that extension to a name
// without one.
class ScratchDll {
 public:
  explicit ScratchDll(const std::vector<uint8_t>& bytes) {
    // Test programs run side by side: the process id keeps their files apart.
    path_ = ::testing::TempDir() + "autocolor_scratch_" + std::to_string(_getpid()) + "_" +
            std::to_string(counter_++) + ".dll";
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  ~ScratchDll() { std::remove(path_.c_str()); }
  ScratchDll(const ScratchDll&) = delete;
  ScratchDll& operator=(const ScratchDll&) = delete;
  const std::string& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  std::string path_;  // where the copy lies
};

}  // namespace autocolor_test

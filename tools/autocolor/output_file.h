// One output file written under a temporary name and renamed into place.
//
// A reader of the output (a person, a script, the next step of a pipeline)
// should find either the complete result or nothing: never a half-written
// frame or a video without its index.  So every output is written to a
// hidden name in the same folder, ".NAME.autocolor-PID.part" (the same
// folder, so that the final rename is atomic), and only Commit renames it.
// An OutputFile destroyed without Commit, after a failure or Ctrl-C,
// removes what it wrote.
#pragma once

#include <string>

namespace autocolor::cli {

class OutputFile {
 public:
  // Refuses (RunError) when `finalPath` exists and `overwrite` is false, or
  // names a folder.
  OutputFile(std::string finalPath, bool overwrite);
  ~OutputFile();
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Where to write now.
  const std::string& tempPath() const { return tempPath_; }
  // Where the file ends up.
  const std::string& finalPath() const { return finalPath_; }
  // Renames the temporary file to the final name.  Throws RunError.
  void Commit();

 private:
  std::string finalPath_;   // the name the user asked for
  std::string tempPath_;    // the hidden name written first
  bool committed_ = false;  // renamed into place (or moved from)
};

}  // namespace autocolor::cli

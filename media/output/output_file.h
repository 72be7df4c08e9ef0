// Outputs written under temporary names and renamed into place.
//
// A reader of the output (a person, a script, the next step of a pipeline)
// should find either the complete result or nothing: never a half-written
// frame or a video without its index, and never a good file replaced by a
// broken one.  So every file of an output is written to a temporary in the
// same folder (the same folder, so that the final rename is atomic), and
// only Commit renames it into place; an output destroyed without Commit,
// after a failure or Ctrl-C, removes what it wrote.
//
// The folder may be shared with other users and other runs, so:
// - A temporary is created exclusively, never through a link, under an
//   unpredictable name: ".NAME.ac" and the run's eight random letters and
//   digits.  The suffix is short and fixed, so that any name the folder
//   takes fits (NAME is shortened, with a hash of the whole, only when it
//   would not).  Writers get the open file, never its path: a library's own
//   opening by name would follow a link planted there meanwhile.  (A
//   library that only opens names gets /proc/self/fd/N, which names the
//   open file.)
// - Every write's result is kept in the file and checked when it is
//   closed, whatever the library writing it made of a failure; closing
//   flushes the file to the disk first.
// - An output of many files (a sequence) is all or nothing: every file is
//   written and flushed before the first is renamed into place, and when a
//   rename fails, those renamed before are taken back and the files they
//   replaced put back.  The files wait on the disk, not in memory.
// - The final rename never replaces a file that appeared while the run was
//   writing, unless the user asked for replacement (-y); a link at the
//   final name is replaced, never written through.  With -y the final name
//   and the temporary are exchanged, so that the name is never missing and
//   the replaced file stays, under the temporary's name, until every file
//   is in place.
// - A run holds a lock on its output (".NAME.aclock", advisory) from start
//   to end, and a second run to the same output is refused while it does,
//   so that two runs never mix the frames of one sequence.
// - A run also holds a lock of its own (".LETTERS.acrun", the letters of
//   its temporaries).  A temporary is left behind only by a run that was
//   killed outright; the next run to write that name removes it once its
//   owner's lock shows the owner dead, and never otherwise: not another
//   live run's (a sequence and a still may share a name), not a file that
//   merely looks like a temporary, not another user's.  A run killed while
//   it renamed its files into place (it says so in its lock) leaves an
//   output part new, part old; its temporaries, which then hold new files
//   or the ones they replaced, are kept, with a note.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "media/layer.h"

namespace autocolor::media {

// The name of the file `path` names: what follows its last slash.
std::string FileNameOf(const std::string& path);

// A file descriptor, closed with its owner.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { Close(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now: 0, or -1 with errno set (a writer checks it).
  int Close();

 private:
  int fd_;  // -1 when none
};

// A temporary file being written.  Every write goes to the disk at once
// (no buffer here) and its result is kept: after the first failure the file
// takes no more bytes, and Close reports it.  Safe to call from several
// threads.
class OutputFile {
 public:
  OutputFile(FileDescriptor fd, std::string finalPath);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Writes at the position and moves it on; false when this or an earlier
  // write failed.
  bool Write(const void* data, size_t size);
  // Writes at `offset`, leaving the position; false as Write.
  bool WriteAt(const void* data, size_t size, int64_t offset);
  // Replaces what the file holds with `data` (a file rewritten whole, its
  // metadata changed), leaving the position at its end; false as Write.
  bool Rewrite(const void* data, size_t size);
  // Reads back what was written (some writers patch a header); the bytes
  // read.
  size_t ReadAt(void* data, size_t size, int64_t offset);
  void Seek(int64_t position);
  int64_t position() const;
  // The end of the furthest write.
  int64_t size() const;
  // A name that opens this very file, for a library that only opens files
  // by name: /proc/self/fd/N, which no link planted in the folder can
  // redirect.
  std::string OpenName() const;

  // What the file holds on the disk, for a file that a library wrote by
  // name, past the checks above.
  struct Extent {
    int64_t size = 0;    // bytes
    bool holed = false;  // a part was never written (a writer that carried
                         // on after a failed write leaves a hole)
  };
  Extent OnDisk() const;

  // Whether a write failed, and the failure naming the final file.
  bool failed() const;
  RunError Failure() const;
  // Flushes the file to the disk and closes it.  Throws Failure() when a
  // write, the flush or the close failed.
  void Close();

  const std::string& finalPath() const { return finalPath_; }

 private:
  mutable std::mutex mutex_;  // guards what follows
  FileDescriptor fd_;         // the open temporary, none once closed
  std::string finalPath_;     // the name the user asked for, for messages
  int error_ = 0;             // errno of the first failure, 0 while all went well
  int64_t position_ = 0;      // where Write writes next
  int64_t size_ = 0;          // end of the furthest write
};

// The files of one output (a still, a video, or the frames of a sequence),
// all in one folder.
class Output {
 public:
  // Claims the output at `path` (a sequence's pattern) made of the files
  // `finalPaths`, all in the folder of `path`.  Refuses (RunError) a name
  // that exists when `overwrite` is false, names a folder, or is too long
  // for the folder; a folder that cannot be written; and an output that
  // another run is writing.
  Output(const std::string& path, const std::vector<std::string>& finalPaths, bool overwrite);
  // An output of one file.
  Output(const std::string& path, bool overwrite) : Output(path, {path}, overwrite) {}
  // Removes every temporary not renamed into place, and the lock.
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  size_t fileCount() const { return files_.size(); }
  // Creates the temporary of file `index` and opens it for writing.
  OutputFile& Open(size_t index);
  // Renames every file's temporary into place, then releases the locks:
  // all of them or, on a failure, none.  Throws RunError when a file is
  // missing, failed, or (without overwrite) when its final name appeared
  // meanwhile.
  void Commit();

 private:
  // One file of the output.
  struct Entry {
    std::string finalPath;             // as the user sees it
    std::string name;                  // its name in the folder
    std::string tempName;              // its temporary's name, empty until opened
    std::unique_ptr<OutputFile> file;  // open while being written
    dev_t device = 0;                  // the temporary's file, to tell it from others
    ino_t inode = 0;
    bool placed = false;           // renamed into place
    std::string keptName;          // once placed, where the file it replaced is, else empty
    bool replacedForGood = false;  // placed where the file replaced could not be kept
  };
  // The entry of `finalPath`, refused when it cannot be written.
  Entry CheckedEntry(const std::string& finalPath) const;
  void Lock(const std::string& path);
  void LockRun(const std::string& path);
  void Unlock();
  void RemoveStaleTemporaries(const std::string& path) const;
  void SweepRun(const std::string& path, const std::string& run,
                const std::vector<std::pair<std::string, bool>>& names) const;
  void MarkCommitting();
  void Place(Entry& entry) const;
  bool Replace(Entry& entry) const;
  bool LinkAndReplace(Entry& entry) const;
  bool RenameNew(const Entry& entry) const;
  std::string PutBack(size_t placed);
  bool TakeBack(Entry& entry) const;
  void DropReplaced();

  std::vector<Entry> files_;  // in the order written
  bool overwrite_;            // -y: a final name may be replaced
  FileDescriptor dir_;        // the folder, open
  size_t nameMax_ = 255;      // the longest name the folder takes
  std::string lockName_;      // the lock file's name in the folder
  FileDescriptor lock_;       // the lock file, locked (none on a filesystem without locks)
  std::string runId_;         // the letters of this run's temporaries
  std::string runLockName_;   // this run's own lock's name in the folder
  FileDescriptor runLock_;    // this run's own lock
  bool runLocked_ = false;    // it is locked (the filesystem locks): dead runs can be told
  bool keepRunLock_ = false;  // a file could not be put back: its lock tells later runs
};

// Writes `text` as the file `path`, through an Output of its own.  Throws
// RunError.
void WriteTextFile(const std::string& path, const std::string& text, bool overwrite);

}  // namespace autocolor::media

#include "output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>

#include "run_inputs.h"
#include "sequence_pattern.h"

namespace autocolor::cli {
namespace {

// What a temporary's name adds to its stem: "." before, ".ac" and the
// random letters after.
constexpr char kTempTag[] = ".ac";
constexpr size_t kTempTagLength = sizeof kTempTag - 1;
constexpr size_t kRandomLetters = 8;
constexpr size_t kTempExtra = 1 + kTempTagLength + kRandomLetters;
constexpr char kLockTag[] = ".aclock";
// "~" and eight hex digits of a hash, in the stem of a name too long to
// take whole.
constexpr size_t kHashLength = 9;
// Tries at an unused random name before giving up.
constexpr int kNameTries = 100;

// A failure in the user's words.
std::string Reason(int err) {
  switch (err) {
    case ENOSPC:
      return "the disk is full";
    case EDQUOT:
      return "the disk quota is used up";
    case EFBIG:
      return "the file is larger than this system allows (its file size limit)";
    case EACCES:
    case EPERM:
      return "permission denied";
    case EROFS:
      return "the disk is read-only";
    case ENAMETOOLONG:
      return "name too long";
    case EIO:
      return "input/output error (the disk may be failing)";
    default: {
      std::string text = std::strerror(err);
      if (!text.empty()) text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
      return text;
    }
  }
}

RunError CannotWrite(const std::string& path, int err) {
  return RunError(path + ": cannot be written: " + Reason(err));
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

uint32_t Fnv1a(const std::string& text) {
  uint32_t h = 2166136261u;
  for (unsigned char c : text) h = (h ^ c) * 16777619u;
  return h;
}

// The part of a temporary's or lock's name that comes from `name`: the
// name itself when it leaves room for the suffix, else its start (cut at a
// character boundary) and a hash of the whole, so that two long names
// sharing their start still get temporaries of their own.
std::string StemOf(const std::string& name, size_t nameMax) {
  const size_t budget = nameMax > kTempExtra ? nameMax - kTempExtra : 1;
  if (name.size() <= budget) return name;
  char hash[kHashLength + 1];
  std::snprintf(hash, sizeof hash, "~%08x", unsigned(Fnv1a(name)));
  size_t cut = budget > kHashLength ? budget - kHashLength : 0;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut) + hash;
}

std::string RandomLetters() {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[kRandomLetters];
  if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
    std::random_device device;
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(device());
  }
  std::string letters;
  for (unsigned char b : bytes) letters += kAlphabet[b % (sizeof kAlphabet - 1)];
  return letters;
}

// The stem of `entry` when it is named as a temporary, else empty.
std::string TemporaryStem(const std::string& entry) {
  const size_t tail = kTempTagLength + kRandomLetters;
  if (entry.size() <= 1 + tail || entry[0] != '.') return "";
  if (entry.compare(entry.size() - tail, kTempTagLength, kTempTag) != 0) return "";
  for (size_t i = entry.size() - kRandomLetters; i < entry.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return "";
  return entry.substr(1, entry.size() - 1 - tail);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

int FileDescriptor::Close() {
  if (fd_ < 0) return 0;
  return ::close(std::exchange(fd_, -1));
}

OutputFile::OutputFile(FileDescriptor fd, std::string finalPath)
    : fd_(std::move(fd)), finalPath_(std::move(finalPath)) {}

bool OutputFile::WriteAt(const void* data, size_t size, int64_t offset) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (error_ || !fd_.valid()) return false;
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::pwrite(fd_.get(), bytes, size, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : ENOSPC;
      return false;
    }
    bytes += n;
    size -= size_t(n);
    offset += n;
    size_ = std::max(size_, offset);
  }
  return true;
}

bool OutputFile::Write(const void* data, size_t size) {
  const int64_t at = position();
  Seek(at + int64_t(size));
  return WriteAt(data, size, at);
}

size_t OutputFile::ReadAt(void* data, size_t size, int64_t offset) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!fd_.valid()) return 0;
  ssize_t n;
  do n = ::pread(fd_.get(), data, size, off_t(offset));
  while (n < 0 && errno == EINTR);
  return n > 0 ? size_t(n) : 0;
}

void OutputFile::Seek(int64_t position) {
  std::lock_guard<std::mutex> lock(mutex_);
  position_ = position;
}

int64_t OutputFile::position() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return position_;
}

int64_t OutputFile::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return size_;
}

std::string OutputFile::OpenName() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return "/proc/self/fd/" + std::to_string(fd_.get());
}

OutputFile::Extent OutputFile::OnDisk() const {
  std::lock_guard<std::mutex> lock(mutex_);
  Extent extent;
  struct stat st;
  if (::fstat(fd_.get(), &st) != 0) return extent;
  extent.size = st.st_size;
  // Where holes cannot be asked for, the first hole is the end of the file.
  const off_t hole = ::lseek(fd_.get(), 0, SEEK_HOLE);
  extent.holed = hole >= 0 && hole < st.st_size;
  return extent;
}

bool OutputFile::failed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_ != 0;
}

RunError OutputFile::Failure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return CannotWrite(finalPath_, error_ ? error_ : EIO);
}

void OutputFile::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!fd_.valid()) return;
    // Some filesystems (network ones, those that allocate late) report a
    // full disk or a failed write only when the data goes out.
    if (!error_ && ::fsync(fd_.get()) != 0 && errno != EINVAL) error_ = errno;
    if (fd_.Close() != 0 && !error_ && errno != EINTR) error_ = errno;
    if (!error_) return;
  }
  throw Failure();
}

Output::Output(const std::string& path, const std::vector<std::string>& finalPaths, bool overwrite)
    : overwrite_(overwrite) {
  const std::string folder = FolderOf(path);
  dir_ = FileDescriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_.valid()) {
    if (errno == ENOENT) throw RunError(path + ": cannot be written: there is no folder " + folder);
    if (errno == ENOTDIR)
      throw RunError(path + ": cannot be written: " + folder + " is not a folder");
    throw CannotWrite(path, errno);
  }
  const long max = ::fpathconf(dir_.get(), _PC_NAME_MAX);
  if (max > 0) nameMax_ = size_t(max);
  for (const std::string& finalPath : finalPaths) files_.push_back(CheckedEntry(finalPath));
  Lock(path);
  RemoveStaleTemporaries(path);
}

Output::Entry Output::CheckedEntry(const std::string& finalPath) const {
  Entry entry;
  entry.finalPath = finalPath;
  entry.name = FileNameOf(finalPath);
  if (entry.name.empty()) throw RunError(finalPath + ": is a folder");
  if (entry.name.size() > nameMax_)
    throw RunError(finalPath + ": name too long (a file name there holds at most " +
                   std::to_string(nameMax_) + " bytes)");
  struct stat st;
  if (::fstatat(dir_.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) throw CannotWrite(finalPath, errno);
    return entry;
  }
  struct stat named;  // what the name leads to, through a link
  if (::fstatat(dir_.get(), entry.name.c_str(), &named, 0) == 0 && IsRunInput(named))
    throw RunError(finalPath +
                   ": is an input of this run; the tool never writes over what it reads");
  // A link to a folder is taken for the folder: the user named it.
  struct stat target;
  if (S_ISDIR(st.st_mode) ||
      (S_ISLNK(st.st_mode) && ::fstatat(dir_.get(), entry.name.c_str(), &target, 0) == 0 &&
       S_ISDIR(target.st_mode)))
    throw RunError(finalPath + ": is a folder");
  if (!overwrite_) throw RunError(finalPath + ": exists (give -y to replace it)");
  return entry;
}

Output::~Output() {
  for (Entry& entry : files_) {
    entry.file.reset();
    if (!entry.committed && !entry.tempName.empty())
      ::unlinkat(dir_.get(), entry.tempName.c_str(), 0);
  }
  Unlock();
}

void Output::Lock(const std::string& path) {
  lockName_ = "." + StemOf(FileNameOf(path), nameMax_) + kLockTag;
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    FileDescriptor fd(::openat(dir_.get(), lockName_.c_str(),
                               O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    // Another user's lock file may be readable only.  Where there is none,
    // the folder is what refused it.
    if (!fd.valid() && errno == EACCES) {
      fd = FileDescriptor(
          ::openat(dir_.get(), lockName_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      if (!fd.valid() && errno == ENOENT) errno = EACCES;
    }
    if (!fd.valid()) {
      if (errno == ELOOP)
        throw RunError(path + ": cannot be written: a link named " + lockName_ +
                       " is in its folder, in the way of the lock");
      throw CannotWrite(path, errno);
    }
    struct stat held, named;
    if (::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode))
      throw RunError(path + ": cannot be written: " + lockName_ +
                     " in its folder is in the way of the lock");
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) throw RunError(path + ": another autocolor run is writing it");
      // A filesystem without locks: write unlocked, and leave whatever
      // temporaries are there, since a live run may own them.
      return;
    }
    if (::fstatat(dir_.get(), lockName_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(held, named)) {
      lock_ = std::move(fd);
      return;
    }
    // The holder before us removed it meanwhile: lock the new one.
  }
  throw RunError(path + ": cannot be written: its lock keeps changing");
}

void Output::RemoveStaleTemporaries(const std::string& path) const {
  if (!lock_.valid()) return;
  // Temporaries of this run's files, and of any frame of its sequence
  // (a killed run may have written other frames).
  std::set<std::string> stems;
  for (const Entry& entry : files_) stems.insert(StemOf(entry.name, nameMax_));
  const std::optional<SequencePattern> pattern = SequencePattern::Parse(path);
  const std::string folderPart = path.substr(0, path.size() - FileNameOf(path).size());
  auto ours = [&](const std::string& stem) {
    return stems.count(stem) ||
           (pattern && pattern->Match(folderPart + stem) && StemOf(stem, nameMax_) == stem);
  };
  const int listing = ::dup(dir_.get());
  DIR* d = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (!d) {
    if (listing >= 0) ::close(listing);
    return;
  }
  ::rewinddir(d);
  const uid_t self = ::geteuid();
  while (const dirent* e = ::readdir(d)) {
    const std::string stem = TemporaryStem(e->d_name);
    struct stat st;
    if (stem.empty() || !ours(stem) ||
        ::fstatat(dir_.get(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    if (S_ISREG(st.st_mode) && st.st_uid == self) ::unlinkat(dir_.get(), e->d_name, 0);
  }
  ::closedir(d);
}

OutputFile& Output::Open(size_t index) {
  Entry& entry = files_.at(index);
  const std::string stem = StemOf(entry.name, nameMax_);
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    const std::string name = "." + stem + kTempTag + RandomLetters();
    FileDescriptor fd(::openat(dir_.get(), name.c_str(),
                               O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid() && errno == EEXIST) continue;
    if (!fd.valid()) throw CannotWrite(entry.finalPath, errno);
    entry.tempName = name;
    entry.file = std::make_unique<OutputFile>(std::move(fd), entry.finalPath);
    return *entry.file;
  }
  throw RunError(entry.finalPath + ": cannot be written: no free temporary name in its folder");
}

void Output::Commit() {
  for (Entry& entry : files_) {
    if (!entry.file) throw RunError(entry.finalPath + ": was not written");
    entry.file->Close();
  }
  for (Entry& entry : files_) {
    Rename(entry);
    entry.committed = true;
  }
  // The renames themselves reach the disk.
  if (::fsync(dir_.get()) != 0 && errno != EINVAL)
    throw CannotWrite(files_.front().finalPath, errno);
  Unlock();
}

void Output::Unlock() {
  // Removed while still locked; a run that opened it meanwhile finds the
  // name gone once it gets the lock, and starts again (Lock).
  if (lock_.valid()) ::unlinkat(dir_.get(), lockName_.c_str(), 0);
  lock_.Close();
}

void Output::Rename(const Entry& entry) const {
  const char* from = entry.tempName.c_str();
  const char* to = entry.name.c_str();
  const RunError appeared(entry.finalPath +
                          ": appeared while this run was writing it; it was kept (give -y to "
                          "replace it)");
  if (overwrite_) {
    if (::renameat(dir_.get(), from, dir_.get(), to) != 0)
      throw CannotWrite(entry.finalPath, errno);
    return;
  }
  if (::renameat2(dir_.get(), from, dir_.get(), to, RENAME_NOREPLACE) == 0) return;
  if (errno == EEXIST) throw appeared;
  if (errno != EINVAL && errno != ENOSYS) throw CannotWrite(entry.finalPath, errno);
  // A filesystem without the no-replace rename (network ones): a new hard
  // link fails where a file exists.
  if (::linkat(dir_.get(), from, dir_.get(), to, 0) == 0) {
    ::unlinkat(dir_.get(), from, 0);
    return;
  }
  if (errno == EEXIST) throw appeared;
  if (errno != EPERM && errno != EOPNOTSUPP) throw CannotWrite(entry.finalPath, errno);
  // Nor hard links: look, then rename, the best such a filesystem allows.
  struct stat st;
  if (::fstatat(dir_.get(), to, &st, AT_SYMLINK_NOFOLLOW) == 0) throw appeared;
  if (::renameat(dir_.get(), from, dir_.get(), to) != 0) throw CannotWrite(entry.finalPath, errno);
}

}  // namespace autocolor::cli

#include "media/output/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "media/output/run_inputs.h"
#include "media/sequence/sequence_pattern.h"

namespace autocolor::media {
namespace {

// What a temporary's name adds to its stem: "." before, ".ac" and the
// run's random letters after.
constexpr char kTempTag[] = ".ac";
constexpr size_t kTempTagLength = sizeof kTempTag - 1;
constexpr size_t kRandomLetters = 8;
// What a temporary's name takes for the file it replaced, where the two
// names cannot be exchanged.
constexpr char kKeptMark[] = "~";
constexpr size_t kTempExtra = 1 + kTempTagLength + kRandomLetters + sizeof kKeptMark - 1;
constexpr char kLockTag[] = ".aclock";
// A run's own lock: "." and its letters, then this.
constexpr char kRunLockTag[] = ".acrun";
// What a run's own lock holds: while it writes, and from its first rename
// into place on.  Of one length, so that the second takes no more room on
// the disk than the first.
constexpr char kWriting[] = "writing\n";
constexpr char kPlacing[] = "placing\n";
static_assert(sizeof kWriting == sizeof kPlacing);
// "~" and sixteen hex digits of a hash, in the stem of a name too long to
// take whole.
constexpr size_t kHashLength = 17;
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

uint64_t Fnv1a(const std::string& text) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ull;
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
  std::snprintf(hash, sizeof hash, "~%016" PRIx64, Fnv1a(name));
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

// What a temporary's name tells.
struct TemporaryName {
  std::string stem;  // of the file it becomes
  std::string run;   // the letters of the run that wrote it
};

// The parts of `entry` when it is named as a temporary.
std::optional<TemporaryName> ParseTemporary(const std::string& entry) {
  const size_t tail = kTempTagLength + kRandomLetters;
  if (entry.size() <= 1 + tail || entry[0] != '.') return std::nullopt;
  if (entry.compare(entry.size() - tail, kTempTagLength, kTempTag) != 0) return std::nullopt;
  for (size_t i = entry.size() - kRandomLetters; i < entry.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return std::nullopt;
  return TemporaryName{entry.substr(1, entry.size() - 1 - tail),
                       entry.substr(entry.size() - kRandomLetters)};
}

std::string RunLockName(const std::string& run) {
  return "." + run + kRunLockTag;
}

// The run whose lock `entry` is named as.
std::optional<std::string> ParseRunLock(const std::string& entry) {
  const size_t tagLength = sizeof kRunLockTag - 1;
  if (entry.size() != 1 + kRandomLetters + tagLength || entry[0] != '.' ||
      entry.compare(1 + kRandomLetters, tagLength, kRunLockTag) != 0)
    return std::nullopt;
  const std::string run = entry.substr(1, kRandomLetters);
  if (!std::all_of(run.begin(), run.end(), [](unsigned char c) { return std::isalnum(c); }))
    return std::nullopt;
  return run;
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

bool OutputFile::Rewrite(const void* data, size_t size) {
  if (!WriteAt(data, size, 0)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (::ftruncate(fd_.get(), off_t(size)) != 0) {
    error_ = errno;
    return false;
  }
  size_ = position_ = int64_t(size);
  return true;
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
  LockRun(path);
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
    // A file in place stays; so does one that could not be put back, and
    // the file it replaced beside it.
    if (entry.placed) continue;
    for (const std::string* name : {&entry.tempName, &entry.keptName})
      if (!name->empty()) ::unlinkat(dir_.get(), name->c_str(), 0);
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

void Output::LockRun(const std::string& path) {
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    const std::string run = RandomLetters();
    const std::string name = RunLockName(run);
    FileDescriptor fd(::openat(dir_.get(), name.c_str(),
                               O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.valid() && errno == EEXIST) continue;
    if (!fd.valid()) throw CannotWrite(path, errno);
    // Until it is locked, another run's sweep may take it for a dead run's
    // and remove it: then it is left to that run, and another is made.
    const bool locked = ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
    if (!locked && errno == EWOULDBLOCK) continue;
    struct stat held, named;
    if (::fstat(fd.get(), &held) != 0 ||
        ::fstatat(dir_.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameFile(held, named))
      continue;
    // Written now, so that marking the renames later needs no more room.
    if (::pwrite(fd.get(), kWriting, sizeof kWriting - 1, 0) != ssize_t(sizeof kWriting - 1)) {
      const int err = errno;
      ::unlinkat(dir_.get(), name.c_str(), 0);
      throw CannotWrite(path, err ? err : ENOSPC);
    }
    runId_ = run;
    runLockName_ = name;
    runLock_ = std::move(fd);
    runLocked_ = locked;
    return;
  }
  throw RunError(path + ": cannot be written: no free name for its lock in its folder");
}

void Output::RemoveStaleTemporaries(const std::string& path) const {
  // Where nothing locks, no run can be told dead.
  if (!runLocked_) return;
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
  // Every temporary in the folder by the run that wrote it, and whether it
  // is one of this output's; and the runs' locks.  A dead run's lock goes
  // with its last temporary, or alone when it left none.
  std::map<std::string, std::vector<std::pair<std::string, bool>>> byRun;
  while (const dirent* e = ::readdir(d)) {
    const std::string entry = e->d_name;
    if (const std::optional<TemporaryName> temporary = ParseTemporary(entry)) {
      if (temporary->run != runId_)
        byRun[temporary->run].emplace_back(entry, ours(temporary->stem));
    } else if (const std::optional<std::string> run = ParseRunLock(entry); run && *run != runId_) {
      byRun[*run];
    }
  }
  ::closedir(d);
  for (const auto& [run, names] : byRun)
    if (names.empty() ||
        std::any_of(names.begin(), names.end(), [](const auto& n) { return n.second; }))
      SweepRun(path, run, names);
}

void Output::SweepRun(const std::string& path, const std::string& run,
                      const std::vector<std::pair<std::string, bool>>& names) const {
  // Dead when its lock is there and can be taken; a name without a lock is
  // no temporary of a run, or one whose death cannot be told.
  const std::string lockName = RunLockName(run);
  // Opened for writing where it may be: NFS locks only a file open so.
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  FileDescriptor lock(::openat(dir_.get(), lockName.c_str(), O_RDWR | kFlags));
  if (!lock.valid() && errno == EACCES)
    lock = FileDescriptor(::openat(dir_.get(), lockName.c_str(), O_RDONLY | kFlags));
  struct stat held, named;
  if (!lock.valid() || ::fstat(lock.get(), &held) != 0 || !S_ISREG(held.st_mode) ||
      ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0 ||
      ::fstatat(dir_.get(), lockName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      !SameFile(held, named))
    return;
  char state[sizeof kPlacing - 1] = {};
  if (!names.empty() && ::pread(lock.get(), state, sizeof state, 0) == ssize_t(sizeof state) &&
      std::memcmp(state, kPlacing, sizeof state) == 0) {
    const auto isOurs = [](const auto& n) { return n.second; };
    const auto first = std::find_if(names.begin(), names.end(), isOurs);
    const auto more = std::count_if(names.begin(), names.end(), isOurs) - 1;
    Note(path + ": a run killed while it renamed its files into place left " + first->first +
         (more > 0 ? " and " + std::to_string(more) + " more" : "") +
         " in its folder, each a new file or the one it replaced; they are kept");
    return;
  }
  const uid_t self = ::geteuid();
  size_t left = names.size();
  for (const auto& [name, isOurs] : names) {
    struct stat st;
    if (!isOurs) continue;
    if (::fstatat(dir_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) --left;
      continue;
    }
    if (S_ISREG(st.st_mode) && st.st_uid == self && ::unlinkat(dir_.get(), name.c_str(), 0) == 0)
      --left;
  }
  // Removed while locked, as its owner would have.
  if (left == 0) ::unlinkat(dir_.get(), lockName.c_str(), 0);
}

OutputFile& Output::Open(size_t index) {
  Entry& entry = files_.at(index);
  const std::string name = "." + StemOf(entry.name, nameMax_) + kTempTag + runId_;
  FileDescriptor fd(
      ::openat(dir_.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd.valid() && errno == EEXIST)
    throw RunError(entry.finalPath + ": cannot be written: " + name +
                   " in its folder is in the way of its temporary");
  struct stat st;
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) throw CannotWrite(entry.finalPath, errno);
  entry.tempName = name;
  entry.device = st.st_dev;
  entry.inode = st.st_ino;
  entry.file = std::make_unique<OutputFile>(std::move(fd), entry.finalPath);
  return *entry.file;
}

void Output::Commit() {
  for (Entry& entry : files_) {
    if (!entry.file) throw RunError(entry.finalPath + ": was not written");
    entry.file->Close();
  }
  MarkCommitting();
  size_t placed = 0;
  try {
    for (; placed < files_.size(); ++placed) Place(files_[placed]);
    // The renames themselves reach the disk.
    if (::fsync(dir_.get()) != 0 && errno != EINVAL)
      throw CannotWrite(files_.front().finalPath, errno);
  } catch (const RunError& e) {
    const std::string lost = PutBack(placed);
    if (lost.empty()) throw;
    throw RunError(e.what() + lost);
  } catch (...) {
    PutBack(placed);
    throw;
  }
  DropReplaced();
  Unlock();
}

void Output::MarkCommitting() {
  // A run killed from here on leaves files that may be the ones replaced:
  // its lock says so, and reaches the disk before the first rename.
  if (!runLock_.valid()) return;
  if (::pwrite(runLock_.get(), kPlacing, sizeof kPlacing - 1, 0) != ssize_t(sizeof kPlacing - 1) ||
      (::fdatasync(runLock_.get()) != 0 && errno != EINVAL))
    throw CannotWrite(files_.front().finalPath, errno ? errno : ENOSPC);
}

void Output::Place(Entry& entry) const {
  // With -y a file at the name is replaced, one that appears there between
  // the two tries too.
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    if (overwrite_ && Replace(entry)) return;
    if (RenameNew(entry)) {
      entry.placed = true;
      return;
    }
    if (!overwrite_)
      throw RunError(entry.finalPath +
                     ": appeared while this run was writing it; it was kept (give -y to "
                     "replace it)");
  }
  throw RunError(entry.finalPath + ": cannot be written: it keeps changing");
}

bool Output::Replace(Entry& entry) const {
  const char* temp = entry.tempName.c_str();
  const char* name = entry.name.c_str();
  if (::renameat2(dir_.get(), temp, dir_.get(), name, RENAME_EXCHANGE) != 0) {
    if (errno == ENOENT) return false;  // nothing to replace (or no temporary, which Rename says)
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
      throw CannotWrite(entry.finalPath, errno);
    return LinkAndReplace(entry);
  }
  struct stat st;
  if (::fstatat(dir_.get(), temp, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
    // A folder made at the name meanwhile is the user's, not a file to replace.
    if (::renameat2(dir_.get(), temp, dir_.get(), name, RENAME_EXCHANGE) != 0) {
      entry.placed = true;
      entry.keptName = entry.tempName;
    }
    throw RunError(entry.finalPath + ": is a folder");
  }
  entry.placed = true;
  entry.keptName = entry.tempName;
  return true;
}

bool Output::LinkAndReplace(Entry& entry) const {
  // A filesystem that cannot exchange two names (network ones): the file
  // replaced is kept under a second name, made as a link to it.
  const std::string kept = entry.tempName + kKeptMark;
  if (::linkat(dir_.get(), entry.name.c_str(), dir_.get(), kept.c_str(), 0) != 0) {
    if (errno == ENOENT) return false;
    struct stat st;
    if (::fstatat(dir_.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode))
      throw RunError(entry.finalPath + ": is a folder");
    if (errno != EPERM && errno != EOPNOTSUPP) throw CannotWrite(entry.finalPath, errno);
    // Nor hard links: replaced for good, the best such a filesystem allows.
    if (::renameat(dir_.get(), entry.tempName.c_str(), dir_.get(), entry.name.c_str()) != 0)
      throw CannotWrite(entry.finalPath, errno);
    entry.placed = true;
    entry.replacedForGood = true;
    return true;
  }
  entry.keptName = kept;
  if (::renameat(dir_.get(), entry.tempName.c_str(), dir_.get(), entry.name.c_str()) != 0) {
    const int err = errno;
    ::unlinkat(dir_.get(), kept.c_str(), 0);
    entry.keptName.clear();
    throw CannotWrite(entry.finalPath, err);
  }
  entry.placed = true;
  return true;
}

std::string Output::PutBack(size_t placed) {
  std::vector<std::string> stuck;
  for (size_t i = placed + 1; i-- > 0;)
    if (i < files_.size() && files_[i].placed && !TakeBack(files_[i]))
      stuck.push_back(files_[i].finalPath);
  if (stuck.empty()) return "";
  // Its lock stays, marked, so that no later run removes what is kept.
  keepRunLock_ = true;
  return "; " + std::to_string(stuck.size()) + " of the files renamed could not be taken back (" +
         stuck.front() + "), and the files they replaced are kept beside them";
}

bool Output::TakeBack(Entry& entry) const {
  if (entry.replacedForGood) return false;
  const char* name = entry.name.c_str();
  struct stat st;
  bool back = true;
  if (::fstatat(dir_.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_dev != entry.device ||
      st.st_ino != entry.inode) {
    // Replaced by someone else since: theirs stays, and what ours replaced goes.
  } else if (entry.keptName.empty()) {
    back = ::unlinkat(dir_.get(), name, 0) == 0;
    if (back) entry.tempName.clear();
  } else if (entry.keptName == entry.tempName) {
    back = ::renameat2(dir_.get(), entry.tempName.c_str(), dir_.get(), name, RENAME_EXCHANGE) == 0;
    if (back) entry.keptName.clear();
  } else {
    back = ::renameat(dir_.get(), entry.keptName.c_str(), dir_.get(), name) == 0;
    if (back) entry.keptName.clear(), entry.tempName.clear();
  }
  if (back) entry.placed = false;
  return back;
}

void Output::DropReplaced() {
  for (Entry& entry : files_)
    if (!entry.keptName.empty()) {
      ::unlinkat(dir_.get(), entry.keptName.c_str(), 0);
      entry.keptName.clear();
    }
}

void Output::Unlock() {
  // Removed while still locked; a run that opened it meanwhile finds the
  // name gone once it gets the lock, and starts again (Lock).
  if (lock_.valid()) ::unlinkat(dir_.get(), lockName_.c_str(), 0);
  lock_.Close();
  if (runLock_.valid() && !keepRunLock_) ::unlinkat(dir_.get(), runLockName_.c_str(), 0);
  runLock_.Close();
}

bool Output::RenameNew(const Entry& entry) const {
  const char* from = entry.tempName.c_str();
  const char* to = entry.name.c_str();
  if (::renameat2(dir_.get(), from, dir_.get(), to, RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) throw CannotWrite(entry.finalPath, errno);
  // A filesystem without the no-replace rename (network ones): a new hard
  // link fails where a file exists.
  if (::linkat(dir_.get(), from, dir_.get(), to, 0) == 0) {
    ::unlinkat(dir_.get(), from, 0);
    return true;
  }
  if (errno == EEXIST) return false;
  if (errno != EPERM && errno != EOPNOTSUPP) throw CannotWrite(entry.finalPath, errno);
  // Nor hard links: look, then rename, the best such a filesystem allows.
  struct stat st;
  if (::fstatat(dir_.get(), to, &st, AT_SYMLINK_NOFOLLOW) == 0) return false;
  if (::renameat(dir_.get(), from, dir_.get(), to) != 0) throw CannotWrite(entry.finalPath, errno);
  return true;
}

void WriteTextFile(const std::string& path, const std::string& text, bool overwrite) {
  Output output(path, overwrite);
  OutputFile& file = output.Open(0);
  file.Write(text.data(), text.size());
  file.Close();
  output.Commit();
}

}  // namespace autocolor::media

#include "media/sequence/sequence_pattern.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace autocolor::media {
namespace {

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The largest frame number a sequence may use.
constexpr int64_t kMaxNumber = 999999999999;

// Whether the '%' at `path[at]` starts a frame number (%d, %0Nd); if so
// sets its width (0 for %d) and where it ends.  Throws UsageError for a
// number the tool does not write (%5d, more than 12 digits).
bool ReadNumber(const std::string& path, size_t at, int* width, size_t* end) {
  size_t j = at + 1;
  while (j < path.size() && path[j] >= '0' && path[j] <= '9') ++j;
  if (j >= path.size() || path[j] != 'd') return false;
  const std::string digits = path.substr(at + 1, j - at - 1);
  if ((!digits.empty() && digits[0] != '0') || digits.size() > 3 ||
      (!digits.empty() && std::stoi(digits) > 12))
    throw UsageError(path + ": a sequence pattern takes %d or %0Nd (N up to 12)");
  *width = digits.empty() ? 0 : std::stoi(digits);
  *end = j + 1;
  return true;
}

// Whether `c` parts a run of '#' and '@' from the rest of a file name, as
// in shot.####.exr or shot_@@@@.png: a run beside a letter or a digit is
// part of a word ("take#1.png", "me@home.jpg"), never a frame number.
bool Separates(const std::string& path, size_t at) {
  if (at >= path.size()) return true;
  const unsigned char c = static_cast<unsigned char>(path[at]);
  return !std::isalnum(c) && c != '#' && c != '@' && c != '%';
}

// Whether oiiotool's frame number starts at `path[at]`: a run of '#' (four
// digits each) and '@' (one digit each) between separators.  If so sets its
// width and where it ends.  Throws UsageError for more than 12 digits.
bool ReadHashes(const std::string& path, size_t at, size_t nameStart, int* width, size_t* end) {
  if (path[at] != '#' && path[at] != '@') return false;
  if (at > nameStart && !Separates(path, at - 1)) return false;
  size_t j = at;
  int digits = 0;
  for (; j < path.size() && (path[j] == '#' || path[j] == '@'); ++j)
    digits += path[j] == '#' ? 4 : 1;
  if (!Separates(path, j)) return false;
  if (digits > 12)
    throw UsageError(path + ": " + path.substr(at, j - at) + " stands for " +
                     std::to_string(digits) +
                     " digits (as in oiiotool, # is four digits and @ one: shot.#.exr and "
                     "shot.@@@@.exr are shot.0001.exr); a frame number has up to 12");
  *width = digits;
  *end = j;
  return true;
}

}  // namespace

std::optional<SequencePattern> SequencePattern::Parse(const std::string& path) {
  SequencePattern p;
  p.pattern_ = path;
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  bool found = false;
  std::string* side = &p.prefix_;
  for (size_t i = 0; i < path.size(); ++i) {
    int width = 0;
    size_t end = 0;
    const bool printf =
        path[i] == '%' && path.compare(i, 2, "%%") != 0 && ReadNumber(path, i, &width, &end);
    const bool hashes = !printf && i >= nameStart && ReadHashes(path, i, nameStart, &width, &end);
    if (path.compare(i, 2, "%%") == 0) {
      *side += '%';
      ++i;
    } else if (printf || hashes) {
      if (found) throw UsageError(path + ": a sequence pattern holds one frame number");
      if (i < nameStart) throw UsageError(path + ": the frame number must be in the file name");
      found = true;
      p.width_ = width;
      side = &p.suffix_;
      i = end - 1;
    } else {
      *side += path[i];  // a '%' that starts no number is one too
    }
  }
  if (!found) return std::nullopt;
  return p;
}

std::string SequencePattern::PlainName(const std::string& path) {
  std::string name;
  for (size_t i = 0; i < path.size(); ++i) {
    name += path[i];
    if (path.compare(i, 2, "%%") == 0) ++i;
  }
  return name;
}

std::string SequencePattern::Format(int64_t n) const {
  std::string digits = std::to_string(n);
  if (int(digits.size()) < width_) digits.insert(0, size_t(width_) - digits.size(), '0');
  return prefix_ + digits + suffix_;
}

std::optional<int64_t> SequencePattern::Match(const std::string& path) const {
  if (path.size() <= prefix_.size() + suffix_.size() || path.compare(0, prefix_.size(), prefix_) ||
      path.compare(path.size() - suffix_.size(), suffix_.size(), suffix_))
    return std::nullopt;
  const std::string digits =
      path.substr(prefix_.size(), path.size() - prefix_.size() - suffix_.size());
  if (digits.size() > 12 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const int64_t n = std::stoll(digits);
  if (Format(n) != path) return std::nullopt;  // "01" is not frame 1 of %d
  return n;
}

std::vector<int64_t> SequencePattern::NumbersOnDisk() const {
  const size_t slash = prefix_.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : prefix_.substr(0, slash + 1);
  const std::string dirPrefix = slash == std::string::npos ? "" : dir;
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
  if (!d) throw RunError(pattern_ + ": the folder " + dir + " cannot be read");
  std::vector<int64_t> numbers;
  while (const dirent* e = readdir(d.get())) {
    const std::optional<int64_t> n = Match(dirPrefix + e->d_name);
    if (n && IsFile(dirPrefix + e->d_name)) numbers.push_back(*n);
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

SequenceFiles SequencePattern::FindFrames(std::optional<int64_t> first) const {
  const std::vector<int64_t> onDisk = NumbersOnDisk();
  if (!first) {
    if (onDisk.empty()) throw RunError(pattern_ + ": no frame of the sequence exists");
    first = onDisk.front();
  }
  SequenceFiles found;
  found.firstNumber = *first;
  int64_t n = *first;
  for (; n <= kMaxNumber && IsFile(Format(n)); ++n) found.paths.push_back(Format(n));
  if (found.paths.empty())
    throw RunError(pattern_ + ": frame " + std::to_string(*first) + " (" + Format(*first) +
                   ") does not exist");
  // A gap ends the sequence; the frames after it are named, so that none is
  // left out without a word.
  const auto later = std::upper_bound(onDisk.begin(), onDisk.end(), n);
  if (later != onDisk.end()) {
    const auto after = onDisk.end() - later;
    found.gapNote = pattern_ + ": frame " + std::to_string(n) + " (" + Format(n) +
                    ") is missing, so the sequence ends at frame " + std::to_string(n - 1) +
                    "; the " + std::to_string(after) + " frame" + (after > 1 ? "s" : "") +
                    " from " + std::to_string(*later) + " on " + (after > 1 ? "are" : "is") +
                    " not read (--start " + std::to_string(*later) + " reads from there)";
  }
  return found;
}

}  // namespace autocolor::media

// Numbered image sequences named printf-style: "shot_%04d.png" stands for
// shot_0001.png, shot_0002.png, ... and "f%d.tif" for f1.tif, f2.tif, ...
//
// A pattern holds exactly one frame number in its file name: %d or %0Nd, or
// as oiiotool writes them a run of '#' (four digits each) and '@' (one
// digit each) between separators, so that shot.#.exr, shot.@@@@.exr and
// shot.%04d.exr name the same files; a '#' or '@' beside a letter or digit
// is part of the name ("take#1.png").  "%%" is a literal percent sign, and so is a '%' that starts
// no frame number, so that "100% crop.jpg" names one file.  Any name without a frame number is one
// file, its "%%" read as "%" (once: "a%%%%.png" is a%%.png, and the name
// that results is never read as a pattern again).
//
// The first frame of an input sequence is the smallest number whose file
// exists in the folder, unless the user forces one; the sequence then runs
// up to the first missing number.  Frames after a gap are left out with a
// note naming the missing frame, never without a word.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "media/layer.h"

namespace autocolor::media {

// The files of an input sequence, as found on disk.
struct SequenceFiles {
  std::vector<std::string> paths;  // frame files in order
  int64_t firstNumber = 0;         // the number of the first
  std::string gapNote;             // the missing frame that ends it before later ones, or empty
};

class SequencePattern {
 public:
  // The pattern in `path`, or nullopt when `path` holds no frame number.
  // Throws UsageError for a malformed one (two numbers, %5d, a number in
  // the folder).
  static std::optional<SequencePattern> Parse(const std::string& path);
  // The file a name without a frame number stands for: `path` with each
  // "%%" read as "%".
  static std::string PlainName(const std::string& path);

  // The file name of frame number `n`.
  std::string Format(int64_t n) const;
  // The number of `path` when it is a frame of this sequence.
  std::optional<int64_t> Match(const std::string& path) const;
  // The frames on disk from `first` (or the smallest number found) up to the
  // first missing number, and a note when frames follow that gap.  Throws
  // RunError when there is none.
  SequenceFiles FindFrames(std::optional<int64_t> first) const;

  const std::string& pattern() const { return pattern_; }

 private:
  // The frame numbers whose files exist, ascending.
  std::vector<int64_t> NumbersOnDisk() const;

  std::string pattern_;  // as given
  std::string prefix_;   // text before the number, folder included
  std::string suffix_;   // text after the number
  int width_ = 0;        // least digits (zero-padded), 0 for %d
};

}  // namespace autocolor::media

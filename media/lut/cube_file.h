// A frame's correction as a .cube file, the lookup-table format colour
// tools read (grading applications, OpenColorIO, ffmpeg's lut1d and lut3d
// filters).
//
// The domain is the file's samples at the processing depth, 0 to 1 for 0 to
// the largest sample: 8-bit samples at 8 bits, 16-bit samples (0..65535) at
// 16 bits.  A 1D LUT holds one entry per sample, 256 or 65536, each the
// sample the tool writes for that input: at 8 bits the module's own curve;
// at 16 bits the file sample's way through the host's range (hostkit's
// FileToHost16), the module's curve, looked up by sample >> 3, with the
// blend mixing in the sample's own low bits, and back (HostToFile16).  So
// the 1D LUT is exact at every sample of its depth: an evaluator that
// reads entry i for sample i gives the tool's sample.  Each entry is raised
// by a hundredth of a sample, so that an evaluator that truncates when it
// converts back to integers (ffmpeg's filters do) lands on the same sample
// as one that rounds; in floating point that hundredth is all that differs.
// Samples of other depths (10- or 12-bit, floating point) fall between
// entries and are interpolated.
//
// A 3D LUT of N points a side holds, at lattice point (r, g, b), the 1D
// correction of each coordinate (interpolated between the 1D entries where
// a point falls between samples): the correction is per channel, so the
// lattice only adds the error of interpolating the curve linearly between
// its N points, which trilinear and tetrahedral interpolation then both
// give.  WriteCube reports that error, the largest over every sample.
#pragma once

#include <cstdint>
#include <string>

#include "engine/levels/correction_table.h"
#include "media/layer.h"

namespace autocolor::media {

struct CubeOptions {
  int32_t lattice = 0;  // points a side of a 3D LUT; 0 for a 1D LUT
  std::string title;    // its TITLE line
};

// How closely a cube follows the correction.
struct CubeFit {
  int32_t maxSample = 255;  // the largest file sample: 255 or 65535
  double departure = 0;     // the largest departure of the LUT from the correction,
                            // in file samples, over every sample (0 for a 1D LUT)
};

// Writes `table` to `path` as a .cube file (an exclusive temporary renamed
// into place; an existing file replaced only with `overwrite`).  Throws
// RunError.
CubeFit WriteCube(const std::string& path, const engine::CorrectionTable& table,
                  const CubeOptions& options, bool overwrite);

}  // namespace autocolor::media

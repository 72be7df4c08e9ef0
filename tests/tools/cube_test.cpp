// analyze --cube: a frame's correction as a .cube file, applied by ffmpeg's
// lut1d and lut3d filters and read back here, against the frame apply
// writes: the 1D table exactly at 8 and 16 bits (every 16-bit sample), with
// a blend and with smoothing; the 3D lattice within the departure its note
// states, exactly at its points.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>

#include "tool_runner.h"

namespace autocolor::cli {
namespace {

using testing::Args;
using testing::RunResult;
using testing::RunTool;
using testing::Shell;
using testing::TempDir;

// Strong clips: the correction comes from the picture, not from the ramp
// of every sample beside it.
const std::vector<std::string> kClips = {"--black-clip", "5", "--white-clip", "5"};

// The RGB samples of an image file as ffmpeg decodes them, at 8 or 16 bits.
std::vector<uint16_t> Samples(const std::string& path, int bits) {
  const std::string raw = Shell("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt " +
                                (bits == 16 ? "rgb48le" : "rgb24") + " -");
  std::vector<uint16_t> samples;
  for (size_t i = 0; bits == 16 && i + 1 < raw.size(); i += 2)
    samples.push_back(uint16_t(uint8_t(raw[i]) | uint8_t(raw[i + 1]) << 8));
  for (size_t i = 0; bits == 8 && i < raw.size(); ++i) samples.push_back(uint8_t(raw[i]));
  return samples;
}

// Writes RGB file samples (width * height * 3) as a PNG of their depth.
void WritePng(const TempDir& dir, const std::string& name, int32_t width, int32_t height, int bits,
              const std::vector<uint16_t>& samples) {
  std::string raw;
  for (uint16_t s : samples) {
    raw += char(s & 0xff);
    if (bits == 16) raw += char(s >> 8);
  }
  testing::WriteFile(dir / "raw", raw);
  Shell("ffmpeg -v error -f rawvideo -pix_fmt " + std::string(bits == 16 ? "rgb48le" : "rgb24") +
        " -s " + std::to_string(width) + "x" + std::to_string(height) + " -i '" + dir / "raw" +
        "' -y '" + dir / name + "'");
}

// A picture with a cast, and beside it every sample of its depth in every
// channel (three orders, so that the channels differ): 256 x 64 at 8 bits,
// 256 x 320 at 16.
void WriteEverySample(const TempDir& dir, const std::string& name, int bits) {
  const int32_t width = 256, ramp = bits == 16 ? 256 : 1, height = ramp + 64;
  const hostkit::RgbaImage picture = testing::TestImage(width, 64, 8, false, 3);
  std::vector<uint16_t> s;
  const uint32_t max = bits == 16 ? 65535 : 255;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t v = uint32_t(y * width + x);
      for (int c = 0; c < 3; ++c)
        s.push_back(uint16_t(y < ramp ? (c == 0   ? v
                                         : c == 1 ? (v * 7919u) & max
                                                  : max - v)
                                      : picture.Get(x, y - ramp, c) * max / 255));
    }
  WritePng(dir, name, width, height, bits, s);
}

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The note's departure of a lattice, in levels.
double StatedDeparture(const std::string& err) {
  std::smatch m;
  if (!std::regex_search(err, m, std::regex("departs from the correction by up to ([0-9.]+) of")))
    ADD_FAILURE() << err;
  return m.empty() ? 0 : std::stod(m[1]);
}

struct CubeCase {
  const char* name;
  int bits;
  std::vector<std::string> options;  // beside kClips
  bool sequence;                     // a clip of six frames, frame 3's correction
};

void PrintTo(const CubeCase& c, std::ostream* os) {
  *os << c.name;
}

class CubeTest : public ::testing::TestWithParam<CubeCase> {};

// The 1D table, through ffmpeg's lut1d (which truncates where it converts
// back) and through a reading that rounds, gives the frame apply writes.
TEST_P(CubeTest, TheTableIsTheToolsCorrectionExactly) {
  const CubeCase& c = GetParam();
  TempDir dir;
  std::string input = dir / "in.png", frame = input, output = dir / "out.png";
  if (c.sequence) {
    for (int i = 0; i < 6; ++i)
      testing::WriteImageFile(dir / ("in_" + std::to_string(i) + ".png"),
                              testing::TestImage(64, 40, 8, false, i), false);
    input = dir / "in_%d.png";
    frame = dir / "in_3.png";
    output = dir / "out_%d.png";
  } else {
    WriteEverySample(dir, "in.png", c.bits);
  }
  std::vector<std::string> args = {"apply"};
  args.insert(args.end(), kClips.begin(), kClips.end());
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.insert(args.end(), {input, output});
  const RunResult applied = RunTool(Args(args));
  ASSERT_EQ(applied.exitCode, 0) << applied.err;
  args[0] = "analyze";
  args.pop_back();
  args.insert(args.end() - 1, {"--cube", dir / "c.cube"});
  if (c.sequence) args.insert(args.end() - 1, {"--frames", "3"});
  const RunResult analyzed = RunTool(Args(args));
  ASSERT_EQ(analyzed.exitCode, 0) << analyzed.err;

  const std::string format = c.bits == 16 ? "rgb48le" : "rgb24";
  Shell("ffmpeg -v error -i '" + frame + "' -vf format=" + format + ",lut1d=file='" +
        dir / "c.cube" + "' -pix_fmt " + format + " -y '" + dir / "lut.png" + "'");
  const std::vector<uint16_t> in = Samples(frame, c.bits);
  const std::vector<uint16_t> expected = Samples(c.sequence ? dir / "out_3.png" : output, c.bits);
  EXPECT_TRUE(Samples(dir / "lut.png", c.bits) == expected) << "ffmpeg's lut1d";

  // Entry i, rounded, for sample i.
  std::ifstream cube(dir / "c.cube");
  std::vector<std::array<double, 3>> entries;
  for (std::string line; std::getline(cube, line);) {
    std::array<double, 3> e;
    if (std::sscanf(line.c_str(), "%lf %lf %lf", &e[0], &e[1], &e[2]) == 3) entries.push_back(e);
  }
  const double max = c.bits == 16 ? 65535 : 255;
  ASSERT_EQ(entries.size(), size_t(max) + 1);
  size_t wrong = 0;
  for (size_t i = 0; i < in.size(); ++i)
    wrong += std::lround(entries[in[i]][i % 3] * max) != expected[i];
  EXPECT_EQ(wrong, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Depths, CubeTest,
    ::testing::Values(CubeCase{"EverySample8", 8, {"--blend", "35"}, false},
                      CubeCase{"EverySample16", 16, {}, false},
                      CubeCase{"EverySample16Blended", 16, {"--blend", "35"}, false},
                      CubeCase{"SmoothedFrame", 8, {"--smoothing", "0.2"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A lattice departs from the correction between its points by no more
// than its note says (a whole level more once rounded), and at its points
// not at all: 18 points at 8 bits fall on every 15th level.
TEST(CubeLatticeTest, DepartsByWhatItsNoteSays) {
  TempDir dir;
  const struct {
    int bits;
    int points;
  } lattices[] = {{8, 18}, {8, 33}, {16, 33}};
  for (const auto& l : lattices) {
    const std::string name = "in" + std::to_string(l.bits) + ".png";
    WriteEverySample(dir, name, l.bits);
    std::vector<std::string> args = {"apply", "-y"};
    args.insert(args.end(), kClips.begin(), kClips.end());
    const RunResult applied = RunTool(Args(With(args, {dir / name, dir / "out.png"})));
    ASSERT_EQ(applied.exitCode, 0) << applied.err;
    args[0] = "analyze";
    args.insert(args.end(), {"--cube", dir / "c.cube", "--cube-3d", std::to_string(l.points)});
    // The note is a note: -q leaves it out.
    const RunResult analyzed =
        RunTool(With(args, {"--no-progress", "--plugin", AUTOCOLOR_MODULE_PATH, dir / name}));
    ASSERT_EQ(analyzed.exitCode, 0) << analyzed.err;
    const double departure = StatedDeparture(analyzed.err);
    const std::string format = l.bits == 16 ? "rgb48le" : "rgb24";
    Shell("ffmpeg -v error -i '" + dir / name + "' -vf format=" + format + ",lut3d=file='" +
          dir / "c.cube" + "' -pix_fmt " + format + " -y '" + dir / "lut.png" + "'");
    const std::vector<uint16_t> in = Samples(dir / name, l.bits);
    const std::vector<uint16_t> expected = Samples(dir / "out.png", l.bits);
    const std::vector<uint16_t> got = Samples(dir / "lut.png", l.bits);
    ASSERT_EQ(got.size(), expected.size());
    const double step = (l.bits == 16 ? 65535.0 : 255.0) / (l.points - 1);
    double most = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      const double d = std::abs(double(got[i]) - expected[i]);
      most = std::max(most, d);
      const double at = in[i] / step;
      if (l.bits == 8 && std::abs(at - std::round(at)) < 1e-9) {
        EXPECT_EQ(got[i], expected[i]) << "lattice sample " << in[i];
      }
    }
    EXPECT_LE(most, std::ceil(departure)) << l.bits << " bits, " << l.points << " points";
    EXPECT_GT(departure, 0.0);
  }
}

TEST(CubeLatticeTest, RefusalsSayWhy) {
  TempDir dir;
  testing::WriteImageFile(dir / "a.png", testing::TestImage(16, 8, 8, false), false);
  for (int i = 0; i < 3; ++i)
    testing::WriteImageFile(dir / ("s_" + std::to_string(i) + ".png"),
                            testing::TestImage(16, 8, 8, false, i), false);
  testing::WriteFile(dir / "kept.cube", "mine");
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  } cases[] = {
      {{"analyze", "--cube", dir / "c.cube", dir / "s_%d.png"}, 2, "name one with --frames N"},
      {{"analyze", "--cube-3d", "17", dir / "a.png"}, 2, "--cube-3d needs --cube PATH"},
      {{"analyze", "--cube", dir / "kept.cube", dir / "a.png"}, 1, "kept.cube"},
  };
  for (const auto& c : cases) {
    const RunResult r = RunTool(Args(c.args));
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(testing::ReadFile(dir / "kept.cube"), "mine");
}

}  // namespace
}  // namespace autocolor::cli

#include "media/lut/cube_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "media/output/output_file.h"

namespace autocolor::media {
namespace {

// An entry above its sample by this much: truncation and rounding agree.
constexpr double kRaise = 0.01;

// The file samples the tool writes for every file sample, per channel.
struct FileCurves {
  int32_t maxSample = 255;
  std::vector<uint16_t> channel[3];

  // Channel c at the real position x (0..maxSample), linear between samples.
  double At(int c, double x) const {
    const double clamped = std::clamp(x, 0.0, double(maxSample));
    const int32_t i = std::min(int32_t(clamped), maxSample - 1);
    const double t = clamped - i;
    const std::vector<uint16_t>& v = channel[c];
    return v[size_t(i)] + (double(v[size_t(i) + 1]) - v[size_t(i)]) * t;
  }
};

FileCurves FileCurvesOf(const engine::CorrectionTable& table) {
  FileCurves curves;
  curves.maxSample = table.bits == 16 ? 65535 : 255;
  for (int c = 0; c < 3; ++c) {
    const std::vector<uint16_t>& host = table.channel[size_t(c)];
    std::vector<uint16_t>& file = curves.channel[c];
    file.resize(size_t(curves.maxSample) + 1);
    for (int32_t s = 0; s <= curves.maxSample; ++s)
      file[size_t(s)] = table.bits == 16
                            ? hostkit::HostToFile16(host[hostkit::FileToHost16(uint16_t(s))])
                            : host[size_t(s)];
  }
  return curves;
}

// The lattice coordinate of point i of n as a file sample.
double LatticeSample(int32_t i, int32_t n, int32_t maxSample) {
  return double(i) * maxSample / (n - 1);
}

// The largest departure of the lattice's linear interpolation from the
// curves, over every sample.
double LatticeDeparture(const FileCurves& curves, int32_t n) {
  double most = 0;
  for (int c = 0; c < 3; ++c)
    for (int32_t s = 0; s <= curves.maxSample; ++s) {
      const double at = double(s) * (n - 1) / curves.maxSample;
      const int32_t i = std::min(int32_t(at), n - 2);
      const double a = curves.At(c, LatticeSample(i, n, curves.maxSample));
      const double b = curves.At(c, LatticeSample(i + 1, n, curves.maxSample));
      const double lerp = a + (b - a) * (at - i);
      most = std::max(most, std::abs(lerp - curves.channel[c][size_t(s)]));
    }
  return most;
}

// Lines written in chunks: the file takes each write straight to the disk.
class CubeText {
 public:
  CubeText(OutputFile& file, int32_t maxSample) : file_(file), maxSample_(maxSample) {}
  void Line(const std::string& text) {
    text_ += text;
    text_ += '\n';
    if (text_.size() > (1u << 16)) Flush();
  }
  void Entry(double r, double g, double b) {
    char line[96];
    std::snprintf(line, sizeof line, "%.8f %.8f %.8f", Value(r), Value(g), Value(b));
    Line(line);
  }
  void Flush() {
    file_.Write(text_.data(), text_.size());
    text_.clear();
  }

 private:
  double Value(double sample) const { return (sample + kRaise) / maxSample_; }

  OutputFile& file_;
  int32_t maxSample_;
  std::string text_;
};

// TITLE takes a quoted string: its own quotes and line breaks would end it.
std::string Quoted(const std::string& title) {
  std::string q = "\"";
  for (char ch : title) q += ch == '"' || ch == '\n' || ch == '\r' ? '\'' : ch;
  return q + "\"";
}

}  // namespace

CubeFit WriteCube(const std::string& path, const engine::CorrectionTable& table,
                  const CubeOptions& options, bool overwrite) {
  const FileCurves curves = FileCurvesOf(table);
  CubeFit fit;
  fit.maxSample = curves.maxSample;
  const int32_t n = options.lattice;
  if (n > 0) fit.departure = LatticeDeparture(curves, n);

  Output output(path, overwrite);
  OutputFile& file = output.Open(0);
  CubeText text(file, curves.maxSample);
  text.Line("TITLE " + Quoted(options.title));
  text.Line("# Input and output: file samples at " + std::to_string(table.bits) + " bits, 0 to " +
            std::to_string(curves.maxSample) + " as 0 to 1.");
  if (n == 0) {
    text.Line("LUT_1D_SIZE " + std::to_string(curves.maxSample + 1));
    for (int32_t s = 0; s <= curves.maxSample; ++s)
      text.Entry(curves.channel[0][size_t(s)], curves.channel[1][size_t(s)],
                 curves.channel[2][size_t(s)]);
  } else {
    text.Line("LUT_3D_SIZE " + std::to_string(n));
    // Red changes fastest, blue slowest.
    std::vector<double> lattice[3];
    for (int c = 0; c < 3; ++c)
      for (int32_t i = 0; i < n; ++i)
        lattice[c].push_back(curves.At(c, LatticeSample(i, n, curves.maxSample)));
    for (int32_t b = 0; b < n; ++b)
      for (int32_t g = 0; g < n; ++g)
        for (int32_t r = 0; r < n; ++r)
          text.Entry(lattice[0][size_t(r)], lattice[1][size_t(g)], lattice[2][size_t(b)]);
  }
  text.Flush();
  file.Close();
  output.Commit();
  return fit;
}

}  // namespace autocolor::media

// autocolor demo [DIR]: the main job on a clip the demo draws itself.
//
// 1. Draws the demo clip (demo_clip.h) and writes it losslessly to
//    DIR/original.mkv.
// 2. Runs `apply --smoothing 1 --scene-detect` on it into DIR/corrected.mp4,
//    watching every frame go through: its own analysis (what a correction
//    without smoothing would do) and the correction actually applied, read
//    back from the corrected frame (demo_report.h).
// 3. Writes DIR/before-after.png, a few frames before and after side by
//    side, and DIR/report.html with that picture, the chart of black and
//    white points over time and links to both clips.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>

#include "cli_errors.h"
#include "commands.h"
#include "demo_clip.h"
#include "demo_report.h"
#include "output_file.h"

namespace autocolor::cli {
namespace {

constexpr const char* kOriginal = "original.mkv";
constexpr const char* kCorrected = "corrected.mp4";
constexpr const char* kStills = "before-after.png";
constexpr const char* kReport = "report.html";
const std::vector<int32_t> kStillFrames = {15, 50, 85};

void MakeFolder(const std::string& dir) {
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
    throw RunError(dir + ": cannot be created: " + std::strerror(errno));
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw RunError(dir + ": not a folder");
}

void WriteDemoClip(const std::string& path, const DemoClipShape& shape, bool overwrite) {
  std::unique_ptr<FrameReader> clip = OpenDemoClip(shape);
  std::unique_ptr<FrameWriter> writer =
      CreateWriter(path, *clip, WriteOptions{overwrite, {0, shape.frameCount - 1}});
  SourceFrame frame;
  while (clip->Next(&frame)) writer->Write(frame.image, {});
  writer->Finish({});
}

void WriteText(const std::string& path, const std::string& text, bool overwrite) {
  Output output(path, overwrite);
  OutputFile& file = output.Open(0);
  file.Write(text.data(), text.size());
  file.Close();
  output.Commit();
}

}  // namespace

void RunDemo(const Options& options, std::ostream& out) {
  const std::string dir = options.demoDir;
  MakeFolder(dir);
  const std::string at = dir + "/";
  // Refuse up front rather than after the work: every output is checked.
  for (const char* name : {kOriginal, kCorrected, kStills, kReport})
    Output(at + name, options.overwrite);

  const DemoClipShape shape;
  WriteDemoClip(at + kOriginal, shape, options.overwrite);

  Options apply = options;
  apply.command = Command::kApply;
  apply.input = at + kOriginal;
  apply.output = at + kCorrected;
  apply.params[0] = ParseParamTimeline(ParamOptionAt(1), "1");
  apply.params[1] = ParseParamTimeline(ParamOptionAt(2), "1");

  std::vector<FramePoints> before(size_t(shape.frameCount)), after(size_t(shape.frameCount));
  std::map<int32_t, std::pair<hostkit::RgbaImage, hostkit::RgbaImage>> stills;
  AnalysisParams params;  // the defaults: apply leaves the clip values as they are
  RunApply(apply, [&](int32_t f, const hostkit::RgbaImage& in, const hostkit::RgbaImage& res) {
    const FrameLevels levels = AnalyzeImage(in, params);
    for (int c = 0; c < 3; ++c) {
      before[size_t(f)][size_t(c)] = PointsOfLevels(levels[size_t(c)]);
      after[size_t(f)][size_t(c)] = ReadBackPoints(in, res, c);
    }
    if (std::find(kStillFrames.begin(), kStillFrames.end(), f) != kStillFrames.end())
      stills[f] = {in, res};
  });

  std::vector<hostkit::RgbaImage> beforeStills, afterStills;
  for (auto& [frame, pair] : stills) {
    beforeStills.push_back(std::move(pair.first));
    afterStills.push_back(std::move(pair.second));
  }
  WriteStill(at + kStills, SideBySide(beforeStills, afterStills), options.overwrite);

  ReportContent report;
  report.command =
      std::string("autocolor apply --smoothing 1 --scene-detect ") + kOriginal + " " + kCorrected;
  report.stillFrames = kStillFrames;
  report.stillsFile = kStills;
  report.originalClip = kOriginal;
  report.correctedClip = kCorrected;
  report.chartSvg = PointsChartSvg(before, after, shape.cutFrame);
  report.frameCount = shape.frameCount;
  report.seconds = double(shape.frameCount) * shape.rate.den / shape.rate.num;
  WriteText(at + kReport, ReportHtml(report), options.overwrite);

  out << "Demo written to " << dir << "/:\n";
  const std::pair<const char*, const char*> files[] = {
      {kOriginal, "the drawn clip"},
      {kCorrected, "corrected with smoothing and scene detection"},
      {kStills, "frames before and after, side by side"},
      {kReport, "the report: stills and black/white points over time"}};
  for (const auto& [name, what] : files) {
    const std::string path = at + name;
    out << "  " << path << std::string(path.size() < 40 ? 40 - path.size() : 1, ' ') << what
        << "\n";
  }
}

}  // namespace autocolor::cli

// autocolor demo [DIR]: the main job on a clip the demo draws itself.
//
// 1. Draws the demo clip (demo_clip.h) and writes it losslessly to
//    DIR/original.mkv.
// 2. Runs `apply --smoothing 1 --scene-detect` on it into DIR/corrected.mp4,
//    watching every frame go through: its own analysis (what a correction
//    without smoothing would do) and the levels the module applied
//    (report/correction_trace.h).  Runs it once more
//    without --scene-detect into DIR/corrected-no-scene-detect.mp4, so that
//    the report can show what scene detection changes at the cut.
// 3. Writes DIR/before-after.png, a few frames before and after side by
//    side, and DIR/report.html with that picture, the charts of black and
//    white points over time and links to the clips.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "cli_errors.h"
#include "commands.h"
#include "demo/demo_clip.h"
#include "demo/demo_report.h"
#include "engine/terminal_text.h"
#include "media/output/output_file.h"
#include "report/correction_trace.h"

namespace autocolor::cli {
namespace {

constexpr const char* kOriginal = "original.mkv";
constexpr const char* kCorrected = "corrected.mp4";
constexpr const char* kNoSceneDetect = "corrected-no-scene-detect.mp4";
constexpr const char* kStills = "before-after.png";
constexpr const char* kReport = "report.html";
const std::vector<int32_t> kStillFrames = {15, 50, 85};

void MakeFolder(const std::string& dir) {
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
    throw RunError(dir + ": cannot be created: " + std::strerror(errno));
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw RunError(dir + ": not a folder");
}

// The demo's apply: smoothing over one second, scene detection as asked.
Options DemoApply(const Options& options, const std::string& input, const std::string& output,
                  bool sceneDetect) {
  Options apply = options;
  apply.command = Command::kApply;
  apply.input = input;
  apply.output = output;
  const ParamOption& smoothing = apply.paramTable.Require(kSmoothingName);
  const ParamOption& sceneDetection = apply.paramTable.Require(kSceneDetectName);
  apply.params[smoothing.index] = ParseParamTimeline(smoothing, "1");
  apply.params[sceneDetection.index] = ParseParamTimeline(sceneDetection, sceneDetect ? "1" : "0");
  return apply;
}

}  // namespace

void RunDemo(const Options& options, std::ostream& out) {
  const std::string dir = options.demoDir;
  MakeFolder(dir);
  const std::string at = dir + "/";
  // Refuse up front rather than after the work: every output is checked.
  for (const char* name : {kOriginal, kCorrected, kNoSceneDetect, kStills, kReport})
    Output(at + name, options.overwrite);

  const DemoClipShape shape;
  WriteDemoClip(at + kOriginal, shape, options.overwrite);
  CorrectionTrace corrected =
      TraceCorrection(DemoApply(options, at + kOriginal, at + kCorrected, true),
                      [](FrameRange) { return kStillFrames; });
  const CorrectionTrace noSceneDetect =
      TraceCorrection(DemoApply(options, at + kOriginal, at + kNoSceneDetect, false), {});

  std::vector<hostkit::RgbaImage> beforeStills, afterStills;
  for (auto& [frame, pair] : corrected.stills) {
    beforeStills.push_back(std::move(pair.first));
    afterStills.push_back(std::move(pair.second));
  }
  WriteStill(at + kStills, SideBySide(beforeStills, afterStills), options.overwrite);

  ReportContent report;
  report.command =
      std::string("autocolor apply --smoothing 1 --scene-detect ") + kOriginal + " " + kCorrected;
  report.clipDescription = DescribeDemoClip(shape);
  report.stillFrames = kStillFrames;
  report.stillsFile = kStills;
  report.originalClip = kOriginal;
  report.correctedClip = kCorrected;
  report.noSceneDetectClip = kNoSceneDetect;
  report.series = {corrected.own, corrected.applied, noSceneDetect.applied};
  report.cutFrame = shape.cutFrame;
  report.seconds = double(shape.frameCount) * shape.rate.den / shape.rate.num;
  WriteTextFile(at + kReport, ReportHtml(report), options.overwrite);

  out << "Demo written to " << TerminalText(dir) << "/:\n";
  const std::pair<const char*, const char*> files[] = {
      {kOriginal, "the drawn clip"},
      {kCorrected, "corrected with smoothing and scene detection"},
      {kNoSceneDetect, "corrected with smoothing only"},
      {kStills, "frames before and after, side by side"},
      {kReport, "the report: stills and black/white points over time"}};
  for (const auto& [name, what] : files) {
    const std::string path = TerminalText(at + name);
    out << "  " << path << std::string(path.size() < 44 ? 44 - path.size() : 1, ' ') << what
        << "\n";
  }
}

}  // namespace autocolor::cli

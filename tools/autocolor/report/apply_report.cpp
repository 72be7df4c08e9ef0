// autocolor apply --report PATH: the correction of the user's own clip as
// one HTML page (correction_report.h), the stills inside it, so that the
// page goes wherever it is copied.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iomanip>
#include <sstream>

#include "cli_errors.h"
#include "commands.h"
#include "media/image/image_files.h"
#include "media/output/output_file.h"
#include "report/correction_report.h"
#include "report/correction_trace.h"

namespace autocolor::cli {
namespace {

// Stills are shown at most this wide, each.
constexpr int32_t kStillWidth = 480;

// The first, middle and last frame of the range, each once.
std::vector<int32_t> SpreadStills(FrameRange range) {
  std::vector<int32_t> frames = {range.first, range.first + (range.last - range.first) / 2,
                                 range.last};
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  return frames;
}

// `image` shrunk by a whole factor to at most kStillWidth wide, each pixel
// the mean of the ones it stands for.
hostkit::RgbaImage Shrunk(const hostkit::RgbaImage& image) {
  const int32_t k = (image.width + kStillWidth - 1) / kStillWidth;
  if (k <= 1) return image;
  hostkit::RgbaImage out = hostkit::RgbaImage::Make(std::max(image.width / k, 1),
                                                    std::max(image.height / k, 1), image.bits);
  for (int32_t y = 0; y < out.height; ++y)
    for (int32_t x = 0; x < out.width; ++x)
      for (int c = 0; c < 4; ++c) {
        uint64_t sum = 0;
        int32_t n = 0;
        for (int32_t dy = 0; dy < k && y * k + dy < image.height; ++dy)
          for (int32_t dx = 0; dx < k && x * k + dx < image.width; ++dx, ++n)
            sum += image.Get(x * k + dx, y * k + dy, c);
        out.Set(x, y, c, uint16_t((sum + uint64_t(n) / 2) / uint64_t(n)));
      }
  return out;
}

std::string Base64(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const uint32_t n = uint32_t(bytes[i]) << 16 |
                       (i + 1 < bytes.size() ? uint32_t(bytes[i + 1]) << 8 : 0) |
                       (i + 2 < bytes.size() ? uint32_t(bytes[i + 2]) : 0);
    out += kDigits[n >> 18 & 63];
    out += kDigits[n >> 12 & 63];
    out += i + 1 < bytes.size() ? kDigits[n >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

std::string StillsSource(const CorrectionTrace& trace) {
  std::vector<hostkit::RgbaImage> before, after;
  for (const auto& [frame, pair] : trace.stills) {
    before.push_back(Shrunk(pair.first));
    after.push_back(Shrunk(pair.second));
  }
  return "data:image/png;base64," + Base64(PngBytes(SideBySide(before, after)));
}

std::string Seconds(double s) {
  std::ostringstream out;
  out << std::fixed << std::setprecision(2) << s << " s";
  return out.str();
}

std::string Intro(const Options& options, const CorrectionTrace& t) {
  std::ostringstream s;
  const ClipInfo& clip = t.clip;
  const int32_t frames = t.range.last - t.range.first + 1;
  s << "<p><code>" << Escape(clip.path) << "</code>, " << clip.width << "×" << clip.height << ", "
    << clip.frameCount << " frame" << (clip.frameCount == 1 ? "" : "s");
  if (clip.frameCount > 1)
    s << " (" << Seconds(clip.frameCount / clip.rate.PerSecond()) << " at " << clip.rate.num
      << (clip.rate.den == 1 ? "" : "/" + std::to_string(clip.rate.den)) << " fps)";
  if (frames < clip.frameCount)
    s << ", of which frames " << t.range.first << " to " << t.range.last << " were corrected";
  s << ", into <code>" << Escape(options.output) << "</code> with:</p>\n<pre>"
    << Escape(options.commandLine) << "</pre>\n";
  return s.str();
}

std::string Method(const CorrectionTrace& t) {
  if (!t.smoothed)
    return "<p>Without smoothing every frame is corrected by its own analysis, the line "
           "charted.</p>\n";
  return "<p>The pale lines are each frame's own analysis, the correction it gets without "
         "smoothing. The solid lines are the levels the module applied, blended over the "
         "neighbouring frames: worked out by the module's own smoothing on the analyses of the "
         "frames this run decoded, and the very levels each frame was corrected with.</p>\n";
}

std::string Findings(const Options& options, const CorrectionTrace& t) {
  if (!t.smoothed) return "";
  std::ostringstream s;
  s << "<h3>What smoothing did</h3>\n<p>Within a shot the white points of the per-frame "
       "correction move by "
    << Levels(MeanWhiteStep(t.own, t.cuts))
    << " levels on average from one frame to the next; as applied, by "
    << Levels(MeanWhiteStep(t.applied, t.cuts)) << ".</p>\n<h3>Scene cuts</h3>\n";
  const ParamOption* sceneDetect = options.paramTable.Find(kSceneDetectName);
  const bool detecting =
      sceneDetect && TimelineOf(*sceneDetect, options.params).MaximumValue() != 0.0;
  if (t.cuts.empty()) {
    s << "<p>The smoothing window stopped at no cut"
      << (detecting ? ""
                    : " (scene detection was off: only a frame where every channel changes "
                      "completely stops it then)")
      << ".</p>\n";
    return s.str();
  }
  s << "<p>The smoothing window stopped at " << t.cuts.size() << " cut"
    << (t.cuts.size() == 1 ? "" : "s") << ", where the picture changes"
    << (detecting ? "" : " completely") << ": frame" << (t.cuts.size() == 1 ? " " : "s ");
  for (size_t i = 0; i < t.cuts.size(); ++i)
    s << (i ? (i + 1 == t.cuts.size() ? " and " : ", ") : "") << t.cuts[i] << " ("
      << Seconds(FrameSeconds(t.clip, t.cuts[i])) << ")";
  s << ". Each shot is corrected from its own frames; the frame just across a cut still counts, "
       "the less the more the picture changed.</p>\n";
  return s.str();
}

// A still's points, in words: one frame makes no chart.
std::string StillPoints(const CorrectionTrace& t) {
  const char* const names[3] = {"red", "green", "blue"};
  std::ostringstream s;
  s << "<p>Black and white points of the correction:";
  const FramePoints& p = t.applied[size_t(t.range.first)];
  for (size_t c = 0; c < 3; ++c) {
    s << (c ? "; " : " ") << names[c] << " ";
    if (p[c])
      s << Levels(p[c]->black) << " and " << Levels(p[c]->white);
    else
      s << "flat";
  }
  s << ".</p>\n";
  return s.str();
}

bool SameFile(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::error_code ea, eb;
  if (fs::equivalent(a, b, ea)) return true;
  return fs::weakly_canonical(a, ea) == fs::weakly_canonical(b, eb) && !ea && !eb;
}

// A report written over the clip read or the clip written would take its
// place: refused before anything is done.
void RefuseReportOverClips(const Options& options) {
  if (SameFile(options.report, options.output))
    throw UsageError("--report: " + options.report + " is the output");
  if (SameFile(options.report, options.input))
    throw UsageError("--report: " + options.report + " is the input");
}

}  // namespace

void RunApplyWithReport(const Options& options) {
  RefuseReportOverClips(options);
  // Refused up front rather than after the work.
  Output(options.report, options.overwrite);
  const CorrectionTrace trace = TraceCorrection(options, SpreadStills);

  ReportPage page;
  page.title = "Auto Color: " + FileNameOf(trace.clip.path);
  page.introHtml = Intro(options, trace);
  page.stillsSource = StillsSource(trace);
  for (const auto& [frame, pair] : trace.stills) page.stillFrames.push_back(frame);
  const LineStyle own{"each frame's own analysis: the correction without smoothing", 1.0, "", 0.45};
  const LineStyle applied{"applied: smoothed over the neighbouring frames", 2.0, "", 1.0};
  page.first = trace.range.first;
  page.last = trace.range.last;
  page.cuts = trace.cuts;
  if (trace.range.last == trace.range.first) {
    page.findingsHtml = StillPoints(trace);
  } else {
    if (trace.smoothed) page.lines.push_back({&trace.own, own});
    page.lines.push_back(
        {&trace.applied, trace.smoothed ? applied : LineStyle{"the correction", 2.0, "", 1.0}});
    page.methodHtml = Method(trace);
    page.findingsHtml = Findings(options, trace);
  }
  try {
    WriteTextFile(options.report, ReportHtml(page), options.overwrite);
  } catch (const RunError& e) {
    // The clip is written by now: the line says so.
    throw RunError(std::string(e.what()) + " (" + options.output + " was written)");
  }
}

}  // namespace autocolor::cli

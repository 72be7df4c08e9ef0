/*
 * Joins the table of what the module declares with the timelines that were set, which are keyed by
 * module index. The queries look a parameter up by name, then go through TimelineOf, which
 * supplies the default for one not set. A name the table lacks counts as zero smoothing or as not
 * keyed.
 */
#include "engine/params/param_timeline.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace autocolor::engine {

double ParamTimeline::ValueAt(int32_t frame, hostkit::TimeBase clock) const {
  return hostkit::ValueOnTimeline(hostkit::KeysOnClock(keys, clock),
                                  hostkit::TimeOfFrame(frame, clock), kind == ParamKind::kSlider);
}

double ParamTimeline::MaximumValue() const {
  // Relies on keys holding at least one entry, since front() of an empty vector is undefined.
  double m = keys.front().value;
  for (const hostkit::Keyframe& k : keys) m = std::max(m, k.value);
  return m;
}

void SetTimelines(hostkit::EffectSession& session, const ParamTimelines& params) {
  for (const auto& [index, t] : params) {
    if (t.keyed)
      session.SetKeyframes(index, t.keys);
    else
      session.SetParam(index, t.keys.front().value);
  }
}

ParamTimeline TimelineOf(const ParamOption& option, const ParamTimelines& params) {
  auto given = params.find(option.index);
  if (given != params.end()) return given->second;
  ParamTimeline constant;
  // One key at frame 0 with keyed left false, so a default never counts as having keys.
  constant.keys = {{0, option.defaultValue}};
  constant.kind = option.kind;
  return constant;
}

double MaximumSmoothing(const ParamTable& table, const ParamTimelines& params) {
  const ParamOption* smoothing = table.Find(kSmoothingName);
  return smoothing ? TimelineOf(*smoothing, params).MaximumValue() : 0.0;
}

bool RevisitsFramesBehind(const ParamTable& table, const ParamTimelines& params) {
  if (AnalysisParamsKeyed(table, params)) return true;
  for (const char* name : {kSmoothingName, kSceneDetectName}) {
    const ParamOption* option = table.Find(name);
    if (option && TimelineOf(*option, params).keyed) return true;
  }
  return false;
}

bool AnalysisParamsKeyed(const ParamTable& table, const ParamTimelines& params) {
  for (const char* name : {kBlackClipName, kWhiteClipName, kSnapNeutralName}) {
    const ParamOption* option = table.Find(name);
    if (option && TimelineOf(*option, params).keyed) return true;
  }
  return false;
}

bool ParseNumber(const std::string& text, double* value) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  // strtod sets errno on a range error but never clears it, so a stale value would refuse good
  // input.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // "5x" stops short of the end, "1e999" sets errno, and "inf" parses whole, so only isfinite
  // refuses it.
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

}  // namespace autocolor::engine

// The effect parameters over a clip, as a host holds them.
//
// A user sets a parameter for the whole clip (`--black-clip 0.5`) or gives it
// keys, frame:value pairs (`--black-clip 0:0.1,48:2.5`).  A host holds keys on
// its timeline and works out the value at any frame itself: linear between
// two keys for a slider, the earlier key's value for a checkbox, and the
// nearest key's value before the first and after the last key.  The tool hands
// the keys to the host unchanged, so that the module sees them exactly as it
// would inside a video application, including the "user changed a parameter"
// command whenever an analysis parameter takes a new value.  `analyze`, which
// runs the analysis without a host, needs the same values per frame and
// evaluates the keys with the host's own function on the clip's clock
// (ValueAt): in time units, as the host does, since a division by key
// distances in frames rounds differently (at 30000/1001 one value in
// eleven, and the module's truncation to hundredths of a percent can show
// it).  How a host
// reads keys from its user is its own (the tool reads them from its
// options).
//
// Which parameters there are, and their ranges, the module says
// (param_options.h).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/params/param_options.h"
#include "hostkit/session.h"

namespace autocolor::engine {

// A parameter's value over the clip: one key at frame 0 for a constant, or
// the user's keys in ascending frame order.
struct ParamTimeline {
  std::vector<hostkit::Keyframe> keys;  // never empty; ascending, distinct frames
  bool keyed = false;                   // given as frame:value keys rather than one value
  ParamKind kind = ParamKind::kSlider;  // how the host moves from key to key

  // The value at `frame` on `clock`, computed by the host's own function
  // (see the file comment).
  double ValueAt(int32_t frame, hostkit::TimeBase clock) const;
  // The largest value of any key (for a slider the largest value at any frame).
  double MaximumValue() const;
};

// The parameters a host sets, by their index in the module's list; the
// others keep the module's defaults.
using ParamTimelines = std::map<int32_t, ParamTimeline>;

// A value as a host's user writes it (an option, a property): a whole
// string as a finite number, no leading space and nothing after it; false
// for anything else.
bool ParseNumber(const std::string& text, double* value);

// Hands the timelines to a session: keys as keys, a single value as a
// constant.
void SetTimelines(hostkit::EffectSession& session, const ParamTimelines& params);

// The timeline of `option`: the one the host set, else the module's
// default over the whole clip.
ParamTimeline TimelineOf(const ParamOption& option, const ParamTimelines& params);

// The largest smoothing value (seconds) of any frame; 0 for a module without
// smoothing.
double MaximumSmoothing(const ParamTable& table, const ParamTimelines& params);

// Whether a parameter the analysis reads has keys, so that cached analyses
// can turn stale and the frames behind the current one may be asked for
// again.
bool AnalysisParamsKeyed(const ParamTable& table, const ParamTimelines& params);

// Whether the module may ask again for any frame of the window behind the
// current one, rather than only the nearest.  A session that starts
// mid-clip has analysed only the window of its first frame: when the
// window then reaches further back (smoothing grows, or scene detection
// turns off and the walk crosses a cut it stopped at), or cached analyses
// go stale (AnalysisParamsKeyed), it analyses frames behind it afresh.
bool RevisitsFramesBehind(const ParamTable& table, const ParamTimelines& params);

}  // namespace autocolor::engine

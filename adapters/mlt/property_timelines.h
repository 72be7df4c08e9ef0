// The filter's properties as the module's parameter timelines.
//
// Every slider and checkbox the module declares is one property, named as
// the tool's option with an underscore for each dash (`smoothing`,
// `scene_detect`, `black_clip`, `white_clip`, `snap_neutral`, `blend`), in
// the module's own units (seconds, percent) and with its range and
// default (engine::ParamTable reads them from the module).
//
// A property holds one value or MLT's keyframes ("0=0.1;50=2.5"), whose
// positions MLT counts from the filter's start.  The module counts frames
// of the clip, so a key at filter position p lands on clip frame
// p + offset, where offset is the clip frame the filter's start shows.
// Between keys the host interpolates as it does for the tool's keys, so
// that the same keys give the same values: linearly for a slider's linear
// keys ("="), holding the value to the next key for discrete keys ("|=")
// and for every key of a checkbox (as the tool holds a checkbox), and, for
// MLT's smooth keys ("~="), MLT's own curve taken at every frame up to the
// next key and kept within the slider's range.
//
// A value that is no number, lies outside the range, or is not 0 or 1 for
// a checkbox makes the whole property unusable: the error names the
// property and the value, and the filter then passes frames unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/params/param_timeline.h"

namespace autocolor::mlt {

// The filter's property for a module parameter ("scene-detect" becomes
// "scene_detect").
std::string PropertyName(const engine::ParamOption& option);

// How MLT moves from a key to the next.
enum class KeyShape {
  kLinear,    // "=": a straight line
  kDiscrete,  // "|=": the value holds until the next key
  kSmooth     // "~=": a curve through the keys
};

// One key of a property as MLT parsed it.
struct PropertyKey {
  int32_t position = 0;                // frames from the filter's start
  std::string value;                   // the text of the value
  KeyShape shape = KeyShape::kLinear;  // towards the next key
};

// MLT's value of the property at a filter position (for smooth keys).
using CurveValue = std::function<double(int32_t position)>;

// The timeline of `option` for a property that holds one value (`keys`
// of one element, keyed false) or keys in ascending positions.  False with
// the reason in `error` for a bad value.
bool TimelineOfKeys(const engine::ParamOption& option, const std::vector<PropertyKey>& keys,
                    bool keyed, int32_t offset, const CurveValue& curve,
                    engine::ParamTimeline* timeline, std::string* error);

}  // namespace autocolor::mlt

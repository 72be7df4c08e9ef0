// The filter's properties as MLT holds them (property_timelines.h says
// what they mean): their texts, and MLT's parse of their keys.
#pragma once

#include <framework/mlt.h>

#include <cstdint>
#include <string>

#include "engine/params/param_options.h"
#include "engine/params/param_timeline.h"

namespace autocolor::mlt {

// The texts of the filter's properties and everything their meaning
// depends on (the filter's length, for keys counted from its end), as one
// string: equal strings mean equal timelines.
std::string PropertyValues(mlt_filter filter, mlt_frame frame, const engine::ParamTable& table);

// The timelines of the properties set, with keys moved by `offset` onto
// the clip's frames; false with the reason in `error` for a bad value.
bool ReadTimelines(mlt_filter filter, mlt_frame frame, const engine::ParamTable& table,
                   int32_t offset, engine::ParamTimelines* timelines, std::string* error);

}  // namespace autocolor::mlt

/*
 * Turns the keys of one property into a timeline for the host. TimelineOfKeys checks each value
 * and the order of the keys, then AddSpan writes each key with whatever extra keys its shape needs
 * before the next one. Key positions count in the filter's frames, and the offset moves them onto
 * the clip's frames.
 */
#include "property_timelines.h"

#include <algorithm>
#include <sstream>

namespace autocolor::mlt {
namespace {

std::string Number(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// The value of one key, or false with the reason.
bool CheckedValue(const engine::ParamOption& option, const std::string& text, double* value,
                  std::string* error) {
  const std::string quoted = PropertyName(option) + " \"" + text + "\"";
  if (!engine::ParseNumber(text, value)) {
    *error = quoted + " is not a number";
    return false;
  }
  // The range check below would let a fraction such as 0.5 through for a checkbox ranging from 0
  // to 1.
  if (option.kind == engine::ParamKind::kCheckbox && *value != 0.0 && *value != 1.0) {
    *error = quoted + " is not 0 or 1";
    return false;
  }
  if (*value < option.minimum || *value > option.maximum) {
    *error = quoted + " is outside " + Number(option.minimum) + " to " + Number(option.maximum);
    return false;
  }
  return true;
}

// The keys between key `k` at clip frame `frame` and the next key, at
// clip frame `next`, that make the host move between them as MLT does.
void AddSpan(const engine::ParamOption& option, const PropertyKey& key, int32_t frame, double value,
             int32_t next, int32_t offset, const CurveValue& curve,
             engine::ParamTimeline* timeline) {
  // A linear span needs no key but this one.
  timeline->keys.push_back({frame, value});
  const bool holds =
      option.kind == engine::ParamKind::kCheckbox || key.shape == KeyShape::kDiscrete;
  if (holds && next - 1 > frame) {
    // Repeats the value on the last frame before the next key, so the change falls between two
    // adjacent frames: a key at 10 with the next at 20 gets a second one at 19. When the next key
    // is at 11 there is no frame between to fill, and a repeat would land on the key itself.
    timeline->keys.push_back({next - 1, value});
  } else if (key.shape == KeyShape::kSmooth && curve) {
    // A smooth span gets a key at every frame between. The curve is asked at f - offset, the
    // filter's own position, and clamped because a smooth curve can overshoot the keys it joins.
    for (int32_t f = frame + 1; f < next; ++f)
      timeline->keys.push_back({f, std::clamp(curve(f - offset), option.minimum, option.maximum)});
  }
}

}  // namespace

std::string PropertyName(const engine::ParamOption& option) {
  std::string name = option.option;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

bool TimelineOfKeys(const engine::ParamOption& option, const std::vector<PropertyKey>& keys,
                    bool keyed, int32_t offset, const CurveValue& curve,
                    engine::ParamTimeline* timeline, std::string* error) {
  *timeline = engine::ParamTimeline{};
  timeline->kind = option.kind;
  timeline->keyed = keyed;
  if (keys.empty()) {
    *error = PropertyName(option) + " has no value";
    return false;
  }
  std::vector<double> values(keys.size());
  for (size_t k = 0; k < keys.size(); ++k) {
    if (!CheckedValue(option, keys[k].value, &values[k], error)) return false;
    // Equal positions are refused too, so each span covers at least one frame.
    if (k > 0 && keys[k].position <= keys[k - 1].position) {
      *error = PropertyName(option) + ": keys must ascend (" + std::to_string(keys[k].position) +
               " follows " + std::to_string(keys[k - 1].position) + ")";
      return false;
    }
  }
  if (!keyed) {
    // A constant ignores the offset and the curve.
    timeline->keys.push_back({0, values.front()});
    return true;
  }
  for (size_t k = 0; k + 1 < keys.size(); ++k)
    AddSpan(option, keys[k], keys[k].position + offset, values[k], keys[k + 1].position + offset,
            offset, curve, timeline);
  // The loop writes only keys that have a successor, so the last is added here; a single key skips
  // the loop altogether.
  timeline->keys.push_back({keys.back().position + offset, values.back()});
  return true;
}

}  // namespace autocolor::mlt

/*
 * Reads the filter's properties out of MLT in two forms. PropertyValues joins their raw texts into
 * one string, cheap to compare from frame to frame, and ReadTimelines turns the same texts into
 * parameter timelines. For an animated property MLT does the parsing: KeysOf collects its keys,
 * and TimelineOfKeys checks them and builds the timeline.
 */
#include "filter_properties.h"

#include <cstring>
#include <vector>

#include "property_timelines.h"

namespace autocolor::mlt {
namespace {

KeyShape ShapeOf(mlt_keyframe_type type) {
  switch (type) {
    case mlt_keyframe_discrete:
      return KeyShape::kDiscrete;
    case mlt_keyframe_smooth:
      return KeyShape::kSmooth;
    default:
      return KeyShape::kLinear;
  }
}

// The keys MLT parsed from an animated property.
std::vector<PropertyKey> KeysOf(mlt_properties properties, const char* name, int length) {
  // Reading a value makes MLT parse the text as keys at the filter's
  // length and frame rate.
  mlt_properties_anim_get_double(properties, name, 0, length);
  std::vector<PropertyKey> keys;
  mlt_animation animation = mlt_properties_get_animation(properties, name);
  if (!animation) return keys;
  const int count = mlt_animation_key_count(animation);
  for (int i = 0; i < count; ++i) {
    struct mlt_animation_item_s item = {};
    // The item needs a property of its own for MLT to write the key's value into; it is closed on
    // each pass, after the text has been copied into keys.
    item.property = mlt_property_init();
    if (mlt_animation_key_get(animation, &item, i) == 0) {
      const char* text = mlt_property_get_string(item.property);
      keys.push_back({item.frame, text ? text : "", ShapeOf(item.keyframe_type)});
    }
    mlt_property_close(item.property);
  }
  return keys;
}

}  // namespace

// Each option adds a line, and the equals sign tells a property set to an empty text from one not
// set. With length 100, a first property of 0.5 and a second not set, the string is "100\n=0.5\n".
std::string PropertyValues(mlt_filter filter, mlt_frame frame, const engine::ParamTable& table) {
  mlt_properties properties = MLT_FILTER_PROPERTIES(filter);
  std::string values = std::to_string(mlt_filter_get_length2(filter, frame));
  for (const engine::ParamOption& option : table.options()) {
    const char* text = mlt_properties_get(properties, PropertyName(option).c_str());
    values += '\n';
    if (text) values += std::string("=") + text;
  }
  return values;
}

bool ReadTimelines(mlt_filter filter, mlt_frame frame, const engine::ParamTable& table,
                   int32_t offset, engine::ParamTimelines* timelines, std::string* error) {
  mlt_properties properties = MLT_FILTER_PROPERTIES(filter);
  const int length = int(mlt_filter_get_length2(filter, frame));
  timelines->clear();
  for (const engine::ParamOption& option : table.options()) {
    const std::string name = PropertyName(option);
    const char* text = mlt_properties_get(properties, name.c_str());
    // A property left out here gets no entry in the map, so the parameter keeps the module's
    // default.
    if (!text || !*text) continue;
    // An equals sign marks keys, as in "0=1;50=2"; a plain "0.5" becomes a single key at 0.
    const bool keyed = std::strchr(text, '=') != nullptr;
    std::vector<PropertyKey> keys =
        keyed ? KeysOf(properties, name.c_str(), length) : std::vector<PropertyKey>{{0, text}};
    // Takes positions in the filter's own frames, before the offset. It captures locals by
    // reference, which is sound because TimelineOfKeys calls it only before returning.
    const CurveValue curve = [&](int32_t position) {
      return mlt_properties_anim_get_double(properties, name.c_str(), position, length);
    };
    engine::ParamTimeline timeline;
    if (!TimelineOfKeys(option, keys, keyed, offset, curve, &timeline, error)) return false;
    (*timelines)[option.index] = std::move(timeline);
  }
  return true;
}

}  // namespace autocolor::mlt

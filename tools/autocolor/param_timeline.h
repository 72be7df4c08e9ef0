// The six effect parameters as the command line sets them.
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
// evaluates the keys with the host's own arithmetic (ValueAt).
//
// The option table below is the one place that knows each parameter's option
// name, its index in the module's parameter list, its kind and its range.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "hostkit/session.h"

namespace autocolor::cli {

// What kind of control a parameter is.
enum class ParamKind {
  kSlider,   // a number, linear between keys
  kCheckbox  // on or off, held from key to key
};

// One row of the option table.
struct ParamOption {
  const char* option;   // command-line name, without the leading dashes
  int32_t index;        // position in the module's parameter list (1..6)
  ParamKind kind;       // slider or checkbox
  double minimum;       // lowest value accepted
  double maximum;       // highest value accepted
  double defaultValue;  // value when the option is not given
  const char* help;     // one line for --help
};

constexpr int kParamCount = 6;

// The six parameters in the order of the module's parameter list.
const std::array<ParamOption, kParamCount>& ParamOptions();

// The option row of parameter `index` (1..6).
const ParamOption& ParamOptionAt(int32_t index);

// A parameter's value over the clip: one key at frame 0 for a constant, or
// the user's keys in ascending frame order.
struct ParamTimeline {
  std::vector<hostkit::Keyframe> keys;  // never empty; ascending, distinct frames
  bool keyed = false;                   // given as frame:value keys rather than one value

  // The value at `frame`, computed as the host does (see the file comment).
  double ValueAt(int32_t frame, ParamKind kind) const;
  // The largest value of any key (for a slider the largest value at any frame).
  double MaximumValue() const;
};

// Parses the text of a parameter option: a single number, or keys
// "FRAME:VALUE[,FRAME:VALUE...]" with frames ascending.  Checkbox values are
// 0 or 1.  Throws UsageError naming the option on anything else, including a
// value outside the option's range.
ParamTimeline ParseParamTimeline(const ParamOption& option, const std::string& text);

// Whether `text` is a number or a keys list ("FRAME:VALUE,..."); used to
// tell a checkbox's optional value from the file name that follows it, so
// that "--scene-detect 2" is refused for its value rather than read as a
// file.
bool LooksLikeValue(const std::string& text);

// A whole string of decimal digits as a number 0..limit (at most 12
// digits); false for anything else, signs and spaces included.
bool ParseCount(const std::string& text, int64_t limit, int64_t* value);

// The timelines of all six parameters, indexed by parameter index - 1.
using ParamTimelines = std::array<ParamTimeline, kParamCount>;

// Hands the six timelines to a session: keys as keys, a single value as a
// constant.
void SetTimelines(hostkit::EffectSession& session, const ParamTimelines& params);

// Every parameter at its default value.
ParamTimelines DefaultTimelines();

}  // namespace autocolor::cli

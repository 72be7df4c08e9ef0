// Parameter values and keys as the command line gives them.
//
// A user sets a parameter for the whole clip (`--black-clip 0.5`) or gives it
// keys, frame:value pairs (`--black-clip 0:0.1,48:2.5`); the engine holds
// either as a timeline (engine/params/param_timeline.h) that the host works
// out at every frame.
#pragma once

#include <cstdint>
#include <string>

#include "engine/params/param_timeline.h"
#include "tool_layers.h"

namespace autocolor::cli {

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

// Why a checkbox's option refuses `text`: it says what the option takes.
std::string CheckboxRefusal(const ParamOption& option, const std::string& text);

// Whether `text` is a word meaning on or off (yes, no, true, off...): after
// a checkbox it is a value it does not take, not a file name, and is refused
// as such.
bool IsOnOffWord(const std::string& text);

// A whole string of decimal digits as a number 0..limit (at most 12
// digits); false for anything else, signs and spaces included.
bool ParseCount(const std::string& text, int64_t limit, int64_t* value);

}  // namespace autocolor::cli

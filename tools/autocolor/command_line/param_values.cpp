/*
 * Turns the text of a parameter option into a timeline, refusing bad text with a UsageError that
 * names the option. ParseParamTimeline takes text without a colon as one value and anything else
 * as comma-separated frame:value keys, and sends each value through CheckedValue. LooksLikeValue
 * tests only the shape of the text, not the range or the order of frames, so text it accepts can
 * still be refused by ParseParamTimeline.
 */
#include "command_line/param_values.h"

#include <cctype>
#include <sstream>

#include "cli_errors.h"

namespace autocolor::cli {
namespace {

// Frames of a key are kept well inside the host's 32-bit clock, whatever
// the frame duration.
constexpr int64_t kMaxKeyFrame = 1000000;

// A whole string as a frame number 0..kMaxKeyFrame, or false.
bool ParseFrame(const std::string& text, int32_t* frame) {
  int64_t v = 0;
  if (!ParseCount(text, kMaxKeyFrame, &v)) return false;
  *frame = int32_t(v);
  return true;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  // getline yields no part after a final separator, so the empty one is added here: "0:1," becomes
  // "0:1" and "", and the missing pair is refused instead of ignored.
  if (!text.empty() && text.back() == separator) parts.push_back("");
  return parts;
}

std::string FormatValue(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

double CheckedValue(const ParamOption& option, const std::string& text) {
  double v = 0;
  const bool number = ParseNumber(text, &v);
  // Tested before the general number check, so that a checkbox given "yes" or 2 gets the message
  // listing what it takes.
  if (option.kind == ParamKind::kCheckbox && (!number || (v != 0.0 && v != 1.0)))
    throw UsageError(CheckboxRefusal(option, text));
  if (!number)
    throw UsageError("--" + std::string(option.option) + ": \"" + text + "\" is not a number");
  if (v < option.minimum || v > option.maximum)
    throw UsageError("--" + std::string(option.option) + ": " + text + " is outside " +
                     FormatValue(option.minimum) + " to " + FormatValue(option.maximum));
  return v;
}

}  // namespace

std::string CheckboxRefusal(const ParamOption& option, const std::string& text) {
  return "--" + option.option +
         " is a checkbox: it takes 0 or 1, keys FRAME:0|1,... (0:0,48:1), "
         "or nothing (on); not \"" +
         text + "\"";
}

bool IsOnOffWord(const std::string& text) {
  std::string word;
  // tolower is undefined for negative values other than EOF, which a plain char can hold for
  // non-ASCII bytes; hence the cast.
  for (char c : text) word += char(std::tolower(static_cast<unsigned char>(c)));
  for (const char* w : {"yes", "no", "on", "off", "true", "false", "y", "n", "enable", "disable"})
    if (word == w) return true;
  return false;
}

bool LooksLikeValue(const std::string& text) {
  double value = 0;
  if (text.empty()) return false;
  if (ParseNumber(text, &value)) return true;
  for (const std::string& pair : Split(text, ',')) {
    const size_t colon = pair.find(':');
    int32_t frame = 0;
    if (colon == std::string::npos || !ParseFrame(pair.substr(0, colon), &frame) ||
        !ParseNumber(pair.substr(colon + 1), &value))
      return false;
  }
  return true;
}

ParamTimeline ParseParamTimeline(const ParamOption& option, const std::string& text) {
  const std::string name = "--" + std::string(option.option);
  ParamTimeline timeline;
  timeline.kind = option.kind;
  // A lone value becomes a single key at frame 0, and keyed is left as it was.
  if (text.find(':') == std::string::npos) {
    timeline.keys.push_back({0, CheckedValue(option, text)});
    return timeline;
  }
  timeline.keyed = true;
  for (const std::string& pair : Split(text, ',')) {
    const size_t colon = pair.find(':');
    int32_t frame = 0;
    if (colon == std::string::npos || !ParseFrame(pair.substr(0, colon), &frame))
      throw UsageError(name + ": \"" + pair + "\" is not FRAME:VALUE (frames 0 to " +
                       std::to_string(kMaxKeyFrame) + ")");
    // Equal frames are refused as well: 0:1,0:2 fails at its second pair, since 0 <= 0.
    if (!timeline.keys.empty() && frame <= timeline.keys.back().frame)
      throw UsageError(name + ": key frames must ascend (" + std::to_string(frame) + " follows " +
                       std::to_string(timeline.keys.back().frame) + ")");
    timeline.keys.push_back({frame, CheckedValue(option, pair.substr(colon + 1))});
  }
  return timeline;
}

bool ParseCount(const std::string& text, int64_t limit, int64_t* value) {
  // Twelve digits reach at most 999999999999, so the sum below cannot overflow int64_t before it
  // is compared with the limit.
  if (text.empty() || text.size() > 12) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > limit) return false;
  *value = v;
  return true;
}

}  // namespace autocolor::cli

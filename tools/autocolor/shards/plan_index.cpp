/*
 * Keeps what a plan learned of its input as a short text and gives it back for that same input
 * alone. The text is a heading, a line with the input's fingerprint, then the formatted
 * VideoIndex; reading peels off the two lines in that order and parses the rest. The output is
 * claimed first and filled later, and the claim looks at no more than the heading of a file
 * already there.
 */
#include "shards/plan_index.h"

#include <fstream>
#include <sstream>

#include "cli_errors.h"
#include "media/output/output_file.h"
#include "shards/segment.h"

namespace autocolor::cli {
namespace {

// The first line of a plan's index, and the key of the line after it.
constexpr const char* kHeading = "autocolor plan index";
constexpr const char* kInputKey = "input ";

// The file at `path`, or nothing when it cannot be opened.
std::optional<std::string> FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  // An empty file sets the fail bit of `text`, not the bad bit of `in`, so it yields an empty
  // string rather than nothing.
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

// Splits `text` after its first line.
std::string FirstLine(const std::string& text, std::string* rest) {
  const size_t end = text.find('\n');
  *rest = end == std::string::npos ? "" : text.substr(end + 1);
  // Without a line break `end` is npos, so the whole text is the line and `rest` is empty.
  return text.substr(0, end);
}

}  // namespace

std::string IndexPathFor(const std::string& output) {
  return output + ".index";
}

std::unique_ptr<Output> ClaimPlanIndex(const std::string& path, bool overwrite) {
  std::string rest;
  const std::optional<std::string> old = FileText(path);
  // The heading alone decides, so an index of another input, or one with a damaged body, may be
  // replaced too.
  const bool earlierPlan = old && FirstLine(*old, &rest) == kHeading;
  return std::make_unique<Output>(path, overwrite || earlierPlan);
}

void WritePlanIndex(Output& target, const std::string& input, const VideoIndex& index) {
  const std::string text = std::string(kHeading) + "\n" + kInputKey + InputFingerprint(input) +
                           "\n" + FormatVideoIndex(index);
  OutputFile& file = target.Open(0);
  file.Write(text.data(), text.size());
  file.Close();
  target.Commit();
}

std::shared_ptr<const VideoIndex> ReadPlanIndex(const std::string& path, const std::string& input) {
  CheckInputFile(path);
  const std::optional<std::string> text = FileText(path);
  if (!text) throw RunError(path + ": cannot be read");
  std::string afterHeading, afterInput;
  const std::string heading = FirstLine(*text, &afterHeading);
  const std::string inputLine = FirstLine(afterHeading, &afterInput);
  std::optional<VideoIndex> index = ParseVideoIndex(afterInput);
  // rfind from position 0 can match only at the start, which makes it a prefix test.
  if (heading != kHeading || inputLine.rfind(kInputKey, 0) != 0 || !index)
    throw RunError(path + ": not an index written by autocolor plan");
  if (inputLine.substr(std::string(kInputKey).size()) != InputFingerprint(input))
    throw RunError(input + ": not the file " + path +
                   " was planned for (it changed since, or it is another file); plan again");
  return std::make_shared<const VideoIndex>(std::move(*index));
}

}  // namespace autocolor::cli

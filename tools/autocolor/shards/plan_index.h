// The index a plan writes for its shards and its join: what counting the
// input's frames found (media's VideoIndex), with the input's fingerprint,
// so that no shard and no join passes over the input again to count it, and
// none reads an input that changed since it was planned.
#pragma once

#include <memory>
#include <string>

#include "media/media.h"
#include "media/output/output_file.h"
#include "tool_layers.h"

namespace autocolor::cli {

// Where the plan of `output` keeps its input's index: beside the output, as
// its pieces are (out.mkv -> out.mkv.index).
std::string IndexPathFor(const std::string& output);

// Claims `path` for an index, which may replace an index an earlier plan
// wrote there, and refuses (RunError) any other file unless `overwrite`:
// a plan claims every file it writes before it writes the first.
std::unique_ptr<Output> ClaimPlanIndex(const std::string& path, bool overwrite);

// Writes the index of `input` into the output claimed for it.
void WritePlanIndex(Output& target, const std::string& input, const VideoIndex& index);

// The index at `path`, which must be one a plan wrote for `input` as it is
// now.  Throws RunError when it cannot be read, is not an index, or belongs
// to another file (or this one changed since the plan).
std::shared_ptr<const VideoIndex> ReadPlanIndex(const std::string& path, const std::string& input);

}  // namespace autocolor::cli

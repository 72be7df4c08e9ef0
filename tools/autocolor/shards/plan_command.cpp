// autocolor plan: one apply split into shards that any scheduler can run.
//
// The plan is a list of independent command lines, one a shard, each
// `autocolor apply --frames A-B --segment` with the options of the plan,
// absolute paths and its own piece beside the output; then one
// `autocolor join` line a clip, to run once every shard has finished.  The
// lines need nothing but the tool, the module and the shared paths, so they
// run as they are under GNU parallel, over ssh, or as a Slurm job array
// (--slurm writes that script), and a failed shard is run again alone.
//
// Where shards split: on the output's groups (--gop of h264, hevc, vp9 and av1), and
// else where a shard's decoding starts on a keyframe of the input (segment.h).
//
// The input is counted once, here: a video's index (its frames, their times,
// its keyframes) goes into a file beside the output (plan_index.h), which
// every line names with --index, so that no shard and no join passes over
// the whole input again.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "cli_errors.h"
#include "commands.h"
#include "engine/notes.h"
#include "engine/terminal_text.h"
#include "media/containers.h"
#include "media/output/output_file.h"
#include "shards/plan_index.h"
#include "shards/segment.h"

namespace autocolor::cli {
namespace {

// One shard's line.
struct ShardLine {
  FrameRange frames;              // the frames it renders
  std::string piece;              // the piece it writes
  std::vector<std::string> argv;  // its command
};

// The plan of one clip.
struct ClipPlan {
  std::string input;                        // absolute
  std::string output;                       // absolute
  int32_t frameCount = 0;                   // frames in the clip
  std::vector<ShardLine> shards;            // in order
  std::vector<std::string> join;            // the join's command
  std::string indexPath;                    // where its input's index goes; empty for images
  std::shared_ptr<const VideoIndex> index;  // a video's index
};

std::string Absolute(const std::string& path) {
  return std::filesystem::absolute(path).lexically_normal().string();
}

// The length of the UTF-8 character at `text[i]`, or 0 where the bytes
// there are not one (a stray continuation byte, a sequence cut short, an
// overlong form, a surrogate or a code point past U+10FFFF).
size_t Utf8Length(const std::string& text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  if (lead < 0xc2 || lead >= 0xf5) return 0;
  const size_t length = lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k)
    if ((byte(i + k) & 0xc0) != 0x80) return 0;
  const unsigned char second = byte(i + 1);
  if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second >= 0xa0) ||
      (lead == 0xf0 && second < 0x90) || (lead == 0xf4 && second >= 0x90))
    return 0;
  return length;
}

// `text` as a JSON string.  A file name is bytes, not always UTF-8: a byte
// that is no part of a UTF-8 character is written as the escape \udcXX,
// the lone surrogate that stands for byte XX in Python's surrogateescape
// (os.fsencode gives the name's bytes back), so that the plan stays valid
// JSON whatever the names.
std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t length = Utf8Length(text, i);
    char escaped[8];
    if (c == '"' || c == '\\') {
      json += '\\';
      json += char(c);
    } else if (c < 0x20) {
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      json += escaped;
    } else if (length == 0) {
      std::snprintf(escaped, sizeof escaped, "\\udc%02x", c);
      json += escaped;
    } else {
      json.append(text, i, length);
      i += length;
      continue;
    }
    ++i;
  }
  return json + "\"";
}

std::string JsonArray(const std::vector<std::string>& items) {
  std::string json = "[";
  for (const std::string& item : items) json += (json.size() > 1 ? ", " : "") + JsonString(item);
  return json + "]";
}

// The tool the lines run: --tool, else this very binary.
std::string ToolPath(const Options& options) {
  if (!options.tool.empty()) return options.tool;
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  return n > 0 ? std::string(exe, size_t(n)) : "autocolor";
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The output of each input: OUTPUT itself for one, else OUTPUT/ with the
// input's name, the first container's extension (.mkv) in place of one the
// tool does not write.
std::vector<std::string> OutputsFor(const Options& options) {
  if (options.inputs.size() == 1) return {options.output};
  if (!IsFolder(options.output))
    throw UsageError("plan: with several inputs, OUTPUT is the folder for their outputs; " +
                     options.output + " is not a folder");
  std::vector<std::string> outputs;
  std::set<std::string> names;
  for (const std::string& input : options.inputs) {
    std::filesystem::path name = std::filesystem::path(input).filename();
    if (OutputKind(name.string()) != MediaKind::kVideo)
      name.replace_extension(std::string(".") + Containers().front().extension);
    if (!names.insert(name.string()).second)
      throw UsageError("plan: two inputs would both be written to " + name.string());
    outputs.push_back((std::filesystem::path(options.output) / name).string());
  }
  return outputs;
}

ClipPlan PlanClip(const Options& options, const std::string& input, const std::string& output) {
  CheckSegmentable("plan", output, options.encode);
  Options clipOptions = options;
  clipOptions.input = input;
  clipOptions.output = output;
  const std::unique_ptr<FrameReader> reader = OpenInput(clipOptions);
  const ClipInfo& clip = reader->info();
  // What the join will refuse (an existing output, audio the container
  // cannot hold, a size the encoder refuses) is refused now, before any
  // shard runs: the writer checks it all when it opens, and is dropped.
  CreateWriter(output, *reader, WriteOptionsFor(clipOptions, clip, {0, clip.frameCount - 1}));
  ShardSplit split;
  split.frameCount = clip.frameCount;
  split.shards = options.shards;
  split.shardFrames = options.shardFrames;
  split.grid = JoinGrid(output, options.encode);
  split.lead = LeadFrames(options, clip.rate);
  if (clip.kind == MediaKind::kVideo) split.seek = &clip.seekFrames;
  ClipPlan plan;
  plan.input = Absolute(input);
  plan.output = Absolute(output);
  plan.frameCount = clip.frameCount;
  std::vector<FrameRange> ranges;
  try {
    ranges = SplitClip(split);
  } catch (const UsageError& e) {
    throw UsageError(input + ": " + e.what());  // which clip of a batch
  }
  // Every line encodes as shards must and says so (--shardable): the join
  // is then the file `apply --shardable` writes.
  const std::vector<std::string> shardable = options.encode.shardable
                                                 ? std::vector<std::string>{}
                                                 : std::vector<std::string>{"--shardable"};
  std::vector<std::string> head = {ToolPath(options), "apply"};
  head.insert(head.end(), options.applyArgs.begin(), options.applyArgs.end());
  head.insert(head.end(), shardable.begin(), shardable.end());
  if (!options.plugin.empty()) head.insert(head.end(), {"--plugin", Absolute(options.plugin)});
  plan.join = {ToolPath(options), "join"};
  plan.join.insert(plan.join.end(), options.joinArgs.begin(), options.joinArgs.end());
  plan.join.insert(plan.join.end(), shardable.begin(), shardable.end());
  if (clip.index) {
    plan.index = clip.index;
    plan.indexPath = IndexPathFor(plan.output);
    for (std::vector<std::string>* line : {&head, &plan.join})
      line->insert(line->end(), {"--index", plan.indexPath});
  }
  plan.join.insert(plan.join.end(), {plan.input, plan.output});
  for (size_t i = 0; i < ranges.size(); ++i) {
    ShardLine shard;
    shard.frames = ranges[i];
    shard.piece = PiecePath(plan.output, int32_t(i), int32_t(ranges.size()));
    shard.argv = head;
    shard.argv.insert(
        shard.argv.end(),
        {"--frames", std::to_string(ranges[i].first) + "-" + std::to_string(ranges[i].last),
         "--segment", plan.input, shard.piece});
    plan.join.push_back(shard.piece);
    plan.shards.push_back(std::move(shard));
  }
  return plan;
}

void PrintLines(const std::vector<ClipPlan>& plans, std::ostream& out) {
  for (const ClipPlan& plan : plans)
    for (const ShardLine& shard : plan.shards) out << CommandLine(shard.argv) << "\n";
  for (const ClipPlan& plan : plans) out << CommandLine(plan.join) << "\n";
}

void PrintJson(const std::vector<ClipPlan>& plans, std::ostream& out) {
  out << "{\"clips\": [";
  for (size_t c = 0; c < plans.size(); ++c) {
    const ClipPlan& plan = plans[c];
    out << (c ? ",\n  " : "\n  ") << "{\"input\": " << JsonString(plan.input)
        << ", \"output\": " << JsonString(plan.output) << ", \"frames\": " << plan.frameCount
        << ", \"index\": " << (plan.index ? JsonString(plan.indexPath) : "null")
        << ",\n   \"shards\": [";
    for (size_t s = 0; s < plan.shards.size(); ++s) {
      const ShardLine& shard = plan.shards[s];
      out << (s ? ",\n    " : "\n    ") << "{\"first\": " << shard.frames.first
          << ", \"last\": " << shard.frames.last << ", \"piece\": " << JsonString(shard.piece)
          << ", \"argv\": " << JsonArray(shard.argv)
          << ", \"command\": " << JsonString(CommandLine(shard.argv)) << "}";
    }
    out << "],\n   \"join\": {\"argv\": " << JsonArray(plan.join)
        << ", \"command\": " << JsonString(CommandLine(plan.join)) << "}}";
  }
  out << "\n]}\n";
}

// How to submit the script: the array, then the joins once every shard has
// succeeded (as a job of its own: the script's array line is not theirs).
std::string SubmitLine(const std::string& script) {
  const std::string folder = std::filesystem::path(script).parent_path().string();
  return "jid=$(sbatch --parsable " + ShellQuote(script) +
         ") && sbatch --dependency=afterok:$jid --job-name=autocolor-join --output=" +
         ShellQuote(folder + "/autocolor-join-%j.log") +
         " --wrap=" + ShellQuote("bash " + ShellQuote(script) + " join");
}

// A job array of every shard of every clip; the same script run with the
// argument `join` runs the joins.
std::string SlurmScript(const std::vector<ClipPlan>& plans, const std::string& script) {
  const std::string folder = std::filesystem::path(script).parent_path().string();
  int32_t count = 0;
  for (const ClipPlan& plan : plans) count += int32_t(plan.shards.size());
  std::ostringstream s;
  s << "#!/bin/bash\n"
    << "# Written by autocolor plan: " << count << " shards of " << plans.size()
    << (plans.size() == 1 ? " clip" : " clips") << " as a Slurm job array, and the joins.\n"
    << "# Submit with\n#   " << SubmitLine(script) << "\n"
    << "# A failed shard K runs again alone with: sbatch --array=K " << ShellQuote(script) << "\n"
    << "#SBATCH --job-name=autocolor\n"
    << "#SBATCH --array=0-" << count - 1 << "\n"
    << "#SBATCH --output=" << folder << "/autocolor-%A_%a.log\n"
    << "set -euo pipefail\n"
    << "if [ \"${1:-}\" = join ]; then\n";
  for (const ClipPlan& plan : plans) s << "  " << CommandLine(plan.join) << "\n";
  s << "  exit 0\nfi\ncase \"${SLURM_ARRAY_TASK_ID:-}\" in\n";
  int32_t task = 0;
  for (const ClipPlan& plan : plans)
    for (const ShardLine& shard : plan.shards)
      s << "  " << task++ << ") exec " << CommandLine(shard.argv) << " ;;\n";
  s << "  *) echo \"autocolor: no shard ${SLURM_ARRAY_TASK_ID:-} in this plan (0-" << count - 1
    << ")\" >&2; exit 2 ;;\nesac\n";
  return s.str();
}

void WriteScript(Output& target, const std::string& path, const std::string& text) {
  OutputFile& file = target.Open(0);
  file.Write(text.data(), text.size());
  // The script runs as a program: sbatch needs no more, a user may run it.
  if (chmod(file.OpenName().c_str(), 0755) != 0) throw RunError(path + ": cannot be written");
  file.Close();
  target.Commit();
}

}  // namespace

// The script's folder goes into its #SBATCH lines and the --wrap of its
// submission, which sh runs: no control character can be quoted there.
void CheckScriptName(const std::string& script) {
  if (HoldsControls(script))
    throw UsageError("--slurm " + script +
                     ": a control character in the script's name or folder cannot go into its "
                     "#SBATCH lines; choose a name without one");
}

void RunPlan(const Options& options, std::ostream& out) {
  if (!options.slurmScript.empty()) CheckScriptName(Absolute(options.slurmScript));
  const std::vector<std::string> outputs = OutputsFor(options);
  std::vector<ClipPlan> plans;
  for (size_t i = 0; i < options.inputs.size(); ++i)
    plans.push_back(PlanClip(options, options.inputs[i], outputs[i]));
  // Every clip is planned, and every file the plan writes claimed (each
  // refused where it must be), before the first is written.
  std::vector<std::unique_ptr<Output>> indexes;
  for (const ClipPlan& plan : plans)
    indexes.push_back(plan.index ? ClaimPlanIndex(plan.indexPath, options.overwrite) : nullptr);
  const std::string script = options.slurmScript.empty() ? "" : Absolute(options.slurmScript);
  std::optional<Output> scriptFile;
  if (!script.empty()) scriptFile.emplace(script, options.overwrite);
  ReleaseNotes();
  for (size_t i = 0; i < plans.size(); ++i)
    if (indexes[i]) WritePlanIndex(*indexes[i], plans[i].input, *plans[i].index);
  if (options.json) {
    PrintJson(plans, out);
  } else if (scriptFile) {
    WriteScript(*scriptFile, script, SlurmScript(plans, script));
    out << SubmitLine(script) << "\n";
  } else {
    PrintLines(plans, out);
  }
}

}  // namespace autocolor::cli

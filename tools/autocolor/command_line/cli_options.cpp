#include "command_line/cli_options.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <sstream>
#include <vector>

#include "cli_errors.h"

namespace autocolor::cli {
namespace {

// Options that are not effect parameters, and which commands take them.
enum CommandMask : unsigned {
  kForApply = 1,
  kForAnalyze = 2,
  kForInfo = 4,
  kForDemo = 8,
  kForPlan = 16,
  kForJoin = 32,
};

struct ToolOption {
  const char* name;   // as typed, with its dashes
  bool takesValue;    // followed by a value
  unsigned commands;  // CommandMask of the commands that accept it
};

// What a plan hands on: an option apply takes goes on every shard's line,
// one join takes on the join's, as they were given.
constexpr unsigned kForShards = kForApply | kForPlan;
constexpr unsigned kForJoins = kForJoin | kForPlan;
// How the input is read, and how the output is encoded: the shards and the
// join must agree on both.
constexpr unsigned kReadAndEncode = kForShards | kForJoins;

const ToolOption kToolOptions[] = {
    {"--fps", true, kReadAndEncode | kForAnalyze},
    {"--depth", true, kReadAndEncode | kForAnalyze},
    {"--host", true, kForShards},
    {"--frames", true, kForApply | kForAnalyze},
    {"--start", true, kReadAndEncode | kForAnalyze},
    {"--max-pixels", true, kReadAndEncode | kForAnalyze},
    {"--plugin", true, kForShards | kForAnalyze | kForInfo | kForDemo},
    {"--sessions", true, kForShards | kForAnalyze},
    {"--memory", true, kForShards},
    {"--png-compression", true, kForApply},
    {"-y", false, kReadAndEncode | kForDemo},
    {"-q", false, kReadAndEncode | kForAnalyze | kForDemo},
    {"--codec", true, kReadAndEncode},
    {"--crf", true, kReadAndEncode},
    {"--quality", true, kForApply},
    {"--preset", true, kReadAndEncode},
    {"--pix-fmt", true, kReadAndEncode},
    {"--gop", true, kReadAndEncode},
    {"-an", false, kForJoins | kForApply},
    {"--audio-codec", true, kForJoins | kForApply},
    {"--segment", false, kForApply},
    {"--shards", true, kForPlan},
    {"--shard-frames", true, kForPlan},
    {"--json", false, kForPlan},
    {"--slurm", true, kForPlan},
    {"--tool", true, kForPlan},
};

// The commands that take options and arguments: the word that names each
// on the command line, and its bit in an option's CommandMask.
struct CommandWord {
  Command command;
  const char* word;
  unsigned mask;
};
constexpr CommandWord kCommandWords[] = {
    {Command::kApply, "apply", kForApply}, {Command::kPlan, "plan", kForPlan},
    {Command::kJoin, "join", kForJoin},    {Command::kAnalyze, "analyze", kForAnalyze},
    {Command::kInfo, "info", kForInfo},    {Command::kDemo, "demo", kForDemo},
};

// Refuses option `name`, taken by the commands of CommandMask `commands`,
// for the command being parsed.
void CheckCommandTakes(const std::string& name, Command command, unsigned commands) {
  for (const CommandWord& c : kCommandWords)
    if (c.command == command) {
      if ((c.mask & commands) == 0) throw UsageError(name + " is not an option of " + c.word);
      return;
    }
  throw UsageError(name + " is not an option of this command");
}

FrameRange ParseFrameRange(const std::string& text) {
  const size_t dash = text.find('-');
  int64_t first = 0, last = 0;
  const bool ok = dash == std::string::npos
                      ? ParseCount(text, INT32_MAX, &first) && (last = first, true)
                      : ParseCount(text.substr(0, dash), INT32_MAX, &first) &&
                            ParseCount(text.substr(dash + 1), INT32_MAX, &last);
  if (!ok) throw UsageError("--frames: \"" + text + "\" is not A-B (frame numbers from 0)");
  if (last < first) throw UsageError("--frames: " + text + " ends before it starts");
  return {int32_t(first), int32_t(last)};
}

DepthChoice ParseDepth(const std::string& text) {
  if (text == "8") return DepthChoice::k8;
  if (text == "16") return DepthChoice::k16;
  if (text == "auto") return DepthChoice::kAuto;
  throw UsageError("--depth: \"" + text + "\" is not 8, 16 or auto");
}

hostkit::HostKind ParseHost(const std::string& text) {
  if (text == "compositing") return hostkit::HostKind::kCompositing;
  if (text == "editing") return hostkit::HostKind::kEditing;
  throw UsageError("--host: \"" + text + "\" is not compositing or editing");
}

class ArgReader {
 public:
  ArgReader(int argc, const char* const* argv) : args_(argv + 1, argv + argc) {}
  bool Done() const { return next_ >= args_.size(); }
  const std::string& Peek() const { return args_[next_]; }
  std::string Take() { return args_[next_++]; }
  size_t Position() const { return next_; }
  const std::string& At(size_t i) const { return args_[i]; }
  // The value of `option`: after '=' when the option was written with one,
  // else the next argument.
  std::string ValueOf(const std::string& option, const std::optional<std::string>& inline_) {
    if (inline_) return *inline_;
    if (Done()) throw UsageError(option + " needs a value");
    return Take();
  }
  // The value of the last `option` before "--", looked for ahead of parsing;
  // empty when there is none.
  std::string LastValueAhead(const std::string& option) const {
    std::string value;
    for (size_t i = next_; i < args_.size() && args_[i] != "--"; ++i) {
      if (args_[i] == option && i + 1 < args_.size()) value = args_[i + 1];
      if (args_[i].rfind(option + "=", 0) == 0) value = args_[i].substr(option.size() + 1);
    }
    return value;
  }

 private:
  std::vector<std::string> args_;  // argv without the program name
  size_t next_ = 0;                // next argument to read
};

// The options of how the output is encoded; false when `name` is none of
// them.  Names are checked against the encoders when the output is opened.
bool ApplyEncodeOption(const std::string& name, const std::string& value, EncodeOptions* e) {
  int64_t n = 0;
  auto takeName = [&](std::string* field) {
    if (value.empty()) throw UsageError(name + " needs a name");
    *field = value;
  };
  if (name == "--codec") {
    takeName(&e->codec);
  } else if (name == "--crf") {
    if (!ParseCount(value, 63, &n)) throw UsageError("--crf: \"" + value + "\" is not 0 to 63");
    e->crf = int(n);
  } else if (name == "--quality") {
    if (!ParseCount(value, 100, &n) || n == 0)
      throw UsageError("--quality: \"" + value + "\" is not 1 to 100");
    e->quality = int(n);
  } else if (name == "--preset") {
    takeName(&e->preset);
  } else if (name == "--pix-fmt") {
    takeName(&e->pixelFormat);
  } else if (name == "-an") {
    e->dropAudio = true;
  } else if (name == "--audio-codec") {
    takeName(&e->audioCodec);
  } else if (name == "--gop") {
    if (!ParseCount(value, 100000, &n) || n < 1)
      throw UsageError("--gop: \"" + value + "\" is not a number of frames from 1 to 100000");
    e->gop = int32_t(n);
  } else {
    return false;
  }
  return true;
}

void ApplyToolOption(const std::string& name, const std::string& value, Options* o) {
  int64_t n = 0;
  if (ApplyEncodeOption(name, value, &o->encode)) return;
  if (name == "--fps") {
    o->fps = ParseFrameRate(value);
    o->fpsGiven = true;
  } else if (name == "--depth") {
    o->depth = ParseDepth(value);
  } else if (name == "--host") {
    o->host = ParseHost(value);
  } else if (name == "--frames") {
    o->frames = ParseFrameRange(value);
  } else if (name == "--start") {
    if (!ParseCount(value, 999999999999, &n))
      throw UsageError("--start: \"" + value + "\" is not a frame number");
    o->start = n;
  } else if (name == "--max-pixels") {
    if (!ParseCount(value, 999999999999, &n) || n == 0)
      throw UsageError("--max-pixels: \"" + value + "\" is not a number of pixels above 0");
    o->maxPixels = n;
  } else if (name == "--plugin") {
    if (value.empty()) throw UsageError("--plugin needs a path");
    o->plugin = value;
  } else if (name == "--sessions") {
    if (!ParseCount(value, 256, &n) || n < 1)
      throw UsageError("--sessions: \"" + value + "\" is not a number from 1 to 256");
    o->sessions = int(n);
  } else if (name == "--memory") {
    o->memoryBytes = ParseSize(name, value);
  } else if (name == "--png-compression") {
    if (!ParseCount(value, 9, &n))
      throw UsageError("--png-compression: \"" + value + "\" is not a level from 0 to 9");
    o->pngCompression = int(n);
  } else if (name == "-y") {
    o->overwrite = true;
  } else if (name == "-q") {
    o->quiet = true;
  } else if (name == "--segment") {
    o->segment = true;
  } else if (name == "--shards") {
    if (!ParseCount(value, 100000, &n) || n < 1)
      throw UsageError("--shards: \"" + value + "\" is not a count from 1 to 100000");
    o->shards = int32_t(n);
  } else if (name == "--shard-frames") {
    if (!ParseCount(value, INT32_MAX, &n) || n < 1)
      throw UsageError("--shard-frames: \"" + value + "\" is not a number of frames above 0");
    o->shardFrames = int32_t(n);
  } else if (name == "--json") {
    o->json = true;
  } else if (name == "--slurm") {
    if (value.empty()) throw UsageError("--slurm needs a file name");
    o->slurmScript = value;
  } else if (name == "--tool") {
    if (value.empty()) throw UsageError("--tool needs a path");
    o->tool = value;
  }
}

// Handles one option argument; false when `arg` names no option.  The
// effect parameters' options are looked at last, so that `table` reads the
// module only for them.  `commands` receives the CommandMask of the option.
bool ParseOptionOf(const std::string& arg, ArgReader& args, Options* o,
                   const std::function<const ParamTable&()>& table, unsigned* commands) {
  std::string name = arg;
  std::optional<std::string> inlineValue;
  const size_t eq = arg.find('=');
  if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
    name = arg.substr(0, eq);
    inlineValue = arg.substr(eq + 1);
  }
  for (const ToolOption& t : kToolOptions) {
    if (name != t.name) continue;
    CheckCommandTakes(name, o->command, t.commands);
    if (!t.takesValue && inlineValue) throw UsageError(name + " takes no value");
    ApplyToolOption(name, t.takesValue ? args.ValueOf(name, inlineValue) : "", o);
    *commands = t.commands;
    return true;
  }
  const ParamOption* p = name.rfind("--", 0) == 0 ? table().FindOption(name.substr(2)) : nullptr;
  if (!p) return false;
  *commands = kForShards | kForAnalyze;
  CheckCommandTakes(name, o->command, *commands);
  std::string text;
  if (p->kind == ParamKind::kCheckbox) {
    // A checkbox alone switches on; a value or keys follow only when they
    // look like one.
    if (inlineValue)
      text = *inlineValue;
    else if (!args.Done() && LooksLikeValue(args.Peek()))
      text = args.Take();
    else
      text = "1";
  } else {
    text = args.ValueOf(name, inlineValue);
  }
  o->params[p->index] = ParseParamTimeline(*p, text);
  return true;
}

// The same, keeping for plan the option as it was written for the lines
// that take it: apply's for the shards, join's for the join.  --plugin goes
// to the shards as an absolute path instead.
bool ParseOption(const std::string& arg, ArgReader& args, Options* o,
                 const std::function<const ParamTable&()>& table) {
  const size_t start = args.Position();
  unsigned commands = 0;
  if (!ParseOptionOf(arg, args, o, table, &commands)) return false;
  if (o->command != Command::kPlan || arg.rfind("--plugin", 0) == 0) return true;
  const std::pair<unsigned, std::vector<std::string>*> lines[] = {{kForApply, &o->applyArgs},
                                                                  {kForJoin, &o->joinArgs}};
  for (const auto& [mask, kept] : lines) {
    if (!(commands & mask)) continue;
    kept->push_back(arg);
    for (size_t i = start; i < args.Position(); ++i) kept->push_back(args.At(i));
  }
  return true;
}

Command ParseCommand(const std::string& word) {
  for (const CommandWord& c : kCommandWords)
    if (word == c.word) return c.command;
  if (word == "--help" || word == "-h" || word == "help") return Command::kHelp;
  if (word == "--version") return Command::kVersion;
  throw UsageError("unknown command \"" + word + "\" (try autocolor --help)");
}

void CheckOperands(const std::vector<std::string>& operands, Options* o) {
  auto count = [&](size_t lo, size_t hi, const char* usage) {
    if (operands.size() < lo || operands.size() > hi)
      throw UsageError(std::string("usage: autocolor ") + usage);
  };
  switch (o->command) {
    case Command::kApply:
      count(2, 2, "apply [options] INPUT OUTPUT");
      o->input = operands[0];
      o->output = operands[1];
      break;
    case Command::kPlan:
      count(2, SIZE_MAX, "plan (--shards N | --shard-frames K) [options] INPUT... OUTPUT");
      o->inputs.assign(operands.begin(), operands.end() - 1);
      o->output = operands.back();
      break;
    case Command::kJoin:
      count(3, SIZE_MAX, "join [options] INPUT OUTPUT PIECE...");
      o->input = operands[0];
      o->output = operands[1];
      o->inputs.assign(operands.begin() + 2, operands.end());
      break;
    case Command::kAnalyze:
      count(1, 1, "analyze [options] INPUT");
      o->input = operands[0];
      break;
    case Command::kInfo:
      count(0, 0, "info [--plugin PATH]");
      break;
    case Command::kDemo:
      count(0, 1, "demo [--plugin PATH] [-y] [-q] [DIR]");
      if (!operands.empty()) o->demoDir = operands[0];
      break;
    default:
      break;
  }
}

// The effect parameters' lines of --help, or why there are none.
std::string ParamOptionsHelp(const ParamTable& params, const std::string& unreadable) {
  if (!unreadable.empty()) return "  (not listed: the module cannot be read: " + unreadable + ")\n";
  std::ostringstream s;
  for (const ParamOption& p : params.options()) {
    const std::string name =
        "  --" + p.option + (p.kind == ParamKind::kSlider ? " VALUE" : " [KEYS]");
    s << name << std::string(name.size() < 24 ? 24 - name.size() : 1, ' ') << p.help << "\n"
      << std::string(24, ' ') << "(\"" << p.name << "\": ";
    if (p.kind == ParamKind::kSlider)
      s << p.minimum << " to " << p.maximum << (p.percent ? " %" : "") << ", default "
        << p.defaultValue << ")\n";
    else
      s << "default " << (p.defaultValue != 0.0 ? "on" : "off") << ")\n";
  }
  return s.str();
}

}  // namespace

FrameRate ParseFrameRate(const std::string& text) {
  const std::string bad = "--fps: \"" + text + "\" is not a frame rate (25, 30000/1001, 29.97)";
  uint64_t num = 0, den = 1;
  const size_t slash = text.find('/');
  int64_t a = 0, b = 0;
  if (slash != std::string::npos) {
    if (!ParseCount(text.substr(0, slash), UINT32_MAX, &a) ||
        !ParseCount(text.substr(slash + 1), INT32_MAX, &b))
      throw UsageError(bad);
    num = uint64_t(a);
    den = uint64_t(b);
  } else {
    // A decimal rate becomes an exact fraction: 29.97 is 2997/100.
    const size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string frac = dot == std::string::npos ? "" : text.substr(dot + 1);
    if (frac.size() > 6 || !ParseCount(whole.empty() ? "0" : whole, 1000000, &a) ||
        (dot != std::string::npos && !ParseCount(frac, 999999, &b)) ||
        (whole.empty() && frac.empty()))
      throw UsageError(bad);
    for (size_t i = 0; i < frac.size(); ++i) den *= 10;
    num = uint64_t(a) * den + uint64_t(b);
  }
  if (num == 0 || den == 0) throw UsageError("--fps: the rate must be above 0");
  const uint64_t g = std::gcd(num, den);
  num /= g;
  den /= g;
  if (num > UINT32_MAX || den > INT32_MAX || double(num) / double(den) > 1000.0 ||
      double(num) / double(den) < 0.001)
    throw UsageError("--fps: " + text + " is outside 0.001 to 1000 frames per second");
  return {uint32_t(num), uint32_t(den)};
}

uint64_t ParseSize(const std::string& option, const std::string& text) {
  const std::string bad = option + ": \"" + text + "\" is not a size (4G, 512M, 1048576)";
  if (text.empty()) throw UsageError(bad);
  static const std::string kUnits = "KMGT";
  const size_t unit = kUnits.find(char(std::toupper(static_cast<unsigned char>(text.back()))));
  const std::string digits = unit == std::string::npos ? text : text.substr(0, text.size() - 1);
  int64_t n = 0;
  if (!ParseCount(digits, int64_t(1) << 40, &n) || n == 0) throw UsageError(bad);
  const int shift = unit == std::string::npos ? 0 : 10 * int(unit + 1);
  if (shift > 0 && uint64_t(n) > (uint64_t(1) << (63 - shift))) throw UsageError(bad);
  return uint64_t(n) << shift;
}

Options ParseCommandLine(int argc, const char* const* argv, const ParamTableSource& source) {
  Options o;
  ArgReader args(argc, argv);
  if (args.Done()) throw UsageError("no command (try autocolor --help)");
  o.command = ParseCommand(args.Take());
  if (o.command == Command::kHelp || o.command == Command::kVersion) {
    if (!args.Done()) throw UsageError(args.Peek() + ": nothing may follow " + argv[1]);
    return o;
  }
  // The module's parameters are read once, when an option needs them or
  // else after the last argument; --plugin may come after the options that
  // need it.
  o.plugin = args.LastValueAhead("--plugin");
  bool tableRead = false;
  const auto table = [&]() -> const ParamTable& {
    if (!tableRead) o.paramTable = source(o.plugin);
    tableRead = true;
    return o.paramTable;
  };
  std::vector<std::string> operands;
  bool optionsEnd = false;
  while (!args.Done()) {
    const std::string arg = args.Take();
    if (!optionsEnd && (arg == "--help" || arg == "-h")) {
      o.command = Command::kHelp;
      return o;
    }
    if (!optionsEnd && arg == "--") {
      optionsEnd = true;
      continue;
    }
    if (!optionsEnd && arg.size() > 1 && arg[0] == '-') {
      if (!ParseOption(arg, args, &o, table)) throw UsageError("unknown option " + arg);
      continue;
    }
    operands.push_back(arg);
  }
  CheckOperands(operands, &o);
  if (o.encode.dropAudio && !o.encode.audioCodec.empty())
    throw UsageError("-an drops the audio; --audio-codec cannot encode it too");
  if (o.command == Command::kPlan && (o.shards > 0) == (o.shardFrames > 0))
    throw UsageError("plan takes one of --shards N and --shard-frames K");
  if (!o.slurmScript.empty() && o.json) throw UsageError("plan takes --json or --slurm, not both");
  // join renders nothing: it needs no module.
  if (o.command != Command::kJoin) table();
  return o;
}

std::string VersionText() {
  return std::string("autocolor ") + AUTOCOLOR_VERSION + "\n";
}

std::string HelpText(const ParamTable& params, const std::string& unreadable) {
  std::ostringstream s;
  s << "Usage:\n"
       "  autocolor apply [options] INPUT OUTPUT\n"
       "  autocolor plan (--shards N | --shard-frames K) [options] INPUT... OUTPUT\n"
       "  autocolor join [options] INPUT OUTPUT PIECE...\n"
       "  autocolor analyze [options] INPUT\n"
       "  autocolor info [--plugin PATH]\n"
       "  autocolor demo [--plugin PATH] [-y] [-q] [DIR]\n"
       "  autocolor --help | --version\n"
       "\n"
       "Corrects the colour of a still image, an image sequence or a video with the\n"
       "Auto Color module, driving it as a video application does.\n"
       "\n"
       "Commands:\n"
       "  apply    correct INPUT and write the result to OUTPUT\n"
       "  plan     split the apply of INPUT to OUTPUT into shards: prints one\n"
       "           `autocolor apply --frames A-B --segment` line a shard, then the\n"
       "           `autocolor join` line; with several INPUTs, OUTPUT is a folder\n"
       "  join     put the pieces of INPUT that the plan's shards wrote together into\n"
       "           OUTPUT, copying their video and the input's audio: the file that\n"
       "           one apply writes\n"
       "  analyze  print the levels of every frame as JSON Lines, one object a frame:\n"
       "           {\"frame\": N, \"red\": [inputBlack, inputWhite, outputBlack,\n"
       "           outputWhite, gammaX100], \"green\": [...], \"blue\": [...]}, N counted\n"
       "           from 0; for a sequence, \"number\": M (its file's number) follows N.\n"
       "           Smoothing, scene detection and blend are accepted and do not apply\n"
       "  info     print the module's property list, version, about text and parameters\n"
       "  demo     build a short clip, correct it with smoothing and scene detection, and\n"
       "           write the clips, before/after stills and report.html to DIR\n"
       "           (default ./autocolor-demo)\n"
       "\n"
       "INPUT and OUTPUT:\n"
       "  a still image   any format OpenImageIO reads and writes: PNG, TIFF, JPEG,\n"
       "                  Netpbm, OpenEXR, ...\n"
       "  a sequence      a printf-style pattern such as shot_%04d.png; the first frame\n"
       "                  is found automatically (--start N forces it) and the sequence\n"
       "                  runs to the first missing number.  Output frames keep the\n"
       "                  input's numbers; those of a video or a still are numbered\n"
       "                  from --start N, else from 0.  %% stands for one %, in a\n"
       "                  pattern and in any other name; a % that starts no %d or %0Nd\n"
       "                  is kept as it is (100% crop.jpg names one file), and an input\n"
       "                  that exists under the name given is read as that file.\n"
       "  a video         anything FFmpeg's libraries demux and decode.  Output by\n"
       "                  extension: .mkv and .avi FFV1 lossless (16-bit RGB for\n"
       "                  16-bit frames), .mp4 H.264 (CRF 18; 10-bit for deeper\n"
       "                  inputs), .mov ProRes 422 HQ (4444 for alpha and more than\n"
       "                  10 bits), .webm VP9 and Opus.  Kept: each frame's time\n"
       "                  stamps, rotation (.mp4, .mov), pixel aspect, colour tags\n"
       "                  (HDR too), audio (copied, or re-encoded where the container\n"
       "                  cannot hold its codec), subtitles, chapters and tags.  What\n"
       "                  cannot be kept is a note on stderr.\n"
       "  an animation    an animated GIF, PNG (APNG) or WebP of two frames or more is a\n"
       "                  video of all its frames, at the rate its frame delays give.\n"
       "                  Delays of 10 ms or less are taken as 100 ms, as browsers show\n"
       "                  them; where the delays differ, smoothing counts frames at\n"
       "                  their average rate, a video output keeps each frame's own\n"
       "                  time, and a note says so.\n"
       "\n"
       "Effect parameters.  A slider takes one value or keys FRAME:VALUE,... (frames\n"
       "from 0, linear between keys, held beyond them).  A checkbox given alone is on;\n"
       "it also takes keys FRAME:0|1,... (held from key to key).  The module declares\n"
       "them: each option names the module's parameter, its range and default.\n";
  s << ParamOptionsHelp(params, unreadable);
  s << "\n"
       "Other options:\n"
       "  --fps RATE            rate of image sequences and stills: 25 (default),\n"
       "                        30000/1001, 29.97; a video keeps its own\n"
       "  --depth 8|16|auto     processing depth; auto (default): 16 when the input has\n"
       "                        more than 8 bits per channel, else 8\n"
       "  --host compositing|editing\n"
       "                        which host to play (default compositing)\n"
       "  --frames A-B          render frames A to B only, counted from 0; smoothing\n"
       "                        still sees the frames around them\n"
       "  --start N             first number of an input sequence; for a video or a\n"
       "                        still written as a sequence, the number of its frame 0\n"
       "                        (apply --start 1001 in.mkv out_%04d.png)\n"
       "  --max-pixels N        largest frame read, in pixels (default "
    << kDefaultMaxPixels
    << ");\n"
       "                        a larger frame is refused from its header\n"
       "  --segment             write the frames as a piece for autocolor join: video\n"
       "                        only, time stamps of the whole clip\n"
       "  --plugin PATH         the module (default: lib/libautocolor.so beside the\n"
       "                        tool's bin/)\n"
       "  --codec NAME          video codec: ffv1, h264, hevc, prores or vp9 (default\n"
       "                        by extension); for a still, its format's own\n"
       "  --crf N               rate factor of h264 and hevc (0-51, default 18 and 20)\n"
       "                        and vp9 (0-63, default 24); lower keeps more\n"
       "  --quality N           quality of JPEG and WebP outputs, 1 to 100 (default: JPEG 98,\n"
       "                        WebP 100)\n"
       "  --preset NAME         speed preset of h264 and hevc (veryfast, slow...)\n"
       "  --pix-fmt NAME        the video's pixel format (yuv444p, yuv420p10le...)\n"
       "  --gop K               h264, hevc and vp9 are encoded in closed groups of K\n"
       "                        frames of the clip, each by a fresh encoder (default\n"
       "                        250), so that shards starting on a group join exactly\n"
       "  -an                   no audio\n"
       "  --audio-codec NAME    copy, or an encoder: aac, opus, flac...  By default audio\n"
       "                        is copied, and re-encoded (AAC; Opus in .webm) where the\n"
       "                        container cannot hold its codec\n"
       "  --sessions N          effect sessions rendering at once (analyze: frames\n"
       "                        analysed at once); default one per core, fewer when\n"
       "                        the frames they hold would pass --memory; the\n"
       "                        result is the same for any N\n"
       "  --memory SIZE         budget of the frames a run holds, such as 4G or 512M\n"
       "                        (default: a quarter of the machine's memory)\n"
       "  --png-compression N   zlib level of PNG outputs, 0 (fastest) to 9 (smallest);\n"
       "                        default 3, which writes several times faster than 6\n"
       "                        for files a few percent larger\n"
       "  -y                    overwrite existing outputs\n"
       "  -q                    quiet: no progress and no notes (a note is one line on\n"
       "                        stderr about what reading a file had to assume, or what\n"
       "                        the output cannot keep)\n"
       "\n"
       "Options of plan (it takes every option of apply but --frames and --segment\n"
       "too, and hands each on to the lines that take it: the shards', the join's):\n"
       "  --shards N            split every clip into N shards\n"
       "  --shard-frames K      split every clip into shards of about K frames\n"
       "  --json                print the plan as JSON\n"
       "  --slurm FILE          write the plan as a Slurm job array script to FILE\n"
       "                        and print how to submit it\n"
       "  --tool PATH           the autocolor the lines run (default: this one)\n"
       "join takes how the input is read and the output encoded (--fps, --depth,\n"
       "--start, --max-pixels, --codec, --crf, --preset, --pix-fmt, --gop, -an,\n"
       "--audio-codec), as the plan gave them, and -y and -q.\n"
       "\n"
       "Samples.  An 8-bit file sample (0-255) enters the module as it is.  A 16-bit\n"
       "sample V (0-65535) enters as s = (V*32768 + 32767) / 65535 and leaves as\n"
       "V = (s*65535 + 16384) / 32768, in integers: the module's 16-bit range is\n"
       "0-32768.  Everything else is converted to 8 or 16 bits first:\n"
       "  - 9- to 16-bit integer samples (10-bit video, 12-bit DPX...) to 16 bits;\n"
       "    fewer than 8 bits, palette and 1-bit images to 8 bits;\n"
       "  - floating point (OpenEXR, float TIFF) to 16 bits, clamped to 0..1, and back\n"
       "    to floating point when the output format stores it;\n"
       "  - grey to red = green = blue, and written as grey where the output format\n"
       "    stores grey;\n"
       "  - YUV video to RGB with the stream's colour matrix and range, and back to YUV\n"
       "    for .mp4, .mov and .webm output.\n"
       "  The output keeps the processing depth where its format allows (JPEG\n"
       "  stores 8 bits, H.264 and ProRes 10, HEVC and VP9 12).  With --depth 16 an\n"
       "  8-bit sample V is read as V*257; with --depth 8 a 16-bit one as\n"
       "  (V*255 + 32767) / 65535.\n"
       "  Alpha passes through unchanged where the output stores it (PNG, TIFF, EXR,\n"
       "  .mkv, .avi; .mov at 10 bits); an input without alpha gets full alpha.  An image output "
       "gets the\n"
       "  input file's own alpha: 16-bit alpha exactly, and floating-point alpha\n"
       "  exactly in a floating-point output, else clamped and rounded to 16 bits as\n"
       "  colour is.  Channels other than colour and alpha are not written.\n"
       "\n"
       "Stills and sequences keep their ICC profile, EXIF (orientation, with the\n"
       "pixels not rotated; camera, dates, GPS), IPTC, resolution and a PNG gamma tag\n"
       "where the output format stores them (PNG keeps EXIF in an eXIf chunk); each\n"
       "frame of a sequence keeps its own file's.  Whatever an output cannot keep\n"
       "(a profile in WebP, alpha or 16 bits in JPEG, pages after the first...) is\n"
       "one note on stderr.\n"
       "\n"
       "Outputs are written under a temporary name and renamed when complete; an\n"
       "existing output (or one that appears meanwhile) is kept unless -y is given,\n"
       "a failed write or Ctrl-C leaves none behind, and a run into an output that\n"
       "another run is writing is refused.\n"
       "Exit status: 0 done, 1 failed (one line on stderr says why), 2 bad command\n"
       "line, 130 interrupted.\n";
  return s.str();
}

}  // namespace autocolor::cli

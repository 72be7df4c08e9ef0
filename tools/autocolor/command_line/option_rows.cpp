/*
 * Turns the words of a command line into an Options object through two tables, one row per command
 * and one per option. FindCommandRow and FindOptionRow look a row up, and the function in the row
 * writes the operands or the value into the Options it is given. A value that does not parse or is
 * out of range throws UsageError with the text to show the user. Options have to be taken before
 * operands, because apply reads its operands differently once an output folder is set. Each
 * option's setter looks at its own value only, so conflicts between options are not judged here.
 * The tables are built on first use and do not change afterwards.
 */
#include "command_line/option_rows.h"

#include <cctype>
#include <cstdint>
#include <numeric>

#include "cli_errors.h"
#include "engine/render/render_plan.h"
#include "media/video/codec_policy.h"

namespace autocolor::cli {
namespace {

// The value of `v` as a whole number from `lo` to `hi`; else UsageError
// saying "OPTION: "TEXT" is not WHAT".
int64_t CountIn(const OptionValue& v, int64_t lo, int64_t hi, const std::string& what) {
  int64_t n = 0;
  // ParseCount is given only the upper bound, so the lower one is tested here. Both failures give
  // the same message, which is why `what` should state the whole range.
  if (!ParseCount(v.text, hi, &n) || n < lo)
    throw UsageError(v.option + ": \"" + v.text + "\" is not " + what);
  return n;
}

// The value of `v`, which may not be empty; else UsageError saying
// "OPTION needs WHAT".
std::string NonEmpty(const OptionValue& v, const char* what) {
  if (v.text.empty()) throw UsageError(v.option + " needs " + what);
  return v.text;
}

// The value of `v` as a decimal number ("18", "18.5") from `lo` to `hi`;
// else UsageError saying "OPTION: "TEXT" is not WHAT".
double DecimalIn(const OptionValue& v, double lo, double hi, const std::string& what) {
  double n = 0;
  // Only digits and points get through, so signs, exponents, spaces and words such as "inf" or
  // "nan" are refused before ParseNumber sees them. Text such as "1.2.3" passes this filter and is
  // left to ParseNumber.
  const bool digits =
      !v.text.empty() && v.text.find_first_not_of("0123456789.") == std::string::npos;
  if (!digits || !ParseNumber(v.text, &n) || n < lo || n > hi)
    throw UsageError(v.option + ": \"" + v.text + "\" is not " + what);
  return n;
}

// Digits with at most one '.' and `maxDecimals` after it, as a whole part
// and a fraction scaled to `maxDecimals` digits ("1.5", 6: 1 and 500000).
bool ParseFixed(const std::string& text, int maxDecimals, int64_t wholeLimit, int64_t* whole,
                int64_t* fraction) {
  // Without a point, `dot` is npos and substr(0, npos) takes the whole text, so "90" becomes the
  // head "90" with an empty tail.
  const size_t dot = text.find('.');
  const std::string head = text.substr(0, dot);
  std::string tail = dot == std::string::npos ? "" : text.substr(dot + 1);
  // A point must be followed by a digit, so "5." is refused. Surplus decimals are refused too, not
  // rounded: "1.2345" fails when `maxDecimals` is 3.
  if ((dot != std::string::npos && tail.empty()) || tail.size() > size_t(maxDecimals)) return false;
  // ".5" is half: the whole part may be left out, not both.
  *whole = 0;
  if (head.empty() ? tail.empty() : !ParseCount(head, wholeLimit, whole)) return false;
  // Padding on the right is what scales the fraction: with 6 decimals "5" becomes "500000" and
  // "05" becomes "050000". With no fraction the tail is all zeros and parses to 0. The length
  // bounds the value, so INT64_MAX is enough as a limit while `maxDecimals` is 18 or less.
  tail.resize(size_t(maxDecimals), '0');
  return ParseCount(tail, INT64_MAX, fraction);
}

// Reads "A-B", or a single "N" that stands for the range N to N. The text is split at the first
// dash, and both ends belong to the range, so "5-5" is one frame.
FrameRange ParseFrameRange(const std::string& text) {
  const size_t dash = text.find('-');
  int64_t first = 0, last = 0;
  // The comma expression copies `first` into `last` and still yields true, so the single-number
  // form goes through the same checks as a pair.
  const bool ok = dash == std::string::npos
                      ? ParseCount(text, INT32_MAX, &first) && (last = first, true)
                      : ParseCount(text.substr(0, dash), INT32_MAX, &first) &&
                            ParseCount(text.substr(dash + 1), INT32_MAX, &last);
  if (!ok) throw UsageError("--frames: \"" + text + "\" is not A-B (frame numbers from 0)");
  if (last < first) throw UsageError("--frames: " + text + " ends before it starts");
  // ParseCount was held to INT32_MAX for both ends, so these casts lose nothing. A raised limit
  // above would need wider fields here.
  return {int32_t(first), int32_t(last)};
}

// The value is compared as text, not as a number, so "08" or "Auto" is refused.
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

// The operands of each command, taken into Options.
void TakeInputOutput(const std::vector<std::string>& operands, Options* o) {
  // Indexes without checking, so at least two operands must be present. Apply tests that itself
  // before calling; join relies on the minimum of 3 in its row.
  o->input = operands[0];
  o->output = operands[1];
}
// apply: INPUT OUTPUT, or with --output-dir a batch of INPUTs.
void TakeApplyOperands(const std::vector<std::string>& operands, Options* o) {
  // Reads a field that --output-dir sets, so every option must have been taken before this runs.
  // In a batch all operands are inputs, and `input` and `output` stay untouched.
  if (!o->outputDir.empty()) {
    o->inputs = operands;
    return;
  }
  // The row for apply can only ask for one operand or more, since a batch may hold a single still.
  // The exact count of two for the plain form is therefore enforced here. The lookup result is
  // used without a null test because the table has a row for apply.
  if (operands.size() != 2)
    throw UsageError(std::string("usage: autocolor ") + FindCommandRow(Command::kApply)->usage);
  TakeInputOutput(operands, o);
}
void TakeInputsOutput(const std::vector<std::string>& operands, Options* o) {
  // The last operand is the output and all before it are inputs, so the list must not be empty. A
  // lone input also goes into `inputs`, not `input`: "a.mkv b.mkv out" gives inputs a.mkv and
  // b.mkv.
  o->inputs.assign(operands.begin(), operands.end() - 1);
  o->output = operands.back();
}
void TakeInputOutputPieces(const std::vector<std::string>& operands, Options* o) {
  TakeInputOutput(operands, o);
  // Pieces keep the order of the command line. For "in.mkv out.mkv p0 p1", `input` is in.mkv,
  // `output` is out.mkv and `inputs` holds p0 and p1, so for join `inputs` means the pieces and
  // not the source.
  o->inputs.assign(operands.begin() + 2, operands.end());
}
void TakeInput(const std::vector<std::string>& operands, Options* o) {
  o->input = operands[0];
}
void TakeNothing(const std::vector<std::string>&, Options*) {}
void TakeDemoDir(const std::vector<std::string>& operands, Options* o) {
  // With no operand the default already in Options stays.
  if (!operands.empty()) o->demoDir = operands[0];
}

}  // namespace

const std::vector<CommandRow>& CommandRows() {
  // The two numbers after the usage text are the least and the most operands the command takes,
  // and SIZE_MAX leaves the top open. The function that follows them indexes the operands on the
  // strength of that minimum, so lower it only together with a check in the function. As a local
  // static the table is built once, on the first call, and pointers to its rows stay valid while
  // the program runs.
  static const std::vector<CommandRow> rows = {
      {Command::kApply, "apply", kForApply,
       "apply [options] INPUT OUTPUT | INPUT... --output-dir DIR", 1, SIZE_MAX, TakeApplyOperands,
       "correct INPUT and write the result to OUTPUT; with --output-dir, correct each still "
       "INPUT into DIR under its own name, several at once"},
      {Command::kPlan, "plan", kForPlan,
       "plan (--shards N | --shard-frames K) [options] INPUT... OUTPUT", 2, SIZE_MAX,
       TakeInputsOutput,
       "split the apply of INPUT to OUTPUT into shards: prints one `autocolor apply --frames A-B "
       "--segment` line a shard, then the `autocolor join` line; with several INPUTs, OUTPUT is "
       "a folder"},
      {Command::kJoin, "join", kForJoin, "join [options] INPUT OUTPUT PIECE...", 3, SIZE_MAX,
       TakeInputOutputPieces,
       "put the pieces of INPUT that the plan's shards wrote together into OUTPUT, copying "
       "their video and the input's audio: the file that one apply writes"},
      {Command::kAnalyze, "analyze", kForAnalyze, "analyze [options] INPUT", 1, 1, TakeInput,
       "print the levels of every frame as JSON Lines, one object a frame: {\"frame\": N, "
       "\"time\": SECONDS, \"red\": [inputBlack, inputWhite, outputBlack, outputWhite, "
       "gammaX100], \"green\": [...], \"blue\": [...]}: N counted from 0, the time its file "
       "stamps it with, its own levels; for a sequence, \"number\": M (its file's number) "
       "follows N. With --smoothing, \"smoothed\": {\"red\": [...], \"green\": [...], "
       "\"blue\": [...], \"window\": [FIRST, LAST], \"cuts\": [...]} follows: the levels "
       "the module applies, the frames its window took in, and where a side of it stopped at "
       "a scene cut (the first frame after the cut). --blend changes no levels; it goes into "
       "--cube's table"},
      {Command::kInfo, "info", kForInfo, "info [--plugin PATH] [--string-keys]", 0, 0, TakeNothing,
       "print the module's property list, version, about text and parameters, as a host shows "
       "them"},
      {Command::kDemo, "demo", kForDemo, "demo [--plugin PATH] [-y] [-q] [DIR]", 0, 1, TakeDemoDir,
       "build a short clip, correct it with smoothing and scene detection, and write the clips, "
       "before/after stills and report.html to DIR (default ./autocolor-demo)"},
  };
  return rows;
}

// Returns null when no row has this command. The pointer leads into the static table, so the
// caller must not free it.
const CommandRow* FindCommandRow(Command command) {
  for (const CommandRow& c : CommandRows())
    if (c.command == command) return &c;
  return nullptr;
}

const std::vector<OptionRow>& OptionRows() {
  // A row holds the option as typed, the name of its value, the set of commands that accept it,
  // its setter and its help text. A null value name marks an option without a value, and its
  // setter ignores the OptionValue. Defaults quoted in help come from the constants where one
  // exists, so they follow a change of the constant. Words in braces, such as {codecs}, are
  // placeholders that are still unfilled in this table.
  static const std::vector<OptionRow> rows = {
      {"--fps", "RATE", kReadAndEncode | kForAnalyze,
       [](const OptionValue& v, Options* o) {
         o->fps = ParseFrameRate(v.text);
         // Keeps a rate the user typed apart from the default, even when the two are equal.
         o->fpsGiven = true;
       },
       "rate of image sequences and stills: " + std::to_string(FrameRate().num) +
           " (default), 30000/1001, 29.97; a video keeps its own"},
      {"--depth", "8|16|auto", kReadAndEncode | kForAnalyze,
       [](const OptionValue& v, Options* o) { o->depth = ParseDepth(v.text); },
       "processing depth; auto (default): 16 when the input has more than 8 bits per channel, "
       "else 8"},
      {"--host", "compositing|editing", kForShards,
       [](const OptionValue& v, Options* o) { o->host = ParseHost(v.text); },
       "which host to play (default compositing)"},
      {"--frames", "A-B", kForApply | kForAnalyze,
       [](const OptionValue& v, Options* o) { o->frames = ParseFrameRange(v.text); },
       "render frames A to B only, counted from 0; smoothing still sees the frames around them"},
      {"--from", "TIME", kForApply | kForAnalyze,
       [](const OptionValue& v, Options* o) { o->fromUs = ParseTime(v.option, v.text); },
       "render from the first frame shown at or after TIME, seconds (12.5) or [HH:]MM:SS.mmm "
       "from the start of the file, as ffmpeg's -ss counts them"},
      {"--to", "TIME", kForApply | kForAnalyze,
       [](const OptionValue& v, Options* o) { o->toUs = ParseTime(v.option, v.text); },
       "render the frames shown before TIME, as ffmpeg's -to: a frame is rendered when --from "
       "<= its time stamp < --to, the frames ffmpeg's trim filter keeps"},
      {"--start", "N", kReadAndEncode | kForAnalyze,
       [](const OptionValue& v, Options* o) {
         // The limit has twelve digits, more than 32 bits hold, so the number is stored without
         // narrowing.
         o->start = CountIn(v, 0, 999999999999, "a frame number");
       },
       "first number of an input sequence; for a video or a still written as a sequence, the "
       "number of its frame 0 (apply --start 1001 in.mkv out_%04d.png)"},
      {"--max-pixels", "N", kReadAndEncode | kForAnalyze,
       [](const OptionValue& v, Options* o) {
         o->maxPixels = CountIn(v, 1, 999999999999, "a number of pixels above 0");
       },
       "largest frame read, in pixels (default " + std::to_string(kDefaultMaxPixels) +
           "); a larger frame is refused from its header"},
      {"--segment", nullptr, kForApply, [](const OptionValue&, Options* o) { o->segment = true; },
       "write the frames as a piece for autocolor join: video only, time stamps of the whole "
       "clip"},
      {"--index", "FILE", kForApply | kForJoin,
       [](const OptionValue& v, Options* o) { o->indexFile = NonEmpty(v, "a file name"); },
       "the input's frames as the plan counted them (its lines name the file), instead of "
       "counting them again; refused when the input changed since"},
      {"--report", "PATH", kForApply,
       [](const OptionValue& v, Options* o) { o->report = NonEmpty(v, "a path"); },
       "also write PATH, an HTML page of what the correction did: frames before and after, "
       "each channel's black and white points over time, per frame and as applied, and the "
       "scene cuts smoothing stopped at"},
      {"--cube", "PATH", kForAnalyze,
       [](const OptionValue& v, Options* o) { o->cube = NonEmpty(v, "a path"); },
       "also write the correction of one frame (--frames N, or a still's) to PATH as a .cube "
       "lookup table: a 1D LUT of every sample at the processing depth, exact"},
      {"--cube-3d", "POINTS", kForAnalyze,
       [](const OptionValue& v, Options* o) {
         // Two points are the fewest that span an axis. The lattice grows with the cube of this
         // number: 33 points a side make 35937 entries, and 256 make 16777216.
         o->cubeLattice = int32_t(CountIn(v, 2, 256, "a number of points from 2 to 256"));
       },
       "write the .cube as a 3D lattice of POINTS points a side (17, 33, 65...); between its "
       "points it departs from the correction by what a note says"},
      {"--plugin", "PATH", kForShards | kForAnalyze | kForInfo | kForDemo,
       [](const OptionValue& v, Options* o) { o->plugin = NonEmpty(v, "a path"); },
       "the module (default: the file AUTOCOLOR_MODULE names, else lib/libautocolor.so beside "
       "the tool's bin/, else the installed one)"},
      {"--codec", "NAME", kReadAndEncode,
       [](const OptionValue& v, Options* o) { o->encode.codec = NonEmpty(v, "a name"); },
       "video codec: {codecs}, by its name or its FFmpeg encoder's (default by extension); for "
       "a still, its format's own"},
      {"--crf", "N", kReadAndEncode,
       [](const OptionValue& v, Options* o) {
         // The codec's own range is checked once the output names the codec.
         o->encode.crf =
             DecimalIn(v, 0, kLargestCrf, "a rate factor from 0 to " + std::to_string(kLargestCrf));
       },
       "rate factor of {crf}; lower keeps more"},
      {"--bitrate", "BITRATE", kReadAndEncode,
       [](const OptionValue& v, Options* o) { o->encode.bitRate = ParseBitRate(v.option, v.text); },
       "the video's bits a second in place of --crf, as ffmpeg's -b:v: 8M, 2500k"},
      {"--quality", "N", kForApply,
       [](const OptionValue& v, Options* o) {
         o->encode.quality = int(CountIn(v, 1, 100, "1 to 100"));
       },
       "{quality}"},
      {"--preset", "NAME", kReadAndEncode,
       [](const OptionValue& v, Options* o) { o->encode.preset = NonEmpty(v, "a name"); },
       "speed preset of {presets}"},
      {"--pix-fmt", "NAME", kReadAndEncode,
       [](const OptionValue& v, Options* o) { o->encode.pixelFormat = NonEmpty(v, "a name"); },
       "the video's pixel format (yuv444p, yuv420p10le...)"},
      {"--gop", "K", kReadAndEncode,
       [](const OptionValue& v, Options* o) {
         // The range given to CountIn is what makes the narrowing cast exact, here and in the
         // other setters that cast its result.
         o->encode.gop = int32_t(CountIn(v, 1, 100000, "a number of frames from 1 to 100000"));
       },
       "h264, hevc, vp9 and av1: a keyframe at least every K frames; with --shardable, closed "
       "groups "
       "of K frames of the clip, each by a fresh encoder (default " +
           std::to_string(kDefaultGop) + "), on which shards start"},
      {"--shardable", nullptr, kReadAndEncode,
       [](const OptionValue&, Options* o) { o->encode.shardable = true; },
       "encode as shards do (plan puts it on every line, --segment implies it), so that this run "
       "writes the bytes of the joined shards: x264 and libvpx on 8 threads, x265 on 4 frames "
       "at once, h264, hevc, vp9 and av1 in groups of --gop frames; slower than the encoders' own "
       "threading, which a run uses otherwise"},
      {"-an", nullptr, kForJoins | kForApply,
       [](const OptionValue&, Options* o) { o->encode.dropAudio = true; }, "no audio"},
      {"--audio-codec", "NAME", kForJoins | kForApply,
       [](const OptionValue& v, Options* o) { o->encode.audioCodec = NonEmpty(v, "a name"); },
       "copy, or an encoder: aac, opus, flac... By default audio is copied, and re-encoded "
       "(AAC; Opus in .webm) where the container cannot hold its codec"},
      {"--audio-bitrate", "BITRATE", kForJoins | kForApply,
       [](const OptionValue& v, Options* o) {
         o->encode.audioBitRate = ParseBitRate(v.option, v.text);
       },
       "the audio's bits a second, as ffmpeg's -b:a: 128k; audio is then encoded (in "
       "--audio-codec, else AAC, Opus in .webm), not copied"},
      {"--sessions", "N", kForShards | kForAnalyze,
       [](const OptionValue& v, Options* o) {
         // kMaxSessions is used for both the limit and the message, so the two cannot drift apart.
         o->sessions =
             int(CountIn(v, 1, kMaxSessions, "a number from 1 to " + std::to_string(kMaxSessions)));
       },
       "effect sessions rendering at once (analyze: frames analysed at once); default one per "
       "CPU the run may use (its affinity mask), fewer when the frames they hold would pass "
       "--memory; the result is the same for any N"},
      {"--memory", "SIZE", kForShards,
       [](const OptionValue& v, Options* o) { o->memoryBytes = ParseSize(v.option, v.text); },
       "budget of the frames a run holds, such as 4G or 512M (default: a quarter of the "
       "machine's memory); where one session's frames do not fit, it converts one at a time, "
       "and where its smoothing window does not fit, its frames are decoded again as the "
       "renders ask for them (the same bytes, slower); a run that does not fit even so is "
       "refused with the budget that would fit"},
      {"--profile", nullptr, kForApply, [](const OptionValue&, Options* o) { o->profile = true; },
       "print at the end where the run's time went: each stage's CPU and wall time (decoding, "
       "conversion in, rendering, conversion out, encoding) and how long each waited for the "
       "others"},
      {"--output-dir", "DIR", kForApply,
       [](const OptionValue& v, Options* o) { o->outputDir = NonEmpty(v, "a folder"); },
       "apply a batch of stills in one run: each INPUT is corrected on its own (as one apply "
       "would) into DIR under its own name, as many at once as there are cores and the memory "
       "budget holds; DIR is made when missing"},
      {"--png-compression", "N", kForApply,
       [](const OptionValue& v, Options* o) {
         o->pngCompression = int(CountIn(v, 0, 9, "a level from 0 to 9"));
       },
       "zlib level of PNG outputs, 0 (fastest) to 9 (smallest); default " +
           std::to_string(Options().pngCompression) +
           ", which writes several times faster than 6 for files a few percent larger"},
      {"-y", nullptr, kReadAndEncode | kForAnalyze | kForDemo,
       [](const OptionValue&, Options* o) { o->overwrite = true; }, "overwrite existing outputs"},
      {"-q", nullptr, kReadAndEncode | kForAnalyze | kForDemo,
       [](const OptionValue&, Options* o) {
         o->quiet = true;
         // Quiet also switches the progress line off, while --no-progress clears only this flag
         // and leaves the notes on.
         o->progress = false;
       },
       "quiet: no progress and no notes (a note is one line on stderr about what reading a file "
       "had to assume, or what the output cannot keep)"},
      {"--no-progress", nullptr, kReadAndEncode | kForAnalyze,
       [](const OptionValue&, Options* o) { o->progress = false; },
       "no progress line; the notes are still printed (for logs)"},
      {"--string-keys", nullptr, kForInfo,
       [](const OptionValue&, Options* o) { o->stringKeys = true; },
       "show the property list's name and category as the module writes them ($$$/... keys "
       "with their defaults), and the module's string table, rather than as a host shows them"},
      {"--shards", "N", kForPlan,
       [](const OptionValue& v, Options* o) {
         o->shards = int32_t(CountIn(v, 1, 100000, "a count from 1 to 100000"));
       },
       "split every clip into N shards"},
      {"--shard-frames", "K", kForPlan,
       [](const OptionValue& v, Options* o) {
         // The upper limit is the largest value an int32_t holds, so any count that is accepted
         // survives the cast.
         o->shardFrames = int32_t(CountIn(v, 1, INT32_MAX, "a number of frames above 0"));
       },
       "split every clip into shards of about K frames"},
      {"--json", nullptr, kForPlan, [](const OptionValue&, Options* o) { o->json = true; },
       "print the plan as JSON"},
      {"--slurm", "FILE", kForPlan,
       [](const OptionValue& v, Options* o) { o->slurmScript = NonEmpty(v, "a file name"); },
       "write the plan as a Slurm job array script to FILE and print how to submit it"},
      {"--tool", "PATH", kForPlan,
       [](const OptionValue& v, Options* o) { o->tool = NonEmpty(v, "a path"); },
       "the autocolor the lines run (default: this one)"},
  };
  return rows;
}

// The match is exact, so a shortened option such as "--frame" finds nothing. Returns null for an
// unknown option, leaving the caller to report it.
const OptionRow* FindOptionRow(const std::string& words) {
  for (const OptionRow& row : OptionRows())
    if (words == row.words) return &row;
  return nullptr;
}

// Returns the rate as a reduced fraction, from either "NUM/DEN" or a decimal. A decimal is taken
// literally: 23.976 becomes 23976/1000 and then 2997/125, not 24000/1001, so an NTSC rate has to
// be typed as a fraction to be exact.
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
    // At most six decimals are taken. An empty whole part counts as 0, so ".5" is read, but text
    // with neither part is refused. The limit of 1000000 lies well above the highest rate allowed,
    // so a value like 5000 gets the message about the range and not the one about the form.
    if (frac.size() > 6 || !ParseCount(whole.empty() ? "0" : whole, 1000000, &a) ||
        (dot != std::string::npos && !ParseCount(frac, 999999, &b)) ||
        (whole.empty() && frac.empty()))
      throw UsageError(bad);
    // The denominator gains a factor of ten for each decimal. For 29.97 it reaches 100, and the
    // numerator is 29 * 100 + 97 = 2997. The largest numerator is about 10^12, which is why both
    // are kept in 64 bits until reduced.
    for (size_t i = 0; i < frac.size(); ++i) den *= 10;
    num = uint64_t(a) * den + uint64_t(b);
  }
  // Has to come before the reduction: "0/0" would make the gcd 0 and the divisions below would
  // divide by zero.
  if (num == 0 || den == 0) throw UsageError("--fps: the rate must be above 0");
  const uint64_t g = std::gcd(num, den);
  num /= g;
  den /= g;
  // Tested after reduction, so that 25.000000 is judged as 25/1. Both ends of the range are
  // accepted, and passing the first two tests makes the casts in the return exact.
  if (num > UINT32_MAX || den > INT32_MAX || double(num) / double(den) > 1000.0 ||
      double(num) / double(den) < 0.001)
    throw UsageError("--fps: " + text + " is outside 0.001 to 1000 frames per second");
  return {uint32_t(num), uint32_t(den)};
}

// Returns microseconds. For "01:02:03.5" the loop over the leading fields gives 1 and then 1 * 60
// + 2 = 62 minutes, the last field adds 3 seconds to 62 * 60 for 3723, and the result is
// 3723500000.
int64_t ParseTime(const std::string& option, const std::string& text) {
  const std::string bad =
      option + ": \"" + text + "\" is not a time: seconds (12.5) or [HH:]MM:SS.mmm (01:02:03.5)";
  std::vector<std::string> fields;
  // Splits at every colon and keeps empty fields, so at least one field results even from empty
  // text, and fields.back() below is valid. A trailing colon leaves an empty last field, which
  // ParseFixed refuses.
  for (size_t start = 0;;) {
    const size_t colon = text.find(':', start);
    fields.push_back(text.substr(start, colon == std::string::npos ? colon : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (fields.size() > 3) throw UsageError(bad);
  // The first field may be large (90 seconds, 90 minutes); those after it
  // are minutes and seconds below 60.
  const int64_t kLimit = 99999;
  int64_t seconds = 0, whole = 0, micros = 0;
  // Goes over all fields but the last, which alone may have decimals. With a single field the loop
  // does not run.
  for (size_t i = 0; i + 1 < fields.size(); ++i) {
    if (!ParseCount(fields[i], i == 0 ? kLimit : 59, &whole)) throw UsageError(bad);
    seconds = seconds * 60 + whole;
  }
  // A lone field is plain seconds and may reach 99999 * 3600 = 359996400, the same span as 99999
  // hours. After a colon, seconds stop at 59. These limits keep the final product near 3.6 *
  // 10^14, far inside int64_t.
  if (!ParseFixed(fields.back(), 6, fields.size() == 1 ? kLimit * 3600 : 59, &whole, &micros))
    throw UsageError(bad);
  // When there were colons, `seconds` holds minutes at this point, hence the factor of 60.
  seconds = (fields.size() == 1 ? 0 : seconds * 60) + whole;
  return seconds * 1000000 + micros;
}

int64_t ParseBitRate(const std::string& option, const std::string& text) {
  const std::string bad =
      option + ": \"" + text + "\" is not a bit rate (bits a second: 2500k, 1.5M, 128000)";
  // Units are powers of 1000, unlike those of ParseSize. Only k may be written in either case;
  // "8m" is not taken as mega.
  static const std::pair<char, int64_t> kUnits[] = {
      {'k', 1000}, {'K', 1000}, {'M', 1000000}, {'G', 1000000000}};
  int64_t unit = 1;
  std::string digits = text;
  // Compares with `text`, which does not change, and not with `digits`. As the suffixes differ
  // from one another, at most one matches and one character is removed.
  for (const auto& [suffix, scale] : kUnits)
    if (!text.empty() && text.back() == suffix) {
      unit = scale;
      digits.pop_back();
    }
  int64_t whole = 0, fraction = 0;
  if (!ParseFixed(digits, 3, 1000000000, &whole, &fraction)) throw UsageError(bad);
  // The fraction is in thousandths, so 1.5M is 1 * 1000000 + 500 * 1000000 / 1000 = 1500000.
  // Multiplying before dividing matters, since 500 / 1000 would be 0 in integers. Without a suffix
  // the fraction is less than one bit and drops out. The largest product is 10^9 * 10^9 = 10^18,
  // which still fits int64_t.
  const int64_t bits = whole * unit + fraction * unit / 1000;
  // Judged on the final number of bits, so a bare "8" is refused as below 1k. Both limits
  // themselves are accepted.
  if (bits < 1000 || bits > 100000000000LL)
    throw UsageError(option + ": " + text + " is outside 1k to 100G bits a second");
  return bits;
}

// Returns bytes. Suffixes are powers of 1024 in either case, and decimals have no handling of
// their own here: 4G is 4 << 30 = 4294967296.
uint64_t ParseSize(const std::string& option, const std::string& text) {
  const std::string bad = option + ": \"" + text + "\" is not a size (4G, 512M, 1048576)";
  // Must come first, because back() on an empty string is undefined.
  if (text.empty()) throw UsageError(bad);
  static const std::string kUnits = "KMGT";
  // The place of the letter in "KMGT" later gives the power, so the order of that string matters.
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF, which a plain char may hold.
  const size_t unit = kUnits.find(char(std::toupper(static_cast<unsigned char>(text.back()))));
  const std::string digits = unit == std::string::npos ? text : text.substr(0, text.size() - 1);
  int64_t n = 0;
  if (!ParseCount(digits, int64_t(1) << 40, &n) || n == 0) throw UsageError(bad);
  // Each unit is ten bits more than the one before: K is at index 0 and shifts by 10, T is at
  // index 3 and shifts by 40.
  const int shift = unit == std::string::npos ? 0 : 10 * int(unit + 1);
  // Tests before shifting, as bits shifted out would be lost silently. The result may be at most
  // 2^63: with T the count can go up to 2^23 = 8388608. A plain number is already held to 2^40
  // above.
  if (shift > 0 && uint64_t(n) > (uint64_t(1) << (63 - shift))) throw UsageError(bad);
  return uint64_t(n) << shift;
}

}  // namespace autocolor::cli

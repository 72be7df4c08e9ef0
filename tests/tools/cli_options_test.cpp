// The command line: what parses into what, what is refused and why, and
// keyed values that agree with the host's own timeline arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "cli_errors.h"
#include "command_line/cli_options.h"
#include "command_line/option_rows.h"
#include "commands.h"
#include "hostkit/session.h"
#include "media/sequence/sequence_pattern.h"

namespace autocolor::cli {
namespace {

// The module's parameters as the tool reads them.
const ParamTable& ModuleTable() {
  static const ParamTable table = ReadParamTable(AUTOCOLOR_MODULE_PATH);
  return table;
}

// Parses `args` with the parameter table `table`; `plugin` receives the
// value the table was asked for with.
Options Parse(std::vector<std::string> args, const ParamTable& table = ModuleTable(),
              std::string* plugin = nullptr) {
  args.insert(args.begin(), "autocolor");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  return ParseCommandLine(int(argv.size()), argv.data(), [&](const std::string& asked) {
    if (plugin) *plugin = asked;
    return table;
  });
}

// The index of the module's parameter `name`.
int32_t IndexOf(const char* name) {
  return ModuleTable().Require(name).index;
}

TEST(CommandLineTest, ApplyTakesValuesKeysAndFlags) {
  const Options o = Parse({"apply",
                           "--smoothing",
                           "0.5",
                           "--black-clip",
                           "0:0.1,48:2.5",
                           "--scene-detect",
                           "--white-clip=3",
                           "--blend",
                           "25",
                           "--fps",
                           "30000/1001",
                           "--depth",
                           "16",
                           "--host",
                           "editing",
                           "--frames",
                           "2-9",
                           "-y",
                           "-q",
                           "in.mov",
                           "out.mkv"});
  EXPECT_EQ(o.command, Command::kApply);
  EXPECT_EQ(o.input, "in.mov");
  EXPECT_EQ(o.output, "out.mkv");
  auto given = [&](const char* name) { return o.params.at(IndexOf(name)); };
  EXPECT_EQ(given(kSmoothingName).keys.front().value, 0.5);
  EXPECT_FALSE(given(kSmoothingName).keyed);
  ASSERT_TRUE(given(kBlackClipName).keyed);
  ASSERT_EQ(given(kBlackClipName).keys.size(), 2u);
  EXPECT_EQ(given(kBlackClipName).keys[1].frame, 48);
  EXPECT_EQ(given(kBlackClipName).keys[1].value, 2.5);
  EXPECT_EQ(given(kSceneDetectName).keys.front().value, 1.0);  // a checkbox alone is on
  EXPECT_EQ(given(kWhiteClipName).keys.front().value, 3.0);
  EXPECT_EQ(o.params.count(IndexOf(kSnapNeutralName)), 0u);  // not given: the module's default
  EXPECT_EQ(given("Blend With Original").keys.front().value, 25.0);
  EXPECT_EQ(o.fps.num, 30000u);
  EXPECT_EQ(o.fps.den, 1001u);
  EXPECT_EQ(o.depth, DepthChoice::k16);
  EXPECT_EQ(o.host, hostkit::HostKind::kEditing);
  EXPECT_EQ(o.frames->first, 2);
  EXPECT_EQ(o.frames->last, 9);
  EXPECT_TRUE(o.overwrite);
  EXPECT_TRUE(o.quiet);
}

TEST(CommandLineTest, CheckboxKeysAreTakenOnlyWhenTheyLookLikeKeys) {
  const int32_t snap = IndexOf(kSnapNeutralName);
  const Options keyed = Parse({"apply", "--snap-neutral", "0:0,100:1", "a.png", "b.png"});
  ASSERT_TRUE(keyed.params.at(snap).keyed);
  EXPECT_EQ(keyed.params.at(snap).keys[1].value, 1.0);
  EXPECT_EQ(keyed.input, "a.png");
  const Options alone = Parse({"apply", "--snap-neutral", "a.png", "b.png"});
  EXPECT_EQ(alone.params.at(snap).keys.front().value, 1.0);
  EXPECT_EQ(alone.input, "a.png");
  EXPECT_EQ(alone.output, "b.png");
}

// plan hands each option as it was written to the lines that take it:
// apply's to every shard, how the input is read and the output encoded to
// the join as well; its own options, --plugin and the operands it keeps.
TEST(CommandLineTest, PlanPassesOptionsToTheLinesThatTakeThem) {
  const Options o = Parse({"plan",
                           "--shards",
                           "4",
                           "--white-clip=0:0.1,9:2",
                           "--snap-neutral",
                           "0:0,5:1",
                           "--scene-detect",
                           "--json",
                           "--gop",
                           "50",
                           "--codec=h264",
                           "-an",
                           "--sessions",
                           "3",
                           "-y",
                           "--plugin",
                           "m.so",
                           "a.mov",
                           "b.mov",
                           "out"});
  EXPECT_EQ(o.command, Command::kPlan);
  EXPECT_EQ(o.shards, 4);
  EXPECT_TRUE(o.json);
  EXPECT_EQ(o.encode.gop, 50);
  EXPECT_EQ(o.plugin, "m.so");
  EXPECT_EQ(o.inputs, (std::vector<std::string>{"a.mov", "b.mov"}));
  EXPECT_EQ(o.output, "out");
  EXPECT_EQ(o.applyArgs,
            (std::vector<std::string>{"--white-clip=0:0.1,9:2", "--snap-neutral", "0:0,5:1",
                                      "--scene-detect", "--gop", "50", "--codec=h264", "-an",
                                      "--sessions", "3", "-y"}));
  EXPECT_EQ(o.joinArgs, (std::vector<std::string>{"--gop", "50", "--codec=h264", "-an", "-y"}));
  const Options join =
      Parse({"join", "-y", "--crf", "20", "in.mov", "out.mov", "p1.mov", "p2.mov"});
  EXPECT_EQ(join.input, "in.mov");
  EXPECT_EQ(join.output, "out.mov");
  EXPECT_EQ(join.inputs, (std::vector<std::string>{"p1.mov", "p2.mov"}));
  EXPECT_TRUE(join.overwrite);
  EXPECT_EQ(join.encode.crf, 20);
}

TEST(CommandLineTest, DefaultsOfTheToolsOwnOptions) {
  const Options o = Parse({"analyze", "clip.mkv"});
  EXPECT_TRUE(o.params.empty());  // the module's defaults stand
  EXPECT_EQ(o.fps.num, 25u);
  EXPECT_EQ(o.depth, DepthChoice::kAuto);
  EXPECT_EQ(o.host, hostkit::HostKind::kCompositing);
  EXPECT_EQ(Parse({"demo"}).demoDir, "autocolor-demo");
}

// The options are what a module declares: its ranges and defaults, an
// option named after a parameter the tool has no words for, none for a
// frame; and the table comes from the module --plugin names, wherever the
// option stands.
TEST(CommandLineTest, ParameterOptionsFollowTheModule) {
  std::vector<hostkit::ParamDefinition> defs(3);
  defs[0].type = kKxParamLayer;
  defs[1] = {1, kBlackClipName, kKxParamFloatSlider, 0, 1.5, 1.0, 2.0};
  defs[2] = {2, "Glow (extra)", kKxParamCheckbox, 0, 1.0};
  const ParamTable table(defs);
  ASSERT_EQ(table.options().size(), 2u);
  const ParamOption& clip = table.Require(kBlackClipName);
  EXPECT_EQ(clip.option, "black-clip");
  EXPECT_EQ(clip.defaultValue, 1.5);
  EXPECT_EQ(table.options()[1].option, "glow-extra");
  EXPECT_EQ(table.options()[1].defaultValue, 1.0);

  std::string plugin;
  const Options o = Parse({"apply", "--black-clip", "2", "--glow-extra", "0:0,5:1", "--plugin",
                           "other.so", "a.png", "b.png"},
                          table, &plugin);
  EXPECT_EQ(plugin, "other.so");
  EXPECT_EQ(o.params.at(1).keys.front().value, 2.0);
  EXPECT_TRUE(o.params.at(2).keyed);
  EXPECT_EQ(TimelineOf(clip, {}).ValueAt(7, {25, 1}), 1.5);
  for (const char* value : {"0.5", "2.5"}) {
    try {
      Parse({"apply", "--black-clip", value, "a.png", "b.png"}, table);
      ADD_FAILURE() << value << " accepted";
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find("outside 1 to 2"), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(Parse({"apply", "--blend", "5", "a.png", "b.png"}, table), UsageError);
}

// --help needs no module; a module that cannot be read fails the commands
// that take parameters, whose options it would declare.
TEST(CommandLineTest, HelpReadsNoModule) {
  const auto unreadable = [](const std::string&) -> ParamTable { throw RunError("no module"); };
  const char* help[] = {"autocolor", "apply", "--plugin", "none.so", "--help"};
  EXPECT_EQ(ParseCommandLine(5, help, unreadable).command, Command::kHelp);
  EXPECT_EQ(ParseCommandLine(5, help, unreadable).plugin, "none.so");
  const char* apply[] = {"autocolor", "apply", "a.png", "b.png"};
  EXPECT_THROW(ParseCommandLine(4, apply, unreadable), RunError);
}

TEST(CommandLineTest, FrameRatesParseExactly) {
  EXPECT_EQ(ParseFrameRate("25").num, 25u);
  const FrameRate ntsc = ParseFrameRate("29.97");
  EXPECT_EQ(ntsc.num, 2997u);
  EXPECT_EQ(ntsc.den, 100u);
  const FrameRate reduced = ParseFrameRate("50/2");
  EXPECT_EQ(reduced.num, 25u);
  EXPECT_EQ(reduced.den, 1u);
}

// Times and bit rates as ffmpeg takes them: seconds or [HH:]MM:SS.mmm to
// the microsecond, bits a second with k, M and G.
TEST(CommandLineTest, TimesAndBitRatesParseAsFfmpegTakesThem) {
  const std::pair<const char*, int64_t> times[] = {
      {"0", 0},           {"12.5", 12500000},         {".25", 250000},    {"90", 90000000},
      {"1:30", 90000000}, {"01:02:03.5", 3723500000}, {"0:00.000001", 1}, {"100:00", 6000000000}};
  for (const auto& [text, us] : times) EXPECT_EQ(ParseTime("--from", text), us) << text;
  for (const char* bad : {"", "1.", "-1", "1:60", "1:2:3:4", "a", "1.1234567", "1:-5", "1e3"})
    EXPECT_THROW(ParseTime("--from", bad), UsageError) << bad;
  const std::pair<const char*, int64_t> rates[] = {{"128000", 128000},
                                                   {"128k", 128000},
                                                   {"1.5M", 1500000},
                                                   {"2500K", 2500000},
                                                   {"1G", 1000000000}};
  for (const auto& [text, bits] : rates) EXPECT_EQ(ParseBitRate("--bitrate", text), bits) << text;
  for (const char* bad : {"", "k", "fast", "1.5.5M", "-1M", "999", "1T"})
    EXPECT_THROW(ParseBitRate("--bitrate", bad), UsageError) << bad;
  const Options o = Parse({"apply", "--crf", "18.5", "--from", "1.5", "--to", "2", "a", "b"});
  EXPECT_EQ(o.encode.crf, 18.5);
  EXPECT_EQ(o.fromUs, 1500000);
  EXPECT_EQ(o.toUs, 2000000);
}

// A command line and a piece of the message it must be refused with.
struct Refusal {
  std::vector<std::string> args;
  const char* message;
};

class RefusedCommandLineTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedCommandLineTest, SaysWhy) {
  try {
    Parse(GetParam().args);
    FAIL() << "accepted";
  } catch (const UsageError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedCommandLineTest,
    ::testing::Values(
        Refusal{{}, "no command"}, Refusal{{"correct", "a", "b"}, "unknown command"},
        Refusal{{"apply", "a.png"}, "usage: autocolor apply"},
        Refusal{{"apply", "a", "b", "c"}, "usage: autocolor apply"},
        Refusal{{"apply", "--bogus", "a", "b"}, "unknown option --bogus"},
        Refusal{{"apply", "--black-clip", "11", "a", "b"}, "outside 0 to 10"},
        Refusal{{"apply", "--blend", "-1", "a", "b"}, "outside 0 to 100"},
        Refusal{{"apply", "--smoothing", "fast", "a", "b"}, "is not a number"},
        Refusal{{"apply", "--black-clip", "nan", "a", "b"}, "is not a number"},
        Refusal{{"apply", "--black-clip", "5:1,2:2", "a", "b"}, "must ascend"},
        Refusal{{"apply", "--black-clip", "0:1,x:2", "a", "b"}, "is not FRAME:VALUE"},
        Refusal{{"apply", "--snap-neutral=0:2", "a", "b"}, "0 or 1"},
        Refusal{{"apply", "--fps", "0", "a", "b"}, "above 0"},
        Refusal{{"plan", "a", "b"}, "one of --shards N and --shard-frames K"},
        Refusal{{"plan", "--shards", "0", "a", "b"}, "from 1 to 100000"},
        Refusal{{"plan", "--shard-frames", "x", "a", "b"}, "above 0"},
        Refusal{{"plan", "--shards", "2", "--json", "--slurm", "j", "a", "b"}, "--json or --slurm"},
        Refusal{{"plan", "--shards", "2", "a"}, "usage: autocolor plan"},
        Refusal{{"join", "a", "b"}, "usage: autocolor join"},
        Refusal{{"apply", "--gop", "0", "a", "b"}, "from 1 to 100000"},
        Refusal{{"analyze", "--segment", "a"}, "--segment is not an option"},
        Refusal{{"join", "--sessions", "2", "a", "b", "c"}, "--sessions is not an option of join"},
        Refusal{{"apply", "--fps", "abc", "a", "b"}, "not a frame rate"},
        Refusal{{"apply", "--depth", "12", "a", "b"}, "not 8, 16 or auto"},
        Refusal{{"apply", "--host", "web", "a", "b"}, "not compositing or editing"},
        Refusal{{"apply", "--frames", "9-2", "a", "b"}, "ends before it starts"},
        Refusal{{"apply", "--frames", "-2", "a", "b"}, "not A-B"},
        Refusal{{"apply", "--start", "-1", "a", "b"}, "not a frame number"},
        Refusal{{"apply", "--black-clip"}, "needs a value"},
        Refusal{{"info", "--black-clip", "1"}, "not an option of info"},
        Refusal{{"analyze", "--report", "r.html", "a"}, "not an option of analyze"},
        Refusal{{"analyze", "--cube-3d", "257", "--cube", "c.cube", "a"},
                "not a number of points from 2 to 256"},
        Refusal{{"apply", "-y=1", "a", "b"}, "unknown option -y=1"},
        Refusal{{"--version", "x"}, "nothing may follow"},
        Refusal{{"apply", "--snap-neutral", "yes", "a", "b"}, "is a checkbox: it takes 0 or 1"},
        Refusal{{"apply", "--snap-neutral=on", "a", "b"}, "is a checkbox: it takes 0 or 1"},
        Refusal{{"apply", "--crf", "18,5", "a", "b"}, "is not a rate factor from 0 to 63"},
        Refusal{{"apply", "--crf", "64", "a", "b"}, "is not a rate factor from 0 to 63"},
        Refusal{{"apply", "--frames", "0-9", "--to", "1", "a", "b"}, "each choose the frames"},
        Refusal{{"apply", "--from", "2", "--to", "1.5", "a", "b"}, "--to must come after --from"},
        Refusal{{"apply", "--audio-codec", "copy", "--audio-bitrate", "96k", "a", "b"},
                "--audio-codec copy copies it"},
        Refusal{{"apply", "-an", "--audio-bitrate", "96k", "a", "b"}, "cannot encode it too"}));

// How a run uses the machine: sessions, the memory budget, PNG level.
TEST(CommandLineTest, RunOptionsParseAndRefuseWhatTheyCannotTake) {
  const Options o = Parse({"apply", "--sessions", "4", "--memory", "512M", "--png-compression", "9",
                           "a.mkv", "b_%03d.png"});
  EXPECT_EQ(o.sessions, 4);
  EXPECT_EQ(o.memoryBytes, uint64_t(512) << 20);
  EXPECT_EQ(o.pngCompression, 9);
  const Options defaults = Parse({"apply", "a.mkv", "b.mkv"});
  EXPECT_EQ(defaults.sessions, 0);  // one per core
  EXPECT_EQ(defaults.memoryBytes, 0u);
  EXPECT_EQ(ParseSize("--memory", "3g"), uint64_t(3) << 30);
  EXPECT_EQ(ParseSize("--memory", "1048576"), uint64_t(1) << 20);
  const std::pair<std::vector<std::string>, const char*> refused[] = {
      {{"apply", "--sessions", "0", "a", "b"}, "from 1 to 256"},
      {{"apply", "--sessions", "300", "a", "b"}, "from 1 to 256"},
      {{"apply", "--memory", "4X", "a", "b"}, "not a size"},
      {{"apply", "--memory", "0", "a", "b"}, "not a size"},
      {{"apply", "--memory", "99999999T", "a", "b"}, "not a size"},
      {{"apply", "--png-compression", "10", "a", "b"}, "from 0 to 9"},
      {{"analyze", "--memory", "1G", "a"}, "not an option of analyze"},
  };
  for (const auto& [args, message] : refused) {
    try {
      Parse(args);
      ADD_FAILURE() << args[2] << " " << args[3] << " accepted";
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

// A value each kind of option value takes, by the name --help gives it.
std::string ExampleValue(const std::string& value) {
  const std::map<std::string, std::string> examples = {{"N", "1"},
                                                       {"K", "1"},
                                                       {"RATE", "25"},
                                                       {"8|16|auto", "8"},
                                                       {"A-B", "0-1"},
                                                       {"PATH", "x"},
                                                       {"NAME", "x"},
                                                       {"SIZE", "1G"},
                                                       {"FILE", "x"},
                                                       {"DIR", "x"},
                                                       {"compositing|editing", "editing"},
                                                       {"POINTS", "17"},
                                                       {"TIME", "1.5"},
                                                       {"BITRATE", "2M"}};
  const auto found = examples.find(value);
  if (found == examples.end()) ADD_FAILURE() << "no example value for " << value;
  return found == examples.end() ? "" : found->second;
}

// The operands that command `c` takes, with what plan needs besides; apply
// takes one or more inputs only with --output-dir.
std::vector<std::string> OperandsOf(const CommandRow& c, const OptionRow& row) {
  std::vector<std::string> args;
  const std::string words = row.words;
  if (c.command == Command::kPlan && words != "--shards" && words != "--shard-frames")
    args = {"--shards", "2"};
  const std::vector<std::string> names = {"a.mkv", "b.mkv", "c.mkv"};
  const bool batch = std::string(row.words) == "--output-dir";
  const size_t count = c.command == Command::kApply && !batch ? 2 : c.minOperands;
  args.insert(args.end(), names.begin(), names.begin() + std::min<size_t>(count, 3));
  return args;
}

// Every option row is taken by the commands its row names and refused by
// the others; plan hands it on to the shards' lines when apply takes it and
// to the join's when join does.
TEST(CommandLineTest, EveryOptionGoesWhereItsRowSays) {
  for (const OptionRow& row : OptionRows()) {
    std::vector<std::string> option = {row.words};
    if (row.value) option.push_back(ExampleValue(row.value));
    for (const CommandRow& c : CommandRows()) {
      std::vector<std::string> args = {c.word};
      args.insert(args.end(), option.begin(), option.end());
      const std::vector<std::string> operands = OperandsOf(c, row);
      args.insert(args.end(), operands.begin(), operands.end());
      const bool takes = (row.commands & c.mask) != 0;
      try {
        const Options o = Parse(args);
        EXPECT_TRUE(takes) << c.word << " took " << row.words;
        if (c.command != Command::kPlan || option[0] == "--plugin") continue;
        auto has = [&](const std::vector<std::string>& kept) {
          return std::search(kept.begin(), kept.end(), option.begin(), option.end()) != kept.end();
        };
        EXPECT_EQ(has(o.applyArgs), (row.commands & kForApply) != 0) << row.words;
        EXPECT_EQ(has(o.joinArgs), (row.commands & kForJoin) != 0) << row.words;
      } catch (const UsageError& e) {
        EXPECT_FALSE(takes) << c.word << " " << row.words << ": " << e.what();
        EXPECT_EQ(std::string(e.what()), row.words + std::string(" is not an option of ") + c.word);
      }
    }
  }
}

TEST(SequencePatternTest, FormatsAndMatchesFrameNumbers) {
  const SequencePattern p = *SequencePattern::Parse("dir/shot_%04d.png");
  EXPECT_EQ(p.Format(7), "dir/shot_0007.png");
  EXPECT_EQ(p.Format(12345), "dir/shot_12345.png");
  EXPECT_EQ(p.Match("dir/shot_0042.png"), 42);
  EXPECT_EQ(p.Match("dir/shot_42.png"), std::nullopt);
  EXPECT_EQ(p.Match("dir/shot_0042.tif"), std::nullopt);
  const SequencePattern plain = *SequencePattern::Parse("f%d.tif");
  EXPECT_EQ(plain.Match("f01.tif"), std::nullopt);  // "01" is not how %d writes 1
  EXPECT_EQ(plain.Match("f1.tif"), 1);
  EXPECT_FALSE(SequencePattern::Parse("100%%.png"));
  EXPECT_THROW(SequencePattern::Parse("a%d_%d.png"), UsageError);
  EXPECT_THROW(SequencePattern::Parse("%d/a.png"), UsageError);
}

// oiiotool's frame numbers: '#' is four digits and '@' one, a run of them
// between separators; beside a letter or digit they are part of a name.
TEST(SequencePatternTest, TakesOiiotoolsHashesAndAts) {
  struct Case {
    const char* pattern;
    const char* frame7;  // the name of frame 7, or null: no pattern
  };
  for (const Case& c :
       {Case{"dir/shot.#.exr", "dir/shot.0007.exr"}, Case{"shot_@@@@.png", "shot_0007.png"},
        Case{"shot.@.png", "shot.7.png"}, Case{"s-#@@.tif", "s-000007.tif"},
        Case{"#.jpg", "0007.jpg"}, Case{"dir#/a.png", nullptr}, Case{"take#1.png", nullptr},
        Case{"me@home.jpg", nullptr}, Case{"no_#x.png", nullptr}}) {
    const std::optional<SequencePattern> p = SequencePattern::Parse(c.pattern);
    EXPECT_EQ(p ? p->Format(7) : "(none)", c.frame7 ? c.frame7 : "(none)") << c.pattern;
  }
  EXPECT_EQ(SequencePattern::Parse("shot.#.exr")->Match("shot.0042.exr"), 42);
  EXPECT_THROW(SequencePattern::Parse("shot.####.exr"), UsageError);  // 16 digits
  EXPECT_THROW(SequencePattern::Parse("a_#_%d.png"), UsageError);
}

}  // namespace
}  // namespace autocolor::cli

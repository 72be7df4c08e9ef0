#include "command_line/cli_options.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "cli_errors.h"
#include "command_line/option_rows.h"
#include "engine/terminal_text.h"

namespace autocolor::cli {
namespace {

// Refuses option `name`, taken by the commands of CommandMask `commands`,
// for the command being parsed.
void CheckCommandTakes(const std::string& name, Command command, unsigned commands) {
  const CommandRow* row = FindCommandRow(command);
  if (!row) throw UsageError(name + " is not an option of this command");
  if ((row->mask & commands) == 0) throw UsageError(name + " is not an option of " + row->word);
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
  if (const OptionRow* row = FindOptionRow(name)) {
    CheckCommandTakes(name, o->command, row->commands);
    if (!row->value && inlineValue) throw UsageError(name + " takes no value");
    const std::string value = row->value ? args.ValueOf(name, inlineValue) : std::string();
    row->store({name, value}, o);
    *commands = row->commands;
    return true;
  }
  const ParamOption* p = name.rfind("--", 0) == 0 ? table().FindOption(name.substr(2)) : nullptr;
  if (!p) return false;
  *commands = kForParams;
  CheckCommandTakes(name, o->command, *commands);
  std::string text;
  if (p->kind == ParamKind::kCheckbox) {
    // A checkbox alone switches on; a value or keys follow only when they
    // look like one.
    if (inlineValue)
      text = *inlineValue;
    else if (!args.Done() && LooksLikeValue(args.Peek()))
      text = args.Take();
    else if (!args.Done() && IsOnOffWord(args.Peek()))
      throw UsageError(CheckboxRefusal(*p, args.Peek()));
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
  for (const CommandRow& c : CommandRows())
    if (word == c.word) return c.command;
  if (word == "--help" || word == "-h" || word == "help") return Command::kHelp;
  if (word == "--version") return Command::kVersion;
  throw UsageError("unknown command \"" + word + "\" (try autocolor --help)");
}

void CheckOperands(const std::vector<std::string>& operands, Options* o) {
  const CommandRow* row = FindCommandRow(o->command);
  if (operands.size() < row->minOperands || operands.size() > row->maxOperands)
    throw UsageError(std::string("usage: autocolor ") + row->usage);
  row->take(operands, o);
}

// Refuses options that contradict one another.
void CheckTogether(const Options& o) {
  const EncodeOptions& e = o.encode;
  if (e.dropAudio && (!e.audioCodec.empty() || e.audioBitRate))
    throw UsageError(std::string("-an drops the audio; ") +
                     (e.audioBitRate ? "--audio-bitrate" : "--audio-codec") +
                     " cannot encode it too");
  if (e.audioBitRate && e.audioCodec == "copy")
    throw UsageError(
        "--audio-bitrate applies to audio that is encoded; --audio-codec copy copies it");
  if (o.frames && (o.fromUs || o.toUs))
    throw UsageError(std::string("--frames and ") + (o.fromUs ? "--from" : "--to") +
                     " each choose the frames: give one");
  if (o.fromUs && o.toUs && *o.toUs <= *o.fromUs) throw UsageError("--to must come after --from");
}

}  // namespace

// `arg` as one word of a shell command.  A word with a control character
// is quoted as $'...', escapes and all: in single quotes a newline would
// end the line, and GNU parallel or a script read line by line would run
// what follows it.  bash (Slurm's scripts, GNU parallel under bash) reads
// the word back byte for byte; a shell without $'...' (dash) reads another
// name, which fails, and runs nothing of it: the word holds no quote but
// its own two, so no shell ends it early.
std::string ShellQuote(const std::string& arg) {
  const bool plain = !arg.empty() && arg.find_first_not_of(
                                         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                         "0123456789_-+=/.,:@%") == std::string::npos;
  if (plain) return arg;
  if (HoldsControls(arg)) return "$'" + EscapeControls(arg, "\\'") + "'";
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string CommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& a : argv) line += (line.empty() ? "" : " ") + ShellQuote(a);
  return line;
}

Options ParseCommandLine(int argc, const char* const* argv, const ParamTableSource& source) {
  Options o;
  std::vector<std::string> words(argv, argv + argc);
  words[0] = std::filesystem::path(words[0]).filename().string();
  o.commandLine = CommandLine(words);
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
      o.helpTopic = o.command;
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
  CheckTogether(o);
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

}  // namespace autocolor::cli

// The tool's commands and options as rows of two tables.
//
// A command is one row: the word that names it, its usage, how many
// operands it takes and what they become, and its summary for --help.  An
// option is one row: the words that name it, the commands that take it, how
// its value is read into Options, and its line of --help.  The parser and
// the help read the same rows, so an option is added by adding its row (and
// the field of Options it sets); the effect parameters' options are not
// rows here but come from the module (param_options.h).
#pragma once

#include <string>
#include <vector>

#include "command_line/cli_options.h"

namespace autocolor::cli {

// Which commands take an option, as a set of bits.
enum CommandMask : unsigned {
  kForApply = 1,
  kForAnalyze = 2,
  kForInfo = 4,
  kForDemo = 8,
  kForPlan = 16,
  kForJoin = 32,
};

// What a plan hands on: an option apply takes goes on every shard's line,
// one join takes on the join's, as they were given.
inline constexpr unsigned kForShards = kForApply | kForPlan;
inline constexpr unsigned kForJoins = kForJoin | kForPlan;
// How the input is read, and how the output is encoded: the shards and the
// join must agree on both.
inline constexpr unsigned kReadAndEncode = kForShards | kForJoins;
// The commands that take the effect parameters' options.
inline constexpr unsigned kForParams = kForShards | kForAnalyze;

// One command that takes options and operands.
struct CommandRow {
  Command command;     // what it runs
  const char* word;    // the word that names it on the command line
  unsigned mask;       // its bit in an option's commands
  const char* usage;   // after "autocolor ", in --help and usage errors
  size_t minOperands;  // operands it needs
  size_t maxOperands;  // operands it takes at most
  void (*take)(const std::vector<std::string>& operands, Options* o);  // what they become
  const char* summary;                                                 // what it does, for --help
};

// The commands, in the order --help lists them.
const std::vector<CommandRow>& CommandRows();

// The row of `command`, or null for --help and --version.
const CommandRow* FindCommandRow(Command command);

// An option's value as its parser sees it.
struct OptionValue {
  const std::string& option;  // the option as typed, for messages
  const std::string& text;    // its value; empty for a flag
};

// One option of the tool's own.
struct OptionRow {
  const char* words;                              // as typed, with its dashes
  const char* value;                              // what --help calls its value; null: a flag
  unsigned commands;                              // CommandMask of the commands that take it
  void (*store)(const OptionValue&, Options* o);  // reads the value into `o`; throws UsageError
  std::string help;                               // its description in --help
};

// The options, in the order --help lists them.
const std::vector<OptionRow>& OptionRows();

// The row of the option typed as `words`, or null.
const OptionRow* FindOptionRow(const std::string& words);

}  // namespace autocolor::cli

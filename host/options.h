// The host's options as one table: each row names an option, its value, the modes it goes
// with and its help. Parsing, its checks, --help, the man page and the shell completions are
// all made from the rows.
#pragma once

#include <cstddef>
#include <string>

#include "host/host.h"

// Whether an option takes a value.
enum OptionValue {
  kValueNone,      // --links
  kValueRequired,  // --count N, or --count=N
  kValueOptional,  // --open [N]: the next argument when it is a number, or --open=N
  kValueRest,      // --on-new CMD ARGS...: every argument after it (ParseState::rest)
};

// What an option's value is, for the shells' completions.
enum ValueKind {
  kKindNone,    // no value
  kKindText,    // anything: nothing to offer
  kKindFile,    // a file name
  kKindFormat,  // an output format's name
};

// The bit of a mode in OptionRow::modes.
constexpr unsigned ModeBit(RunMode mode) { return 1u << mode; }
const unsigned kEveryMode = (1u << kModeCount) - 1;  // an option that goes with any mode

struct ParseState;

// One option of the host.
struct OptionRow {
  const char* name;       // "--count"
  const char* shortName;  // "-h"; nullptr for none
  const char* argument;   // the value's name in the help ("N"); nullptr for none
  OptionValue value;      // whether it takes one
  ValueKind kind;         // what the value is
  int mode;               // the RunMode it chooses; -1 for an option that chooses none
  unsigned modes;         // the ModeBits of the modes it goes with
  const char* excludes;   // an option it never goes with; nullptr for none
  const char* misplaced;  // the usage error for it outside its modes or with excludes
  bool listed;            // false: --help tells of it in another option's text
  const char* help;       // what it does, lines split by '\n' ("@formats@": the formats' list)
  // Sets what the option chooses from its value (nullptr when none was given). Returns 0, 1 for
  // --help, or 2 with *error set.
  int (*apply)(const std::string* value, ParseState* state, std::string* error);
};

// The rows, in the order --help lists them; *count set to their number.
const OptionRow* OptionRows(size_t* count);

// The help text of row with @formats@ replaced, its lines split by '\n' unwrapped.
std::string OptionHelp(const OptionRow& row);

// What --help prints.
std::string HelpText();

// The exit codes, as --help states them.
std::string ExitCodesText();

// Parses argv into *options. Returns 0 when the options are good, 1 for --help, 2 with *error
// set for bad usage.
int ParseOptions(int argc, char** argv, Options* options, std::string* error);

// The host's command line, parsed from its one table of options: which mode a command line
// chooses, what it sets, and the one usage error each misuse gets.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/options.h"
#include "host/render.h"

namespace {

// Parses args (without the program's name); *error gets the usage error.
int Parse(const std::vector<std::string>& args, Options* options, std::string* error) {
  // The program's name goes in as argv[0], since ParseOptions takes the same argument list as
  // main.
  std::vector<std::string> words = {"rdfticker-host"};
  words.insert(words.end(), args.begin(), args.end());
  // The pointers lead into the strings of words, so they are taken only after its last insertion:
  // a later one could move the strings and leave argv dangling. No null pointer closes argv as it
  // does main's, so the parser has to stop by the count.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  // The cases below rely on three results: 0 for a command line to run, 1 when help is asked for,
  // 2 for a usage error with its text in *error.
  return ParseOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

TEST(HostOptions, EachCommandLineChoosesOneModeAndItsValues) {
  struct Case {
    std::vector<std::string> args;
    RunMode mode;
    // 0 when --open comes without a number, and in the modes that have none.
    int openNumber;
    std::string add;  // --add's address
  };
  const Case cases[] = {
      {{}, kModeOnce, 0, ""},
      {{"--count", "3", "--links"}, kModeOnce, 0, ""},
      {{"--watch", "--watch"}, kModeWatch, 0, ""},  // the same mode twice is one mode
      {{"--open"}, kModeOpen, 0, ""},
      {{"--open", "7"}, kModeOpen, 7, ""},
      {{"--open=12"}, kModeOpen, 12, ""},
      {{"--open", "--feed", "2"}, kModeOpen, 0, ""},  // the next argument is no number
      {{"--add", "http://a/", "--add=http://b/", "--pick", "2"}, kModeAdd, 0, "http://b/"},
      {{"--import-opml", "f.opml"}, kModeImportOpml, 0, ""},
      {{"--export-opml"}, kModeExportOpml, 0, ""},
      {{"--init", "--config", "x.ini"}, kModeInit, 0, ""},
      {{"--status", "--count=2"}, kModeStatus, 0, ""},
      {{"--feed", "2", "--init"}, kModeInit, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Fresh for each case, so that no value set by one command line can pass for the result of the
    // next.
    Options options;
    std::string error;
    ASSERT_EQ(Parse(c.args, &options, &error), 0) << error;
    EXPECT_EQ(options.mode, c.mode);
    EXPECT_EQ(options.openNumber, c.openNumber);
    EXPECT_EQ(options.add, c.add);
  }
  Options options;
  std::string error;
  // --json counts as a word on the format too, so it replaces the conky chosen before it.
  EXPECT_EQ(Parse({"--format=conky", "--max-width", "40", "--interval", "0.5", "--json"}, &options,
                  &error), 0);
  EXPECT_EQ(options.render.format, kFormatJson);  // the last word on the format wins
  EXPECT_EQ(options.render.maxWidth, 40);
  EXPECT_EQ(options.interval, 0.5);
  EXPECT_EQ(Parse({"--count", "x", "--help"}, &options, &error), 2);  // errors come in order
  // Help ends the parse where it stands, so the bad count behind it is not reached; in the
  // opposite order the count fails first.
  EXPECT_EQ(Parse({"--help", "--count", "x"}, &options, &error), 1);
  EXPECT_EQ(Parse({"-h"}, &options, &error), 1);
}

TEST(HostOptions, EachMisuseGetsItsOwnUsageError) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Shared by each pair of clashing modes. An option that chooses a new mode has to be named here
  // as well, because the texts are compared whole.
  const std::string clash =
      "--init, --once, --watch, --import-opml, --export-opml, --add, --status, --open, --pause, "
      "--resume, --toggle-pause, --next, --previous and --version exclude each other";
  // Some cases pin down which check speaks. "--open 1001" takes 1001 as its number and reports the
  // range, not a stray argument. --all fails with --feed even in the default mode, where it is
  // otherwise allowed.
  const Case cases[] = {
      {{"--once", "--watch"}, clash},
      {{"--add", "http://a/", "--export-opml"}, clash},
      {{"--open", "2", "--status"}, clash},
      {{"--pause", "--next"}, clash},
      {{"--name", "N"}, "--name and --pick go with --add"},
      {{"--watch", "--pick", "2"}, "--name and --pick go with --add"},
      {{"--once", "--force"}, "--force goes with --add"},
      {{"--all", "--watch"}, "--all is for --once, without --feed"},
      {{"--all", "--open"}, "--all is for --once, without --feed"},
      {{"--all", "--feed", "1"}, "--all is for --once, without --feed"},
      {{"--status", "--feed", "1"}, "--feed is for --once, --watch and --open"},
      {{"--count"}, "--count needs a value"},
      {{"--links=yes"}, "--links takes no value"},
      {{"--bogus=1"}, "--bogus takes no value"},
      {{"stray"}, "unknown argument \"stray\""},
      {{"--module="}, "--module needs a path"},
      {{"--open=x"}, "--open wants a headline number from 1 to 1000, not \"x\""},
      {{"--open", "1001"}, "--open wants a headline number from 1 to 1000, not \"1001\""},
      {{"--count", "1001"}, "--count wants a whole number from 1 to 1000, not \"1001\""},
      {{"--interval", "0"}, "--interval wants a number of seconds above 0, not \"0\""},
      {{"--format", "waybar"},
       "--format wants plain, json, polybar, tmux, i3blocks, lemonbar or conky, not \"waybar\""},
      {{"--name", "a|b", "--add", "x"}, "--name wants a name without '|'"},
      {{"--image-options", "${exec x}"},
       "--image-options wants conky's image options, without $, { or }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Options options;
    std::string error;
    EXPECT_EQ(Parse(c.args, &options, &error), 2);
    EXPECT_EQ(error, c.error);
  }
}

// A row added to either table without the rest it needs would parse or render as something
// else without a word: each mode has its option, each misplaced option its error, each format
// its row.
TEST(HostOptions, TheTablesAreWhole) {
  size_t count = 0;
  const OptionRow* rows = OptionRows(&count);
  // Counts, for each mode, the rows that choose it.
  std::vector<int> choosers(kModeCount, 0);
  for (size_t i = 0; i < count; i++) {
    const OptionRow& row = rows[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(std::string(row.name).compare(0, 2, "--"), 0);
    EXPECT_NE(row.help, nullptr);
    // These two checks tie three fields together: a row that takes a value has both an argument
    // and a kind, and a row that takes none has neither.
    EXPECT_EQ(row.argument != nullptr, row.value != kValueNone);
    EXPECT_EQ(row.kind != kKindNone, row.value != kValueNone);
    // The text is needed just where an option can be out of place: it is limited to some modes, or
    // it excludes another option.
    EXPECT_EQ(row.misplaced != nullptr, row.modes != kEveryMode || row.excludes != nullptr);
    // The excluded option is given by its name, so renaming a row without changing this text would
    // leave an exclusion that matches nothing.
    if (row.excludes != nullptr) {
      bool named = false;
      for (size_t k = 0; k < count; k++) named = named || std::string(rows[k].name) == row.excludes;
      EXPECT_TRUE(named) << row.excludes << " is no option";
    }
    // A negative mode marks a row that chooses none, and must not be used as an index.
    if (row.mode >= 0) choosers[static_cast<size_t>(row.mode)]++;
    // Comparing with the earlier rows alone still covers each pair once.
    for (size_t k = 0; k < i; k++) EXPECT_STRNE(rows[k].name, row.name);
  }
  // With no row a mode could not be asked for by name; the default mode needs its own too.
  for (int mode = 0; mode < kModeCount; mode++) EXPECT_EQ(choosers[static_cast<size_t>(mode)], 1) << mode;

  size_t formats = 0;
  const OutputFormatRow* formatRows = OutputFormatRows(&formats);
  for (size_t i = 0; i < formats; i++) {
    // Addresses are compared, not contents: if two rows had the same format, the lookup could
    // return only one of them and the other would fail here.
    EXPECT_EQ(&FormatRowOf(formatRows[i].format), &formatRows[i]) << formatRows[i].name;
    // A JSON object is one line: no picture line in it.
    if (formatRows[i].object != nullptr) {
      EXPECT_EQ(formatRows[i].picture, kPictureNone) << formatRows[i].name;
    }
  }
}

}  // namespace

// The man page and the shell completions the build made and installs, read back against the
// host's option table: each lists every option the host takes and none it does not, and each
// shell reads its script and completes from it.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/options.h"
#include "host/render.h"
#include "tests/support/test_support.h"

namespace {

const std::string kDocs = RDFTICKER_HOST_DOCS;

// The option names of the table, long and short.
std::set<std::string> TableNames() {
  size_t count = 0;
  const OptionRow* rows = OptionRows(&count);
  std::set<std::string> names;
  for (size_t i = 0; i < count; i++) {
    names.insert(rows[i].name);
    if (rows[i].shortName != nullptr) names.insert(rows[i].shortName);
  }
  return names;
}

std::set<std::string> FormatNames() {
  size_t count = 0;
  const OutputFormatRow* rows = OutputFormatRows(&count);
  std::set<std::string> names;
  for (size_t i = 0; i < count; i++) names.insert(rows[i].name);
  return names;
}

// What command prints on its standard output (its standard error goes to a file of dir); the
// exit status in *status.
std::string Output(const std::string& command, const TempDir& dir, int* status) {
  FILE* pipe = popen((command + " 2>'" + (dir / "stderr") + "'").c_str(), "r");
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  *status = pclose(pipe);
  return out;
}

// The lines of text, without their newlines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The words of text split at white space.
std::set<std::string> Words(const std::string& text) {
  std::set<std::string> words;
  size_t at = 0;
  while ((at = text.find_first_not_of(" \t\n", at)) != std::string::npos) {
    size_t end = text.find_first_of(" \t\n", at);
    words.insert(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// text as one word of a POSIX shell.
std::string ShellWord(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool HaveProgram(const char* name) {
  return system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(HostDocs, TheManPageListsEveryOptionOnce) {
  std::string page = ReadFile(kDocs + "/rdfticker-host.1");
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(page.find('@'), std::string::npos) << "a marker left in the page";
  size_t options = page.find(".SH OPTIONS\n");
  size_t next = page.find(".SH ", options + 1);
  ASSERT_NE(options, std::string::npos);
  std::string section = page.substr(options, next - options);
  // Each entry's tag: "\fB\-\-name\fR" (the short name first, when there is one).
  std::vector<std::string> tagged;
  for (size_t at = 0; (at = section.find("\\fB", at)) != std::string::npos;) {
    size_t end = section.find("\\fR", at);
    std::string name = section.substr(at + 3, end - at - 3);
    std::string plain;
    for (size_t i = 0; i < name.size(); i++)
      if (name[i] != '\\') plain += name[i];
    tagged.push_back(plain);
    at = end;
  }
  std::set<std::string> once(tagged.begin(), tagged.end());
  EXPECT_EQ(once.size(), tagged.size()) << "an option listed twice";
  EXPECT_EQ(once, TableNames());
  for (const std::string& format : FormatNames())
    EXPECT_NE(section.find(format), std::string::npos) << format;
  EXPECT_NE(page.find(".SH EXIT STATUS\nExit codes: 0 done"), std::string::npos);
  EXPECT_NE(page.find(" 3 \\-\\-open found nothing"), std::string::npos);

  if (!HaveProgram("groff")) GTEST_SKIP() << "no groff to read the page";
  TempDir dir;
  int status = 0;
  Output("groff -man -Tutf8 -ww -z '" + kDocs + "/rdfticker-host.1'", dir, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(dir / "stderr"), "") << "groff warns";
}

TEST(HostDocs, BashCompletesEveryOptionAndTheValuesItKnows) {
  TempDir dir;
  WriteFile(dir / "feeds.opml", "");
  struct Case {
    std::string words;          // the command line so far, its last word the one completed
    std::set<std::string> offered;
  };
  std::set<std::string> longNames;
  for (const std::string& name : TableNames())
    if (name.compare(0, 2, "--") == 0) longNames.insert(name);
  const Case cases[] = {
      {"rdfticker-host ''", TableNames()},
      {"rdfticker-host --", longNames},
      {"rdfticker-host --for", {"--force", "--format"}},
      {"rdfticker-host --format ''", FormatNames()},
      {"rdfticker-host --format j", {"json"}},
      {"rdfticker-host --import-opml fe", {"feeds.opml"}},
      {"rdfticker-host --count ''", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    std::string script = "cd '" + dir.path + "' && source '" + kDocs +
                         "/rdfticker-host.bash' && COMP_WORDS=(" + c.words +
                         ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _rdfticker_host && "
                         "printf '%s\\n' \"${COMPREPLY[@]}\"";
    int status = 0;
    std::string out = Output("bash -c " + ShellWord(script), dir, &status);
    EXPECT_EQ(status, 0) << ReadFile(dir / "stderr");
    EXPECT_EQ(Words(out), c.offered);
  }
}

TEST(HostDocs, FishCompletesEveryOptionAndTheFormats) {
  if (!HaveProgram("fish")) GTEST_SKIP() << "no fish";
  TempDir dir;
  auto complete = [&](const std::string& line) {
    int status = 0;
    std::string script = "source '" + kDocs + "/rdfticker-host.fish'; complete -C " + ShellWord(line);
    std::string out = Output("fish --no-config -c " + ShellWord(script), dir, &status);
    EXPECT_EQ(status, 0) << ReadFile(dir / "stderr");
    std::set<std::string> offered;  // each line: a completion, a tab, its description
    for (const std::string& word : Lines(out)) offered.insert(word.substr(0, word.find('\t')));
    return offered;
  };
  std::set<std::string> longNames;
  for (const std::string& name : TableNames())
    if (name.compare(0, 2, "--") == 0) longNames.insert(name);
  EXPECT_EQ(complete("rdfticker-host --"), longNames);
  EXPECT_EQ(complete("rdfticker-host --format "), FormatNames());
}

// zsh reads its completion only inside its completion system: the script is checked for its
// syntax and for an item of each option.
TEST(HostDocs, ZshScriptNamesEveryOption) {
  std::string script = ReadFile(kDocs + "/_rdfticker-host");
  ASSERT_EQ(script.compare(0, 24, "#compdef rdfticker-host\n"), 0);
  std::set<std::string> specified;
  for (const std::string& line : Lines(script)) {
    if (line.compare(0, 3, "  '") != 0) continue;
    if (line.compare(3, 1, "(") == 0) {  // '(-h --help)'{-h,--help}'[...]'
      size_t open = line.find('{'), close = line.find('}');
      std::string both = line.substr(open + 1, close - open - 1);
      specified.insert(both.substr(0, both.find(',')));
      specified.insert(both.substr(both.find(',') + 1));
    } else {
      specified.insert(line.substr(3, line.find_first_of("=[", 3) - 3));
    }
  }
  EXPECT_EQ(specified, TableNames());
  size_t count = 0;
  const OutputFormatRow* formats = OutputFormatRows(&count);
  std::string values;
  for (size_t i = 0; i < count; i++) values += std::string(i == 0 ? "(" : " ") + formats[i].name;
  EXPECT_NE(script.find(values + ")'"), std::string::npos) << "the formats as --format's values";
  if (!HaveProgram("zsh")) GTEST_SKIP() << "no zsh";
  TempDir dir;
  int status = 0;
  Output("zsh -n '" + kDocs + "/_rdfticker-host'", dir, &status);
  EXPECT_EQ(status, 0) << ReadFile(dir / "stderr");
}

}  // namespace

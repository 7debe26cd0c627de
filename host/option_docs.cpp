// The man page's options and the completions of bash, zsh and fish, from the option table.
#include "host/option_docs.h"

#include <cstddef>
#include <string>

#include "host/options.h"
#include "host/render.h"

namespace {

// text with each line break made a space: one paragraph.
std::string OneParagraph(std::string text) {
  for (char& c : text)
    if (c == '\n') c = ' ';
  return text;
}

// text for roff: backslashes doubled, minus signs as \-, and a line never starting with a
// control character.
std::string Roff(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// text inside single quotes of a POSIX shell.
std::string ShellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// text inside single quotes of fish, which reads \' and \\ there.
std::string FishQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// text as the description in brackets of a zsh _arguments item, itself in single quotes.
std::string ZshDescription(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '[' || c == ']' || c == '\\') out += '\\';
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out;
}

// The formats' names, separated by spaces.
std::string FormatWords() {
  size_t count = 0;
  const OutputFormatRow* rows = OutputFormatRows(&count);
  std::string words;
  for (size_t i = 0; i < count; i++) words += std::string(i == 0 ? "" : " ") + rows[i].name;
  return words;
}

std::string ManOptions() {
  size_t count = 0;
  const OptionRow* rows = OptionRows(&count);
  std::string out;
  for (size_t i = 0; i < count; i++) {
    const OptionRow& row = rows[i];
    out += ".TP\n";
    if (row.shortName != nullptr) out += "\\fB" + Roff(row.shortName) + "\\fR, ";
    out += "\\fB" + Roff(row.name) + "\\fR";
    if (row.argument != nullptr) out += " \\fI" + Roff(row.argument) + "\\fR";
    out += "\n" + Roff(OneParagraph(OptionHelp(row))) + "\n";
  }
  return out;
}

std::string BashCompletion() {
  size_t count = 0;
  const OptionRow* rows = OptionRows(&count);
  std::string names, files, formats, typed;
  for (size_t i = 0; i < count; i++) {
    const OptionRow& row = rows[i];
    names += std::string(names.empty() ? "" : " ") + row.name;
    if (row.shortName != nullptr) names += std::string(" ") + row.shortName;
    if (row.value != kValueRequired) continue;
    std::string& list = row.kind == kKindFile ? files : row.kind == kKindFormat ? formats : typed;
    list += std::string(list.empty() ? "" : "|") + row.name;
  }
  std::string out =
      "# bash completion for rdfticker-host, made from its table of options\n"
      "_rdfticker_host() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      "  case $prev in\n";
  if (!files.empty())
    out += "    " + files + ")\n      compopt -o filenames 2>/dev/null\n"
           "      COMPREPLY=($(compgen -f -- \"$cur\"))\n      return ;;\n";
  if (!formats.empty())
    out += "    " + formats + ")\n      COMPREPLY=($(compgen -W " + ShellQuoted(FormatWords()) +
           " -- \"$cur\"))\n      return ;;\n";
  if (!typed.empty()) out += "    " + typed + ")\n      return ;;\n";
  out += "  esac\n"
         "  COMPREPLY=($(compgen -W " + ShellQuoted(names) + " -- \"$cur\"))\n"
         "}\n"
         "complete -F _rdfticker_host rdfticker-host\n";
  return out;
}

std::string ZshCompletion() {
  size_t count = 0;
  const OptionRow* rows = OptionRows(&count);
  std::string out =
      "#compdef rdfticker-host\n"
      "# zsh completion for rdfticker-host, made from its table of options\n"
      "_arguments \\\n";
  for (size_t i = 0; i < count; i++) {
    const OptionRow& row = rows[i];
    std::string description = "[" + ZshDescription(OneParagraph(OptionHelp(row))) + "]";
    std::string value;
    if (row.value != kValueNone) {
      std::string action = row.kind == kKindFile     ? "_files"
                           : row.kind == kKindFormat ? "(" + FormatWords() + ")"
                                                     : " ";
      value = std::string(row.value == kValueOptional ? "::" : ":") +
              ZshDescription(row.argument) + ":" + action;
    }
    std::string item = row.shortName != nullptr
                           ? "'(" + std::string(row.shortName) + " " + row.name + ")'{" +
                                 row.shortName + "," + row.name + "}'" + description + value + "'"
                           : "'" + std::string(row.name) +
                                 (row.value == kValueRequired ? "=" : "") + description + value + "'";
    out += "  " + item + (i + 1 < count ? " \\\n" : "\n");
  }
  return out;
}

std::string FishCompletion() {
  size_t count = 0;
  const OptionRow* rows = OptionRows(&count);
  std::string out =
      "# fish completion for rdfticker-host, made from its table of options\n"
      "complete -c rdfticker-host -f\n";
  for (size_t i = 0; i < count; i++) {
    const OptionRow& row = rows[i];
    // The values first, on a line of their own: a description given with them would be each
    // value's, and fish shows the option with the description of its last line.
    if (row.kind == kKindFormat)
      out += std::string("complete -c rdfticker-host -l ") + (row.name + 2) + " -x -a " +
             FishQuoted(FormatWords()) + "\n";
    out += "complete -c rdfticker-host";
    if (row.shortName != nullptr) out += std::string(" -s ") + (row.shortName + 1);
    out += std::string(" -l ") + (row.name + 2);
    if (row.value == kValueRequired) out += row.kind == kKindFile ? " -r -F" : " -x";
    out += " -d " + FishQuoted(OneParagraph(OptionHelp(row))) + "\n";
  }
  return out;
}

// text with the line that is exactly marker replaced by replacement.
std::string ReplaceLine(std::string text, const std::string& marker, const std::string& replacement) {
  std::string line = marker + "\n";
  size_t at = text.find(line);
  if (at != std::string::npos) text.replace(at, line.size(), replacement);
  return text;
}

}  // namespace

std::string ManPage(const std::string& page) {
  return ReplaceLine(ReplaceLine(page, "@OPTIONS@", ManOptions()), "@EXIT_STATUS@",
                     Roff(OneParagraph(ExitCodesText())) + "\n");
}

std::string Completion(const std::string& shell) {
  if (shell == "bash") return BashCompletion();
  if (shell == "zsh") return ZshCompletion();
  if (shell == "fish") return FishCompletion();
  return "";
}

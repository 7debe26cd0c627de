// The host's man page and shell completions, made from its table of options at build time so
// that they list exactly the options the host takes.
#pragma once

#include <string>

// The man page: page with its line "@OPTIONS@" replaced by an entry for each option, and
// "@EXIT_STATUS@" by the exit codes --help states.
std::string ManPage(const std::string& page);

// The completion script for shell ("bash", "zsh" or "fish"); the empty text for another.
std::string Completion(const std::string& shell);

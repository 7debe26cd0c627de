// Stacks of stuck processes, printed so that a hang can be diagnosed from a test log.
#pragma once

#include <sys/types.h>

#include <vector>

// pid and every process below it, parents first, as /proc shows them now.
std::vector<pid_t> ProcessTree(pid_t root);

// Prints, to standard error, the command line and the stack of every thread of pid and of each
// of its descendants (through gdb, each attach bounded to a minute). Safe to call with any pid.
void PrintStacks(pid_t pid);

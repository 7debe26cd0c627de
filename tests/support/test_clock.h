// The test clock: linked into test binaries in place of the platform's clock, so tests move
// time forward by hand instead of sleeping.
#pragma once

#include "platform/platform.h"

// Sets the time both clock functions answer.
void TestClockSet(FileTime now);

// Moves the clock on by ticks.
void TestClockAdvance(uint64_t ticks);

// The real UTC time now, for tests that compare against file times on disk.
FileTime RealFileTimeNow();

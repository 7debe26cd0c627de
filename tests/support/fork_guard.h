// Forks that never land in the middle of an allocation. Threads of a test process mark the
// stretches in which they may allocate; a fork waits until none is in one, since a child forked
// mid-allocation can find the allocator's lock taken for good (the sanitizers' allocator takes
// no care of forks) and hang.
#pragma once

// Marks the start and the end of such a stretch on the calling thread.
void BusyEnter();
void BusyLeave();

// Waits (a few seconds at most) until no thread of this process is between BusyEnter and
// BusyLeave. RunInChild calls it before forking.
void WaitForQuiet();

// The ending signals of a long run and its waits: a signal, a reader that went away or a click
// on standard input cuts a wait short.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#include <time.h>
#include <unistd.h>
#endif

#include "host/host.h"

volatile std::sig_atomic_t g_stop = 0;

#ifdef _WIN32
namespace {

BOOL WINAPI OnConsoleEvent(DWORD) {
  g_stop = 1;
  return TRUE;
}

}  // namespace

void WatchForStop() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

// Waits until until or Ctrl-C, in short slices: the console handler runs on a thread of its
// own and cannot cut a Sleep short. Standard input is not watched on Windows.
WaitEnd WaitUntil(Clock::time_point until, bool, int) {
  while (!g_stop) {
    Clock::time_point now = Clock::now();
    if (now >= until) return kWaitDue;
    long left = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count());
    Sleep(static_cast<DWORD>(left < 100 ? (left < 1 ? 1 : left) : 100));
  }
  return kWaitStop;
}

void LeaveWithoutUnloading(int code) {
  fflush(NULL);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
}

bool ReadInput(std::string*) { return false; }
#else
namespace {

void OnSignal(int) { g_stop = 1; }

sigset_t g_waitMask;  // the signal mask while the watch waits: the ending signals let through

}  // namespace

void WatchForStop() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnSignal;  // no SA_RESTART: a signal cuts the wait short
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  // A bar that closes its end of the pipe ends the watch through the failed write instead.
  signal(SIGPIPE, SIG_IGN);
  // The ending signals are held back outside the wait, which lets them through: one that
  // comes between the look at g_stop and the wait still cuts the wait short.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGHUP);
  sigprocmask(SIG_BLOCK, &ending, &g_waitMask);
  sigdelset(&g_waitMask, SIGINT);
  sigdelset(&g_waitMask, SIGTERM);
  sigdelset(&g_waitMask, SIGHUP);
}

// Sleeps until until, waking at once for an ending signal or when nobody reads our output any
// more (a bar or tmux that went away: the pipe reports an error or a hang-up even though no
// event is asked for), so a watch whose answers never change does not linger until its next
// write fails. With input, a line on standard input (a click of i3blocks) ends the wait too,
// and so does a command on the control socket.
WaitEnd WaitUntil(Clock::time_point until, bool input, int control) {
  for (;;) {
    if (g_stop) return kWaitStop;
    Clock::time_point now = Clock::now();
    if (now >= until) return kWaitDue;
    long long left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - now).count();
    struct timespec timeout;
    timeout.tv_sec = static_cast<time_t>(left / 1000000000LL);
    timeout.tv_nsec = static_cast<long>(left % 1000000000LL);
    // A descriptor of -1 is skipped by poll.
    struct pollfd fds[3] = {{1, 0, 0}, {input ? 0 : -1, POLLIN, 0}, {control, POLLIN, 0}};
    if (ppoll(fds, 3, &timeout, &g_waitMask) > 0) {
      if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return kWaitStop;
      if (fds[2].revents != 0) return kWaitControl;
      if (fds[1].revents != 0) return kWaitInput;
    }
  }
}

bool ReadInput(std::string* pending) {
  char buffer[4096];
  ssize_t n = read(0, buffer, sizeof buffer);
  if (n <= 0) return false;
  pending->append(buffer, static_cast<size_t>(n));
  return true;
}

void LeaveWithoutUnloading(int code) {
  fflush(NULL);
  _exit(code);
}
#endif

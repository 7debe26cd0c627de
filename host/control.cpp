// The control channel between a --watch and the commands that pace it. On POSIX a datagram
// socket in the private directory, reached through the directory's checked handle; the
// kernel's credentials on each datagram tell the watch who sent it. Windows has no such
// socket: the commands say so and the watch goes without.
#include "host/control.h"

#include <cstdio>
#include <cstring>

#ifndef _WIN32
#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "host/host.h"
#include "host/user_files.h"

namespace {

// The commands, the mode that sends each and the words they travel as.
struct ControlRow {
  ControlCommand command;  // the command
  RunMode mode;            // the mode of the option that sends it
  const char* word;        // its word on the channel, and the option's name without "--"
};

const ControlRow kControlRows[] = {
    {kControlPause, kModePause, "pause"},
    {kControlResume, kModeResume, "resume"},
    {kControlToggle, kModeTogglePause, "toggle-pause"},
    {kControlNext, kModeNext, "next"},
    {kControlPrevious, kModePrevious, "previous"},
    // Sent by --open itself, which has modes of its own.
    {kControlShown, kModeCount, "shown"},
};

#ifndef _WIN32
const size_t kDatagramLimit = 64;  // longer than any command's word

// Runs bind or connect of socket to name relative to the directory handle: the directory was
// checked through that handle, and the call must not walk the path again. The working
// directory is moved there for the call and back (the host has one thread).
int AtDirectory(int directory, int socket, const std::string& name, bool bindIt) {
  struct sockaddr_un address;
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (name.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  memcpy(address.sun_path, name.data(), name.size());
  int here = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (here < 0) return -1;
  int result = -1, error = 0;
  if (fchdir(directory) == 0) {
    mode_t mask = umask(0177);  // the socket file is made 0600
    result = bindIt ? bind(socket, reinterpret_cast<struct sockaddr*>(&address), sizeof address)
                    : connect(socket, reinterpret_cast<struct sockaddr*>(&address), sizeof address);
    error = errno;
    umask(mask);
    if (fchdir(here) != 0) result = -1, error = errno;
  } else {
    error = errno;
  }
  close(here);
  errno = error;
  return result;
}

// True when name in directory is a socket of the user's own that nobody else may use.
bool OwnSocket(int directory, const std::string& name, struct stat* st) {
  return fstatat(directory, name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(st->st_mode) &&
         st->st_uid == geteuid() && (st->st_mode & 077) == 0;
}
#endif

}  // namespace

ControlCommand ControlOfMode(int mode) {
  for (const ControlRow& row : kControlRows)
    if (row.mode == mode) return row.command;
  return kControlNone;
}

const char* ControlWord(ControlCommand command) {
  for (const ControlRow& row : kControlRows)
    if (row.command == command) return row.word;
  return "";
}

ControlCommand ParseControlWord(const std::string& word) {
  for (const ControlRow& row : kControlRows)
    if (word == row.word) return row.command;
  return kControlNone;
}

std::string ControlName(const std::string& recordKey) {
  return "control-" + NameFor(RealPath(recordKey));
}

#ifdef _WIN32
bool OpenControl(const std::string&, const std::string&, ControlChannel*, std::string* why) {
  why->clear();
  return false;
}

ControlCommand ReadControl(ControlChannel*, std::string* refused) {
  refused->clear();
  return kControlNone;
}

void CloseControl(ControlChannel*) {}

int SendControl(const std::string&, const std::string&, ControlCommand, std::string* why,
                const std::string&) {
  *why = "a --watch takes no commands on Windows";
  return 3;
}
#else
bool OpenControl(const std::string& directory, const std::string& name, ControlChannel* channel,
                 std::string* why) {
  *channel = ControlChannel();
  int dir = OpenCheckedDirectory(directory, 1, 077, false, why);
  if (dir < 0) return false;
  int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int on = 1;
  std::string temporary = name + "." + RandomName() + ".~new";
  struct stat st;
  bool bound = false;
  if (sock < 0 || setsockopt(sock, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
    *why = std::string("no socket: ") + strerror(errno);
    goto fail;
  }
  if (AtDirectory(dir, sock, temporary, true) != 0) {
    *why = directory + "/" + temporary + ": cannot be bound: " + strerror(errno);
    goto fail;
  }
  bound = true;
  if (!OwnSocket(dir, temporary, &st)) {
    *why = directory + "/" + temporary + ": not a socket of your own that only you may use";
    goto fail;
  }
  if (renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) {
    *why = directory + "/" + name + ": cannot be replaced: " + strerror(errno);
    goto fail;
  }
  channel->socket = sock;
  channel->directory = dir;
  channel->name = name;
  channel->device = static_cast<unsigned long long>(st.st_dev);
  channel->inode = static_cast<unsigned long long>(st.st_ino);
  return true;
fail:
  if (bound) unlinkat(dir, temporary.c_str(), 0);
  if (sock >= 0) close(sock);
  close(dir);
  return false;
}

ControlCommand ReadControl(ControlChannel* channel, std::string* refused) {
  refused->clear();
  if (channel->socket < 0) return kControlNone;
  for (;;) {
    char body[kDatagramLimit];
    union {
      char bytes[CMSG_SPACE(sizeof(struct ucred))];
      struct cmsghdr align;
    } control;
    struct iovec part = {body, sizeof body};
    struct msghdr message;
    memset(&message, 0, sizeof message);
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.bytes;
    message.msg_controllen = sizeof control.bytes;
    ssize_t n = recvmsg(channel->socket, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0) {
      // Nothing more waits; a socket that failed otherwise is let go, so no wait spins on it.
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        close(channel->socket);
        channel->socket = -1;
      }
      return kControlNone;
    }
    const struct ucred* sender = nullptr;
    for (struct cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c))
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
          c->cmsg_len >= CMSG_LEN(sizeof(struct ucred)))
        sender = reinterpret_cast<const struct ucred*>(CMSG_DATA(c));
    if (sender == nullptr || sender->uid != geteuid()) {
      char text[160];
      if (sender == nullptr)
        snprintf(text, sizeof text, "a command without its sender's credentials was refused");
      else
        snprintf(text, sizeof text, "a command from another user's process (uid %u, process %d) "
                 "was refused", static_cast<unsigned>(sender->uid), static_cast<int>(sender->pid));
      *refused = text;
      return kControlNone;
    }
    if ((message.msg_flags & MSG_TRUNC) != 0) continue;  // no command is that long
    std::string text(body, static_cast<size_t>(n));
    size_t space = text.find(' ');
    std::string argument = space == std::string::npos ? "" : text.substr(space + 1);
    if (argument.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz") != std::string::npos)
      continue;
    ControlCommand command = ParseControlWord(text.substr(0, space));
    channel->argument = argument;
    if (command != kControlNone) return command;
  }
}

void CloseControl(ControlChannel* channel) {
  struct stat st;
  if (channel->directory >= 0 && fstatat(channel->directory, channel->name.c_str(), &st,
                                         AT_SYMLINK_NOFOLLOW) == 0 &&
      static_cast<unsigned long long>(st.st_dev) == channel->device &&
      static_cast<unsigned long long>(st.st_ino) == channel->inode)
    unlinkat(channel->directory, channel->name.c_str(), 0);
  if (channel->socket >= 0) close(channel->socket);
  if (channel->directory >= 0) close(channel->directory);
  *channel = ControlChannel();
}

int SendControl(const std::string& directory, const std::string& name, ControlCommand command,
                std::string* why, const std::string& argument) {
  int dir = OpenCheckedDirectory(directory, 1, 077, false, why);
  if (dir < 0) return 3;
  struct stat st;
  int result = 3;
  int sock = -1;
  std::string text = std::string(ControlWord(command)) + (argument.empty() ? "" : " " + argument);
  struct timeval patience = {1, 0};  // a watch drains its queue at once; a full one is stuck
  if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    *why = errno == ENOENT ? "" : directory + "/" + name + ": " + strerror(errno);
    goto done;
  }
  if (!OwnSocket(dir, name, &st)) {
    *why = directory + "/" + name + ": not a socket of your own that only you may use";
    goto done;
  }
  sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0 || setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience) != 0) {
    *why = std::string("no socket: ") + strerror(errno);
    goto done;
  }
  if (AtDirectory(dir, sock, name, false) != 0) {
    // A socket no process holds is what a watch that did not end cleanly leaves.
    *why = errno == ECONNREFUSED || errno == ENOENT ? "" : directory + "/" + name + ": " + strerror(errno);
    goto done;
  }
  if (text.size() >= kDatagramLimit ||
      send(sock, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    *why = std::string("the watch did not take the command: ") + strerror(errno);
    goto done;
  }
  result = 0;
done:
  if (sock >= 0) close(sock);
  close(dir);
  return result;
}
#endif

int RunControl(const std::string& shown, const std::string& recordKey, ControlCommand command) {
  std::string why;
  std::string directory = PrivateDirectory(&why);
  int result = directory.empty() ? 3 : SendControl(directory, ControlName(recordKey), command, &why);
  if (result == 0) return 0;
  if (why.empty())
    fprintf(stderr, "rdfticker-host: --%s: no --watch of %s runs\n", ControlWord(command),
            shown.c_str());
  else
    fprintf(stderr, "rdfticker-host: --%s: %s\n", ControlWord(command), why.c_str());
  return 3;
}

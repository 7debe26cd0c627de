// The control channel of a running --watch: --pause, --resume, --toggle-pause, --next and
// --previous reach the watch of the same module, settings and --feed through a datagram socket
// in the user's private directory, and --open asks it there for the record of what it shows. The directory is checked through its handle; the watch takes
// a command only from a process of its own user, as the kernel vouches for each datagram.
#pragma once

#include <string>

// What a command asks of the watch.
enum ControlCommand {
  kControlNone,      // no command, or one the watch does not know
  kControlPause,     // keep showing the headline shown
  kControlResume,    // go on at the usual pace
  kControlToggle,    // pause when going on, else resume (one button of a bar)
  kControlNext,      // the next headline at once
  kControlPrevious,  // back to the headline shown before
  kControlShown,     // write the record of the headline shown now, answering the request
                     // named by the datagram's argument (--open's)
};

// The command a run mode sends; kControlNone for the modes that send none.
ControlCommand ControlOfMode(int mode);

// The word a command travels as, and the way back (kControlNone for no command's word).
const char* ControlWord(ControlCommand command);
ControlCommand ParseControlWord(const std::string& word);

// The watch's end of the channel.
struct ControlChannel {
  int socket = -1;     // the bound socket, non-blocking; -1 when there is none
  int directory = -1;  // the checked handle of the private directory
  std::string name;    // the socket's name there
  unsigned long long device = 0, inode = 0;  // the socket file bound, so only it is removed
  std::string argument;  // what followed the word of the command read last ("shown NAME")
};

// The socket's name in the private directory for the watch with recordKey (the module and
// --feed): one per watch the way --open's record is.
std::string ControlName(const std::string& recordKey);

// Binds the watch's socket under name in the private directory, replacing one a watch before it
// left: the socket file made mode 0600 and renamed into place through the directory's handle.
// False with *why set when the channel cannot be had (always on Windows, *why empty there).
bool OpenControl(const std::string& directory, const std::string& name, ControlChannel* channel,
                 std::string* why);

// The next command waiting on the channel, without waiting; kControlNone when none is; its
// argument (the letters and digits after the word and a space) in channel->argument. A
// datagram from another user's process, or one without the sender's credentials, is dropped
// and *refused says so; *refused is left empty otherwise.
ControlCommand ReadControl(ControlChannel* channel, std::string* refused);

// Closes the channel and removes its socket file, when it is still the one bound.
void CloseControl(ControlChannel* channel);

// Sends command (and argument after it, when not empty) to the watch whose socket is name in
// directory. Returns 0 once it is sent, 3 when no watch runs there (*why empty) or its socket
// is refused (not a socket of the user's own, open to nobody else; *why says so).
int SendControl(const std::string& directory, const std::string& name, ControlCommand command,
                std::string* why, const std::string& argument = "");

// --pause, --resume, --toggle-pause, --next and --previous: command sent to the watch of
// recordKey; shown names the module in messages. Returns the exit code (3: no watch runs).
int RunControl(const std::string& shown, const std::string& recordKey, ControlCommand command);

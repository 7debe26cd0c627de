// The shown-headline record written in place: on POSIX a file opened once under the checked
// private directory and rewritten with pwrite; on Windows the framed record replaces the file.
#include "host/shown_record.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "host/user_files.h"

namespace {

const char kFrameWord[] = "rdfticker-shown ";
// 32768 bytes, counting the frame line as well as the body.
const size_t kRecordLimit = 1 << 15;  // a framed record beyond this is not written

}  // namespace

// The length counts the body's bytes alone: "hello" with the answer "k7" becomes "rdfticker-shown
// 5 <checksum> k7", a newline, then "hello". The answer is not checked here, yet
// UnframeShownRecord accepts only digits and lower-case letters in it, so a caller must keep to
// those.
std::string FrameShownRecord(const std::string& body, const std::string& answer) {
  return kFrameWord + std::to_string(body.size()) + " " + NameFor(body) +
         (answer.empty() ? "" : " " + answer) + "\n" + body;
}

bool UnframeShownRecord(const std::string& bytes, std::string* body, std::string* answer) {
  size_t word = sizeof kFrameWord - 1;
  // The first newline ends the frame, so the body may hold newlines of its own.
  size_t end = bytes.find('\n');
  if (bytes.compare(0, word, kFrameWord) != 0 || end == std::string::npos || end > 96) return false;
  std::string frame = bytes.substr(word, end - word);
  size_t space = frame.find(' ');
  if (space == 0 || space == std::string::npos) return false;
  std::string length = frame.substr(0, space);
  // Six digits at most keep the value to 999999, so strtoul below cannot overflow; a sign or a
  // blank is refused too.
  if (length.size() > 6 || length.find_first_not_of("0123456789") != std::string::npos) return false;
  std::string checksum = frame.substr(space + 1), asked;
  size_t second = checksum.find(' ');
  if (second != std::string::npos) {
    asked = checksum.substr(second + 1);
    checksum.resize(second);
    // A space after the checksum promises an answer, so an empty one makes the frame invalid.
    if (asked.empty() || asked.size() > kShownAnswerLimit ||
        asked.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz") != std::string::npos)
      return false;
  }
  size_t size = static_cast<size_t>(strtoul(length.c_str(), nullptr, 10));
  // end lies inside bytes, so the subtraction cannot wrap. With a length of 5 and "helloXYZ" after
  // the newline, the body is "hello" and "XYZ" is ignored.
  if (bytes.size() - (end + 1) < size) return false;
  std::string candidate = bytes.substr(end + 1, size);
  // Neither output is touched before this test passes, so a caller keeps its old values on false.
  if (checksum != NameFor(candidate)) return false;
  *body = candidate;
  if (answer != nullptr) *answer = asked;
  return true;
}

#ifdef _WIN32

bool OpenShownRecord(const std::string& directory, const std::string& name,
                     ShownRecordFile* file, std::string*) {
  // Nothing is opened here, so a directory that cannot be used shows up only when WriteShownRecord
  // fails.
  file->directory = directory;
  file->name = name;
  return true;
}

bool WriteShownRecord(const ShownRecordFile& file, const std::string& body,
                      const std::string& answer, std::string* why) {
  return WritePrivateFile(file.directory, file.name, FrameShownRecord(body, answer), why);
}

void CloseShownRecord(ShownRecordFile* file) { file->directory.clear(); }

#else

bool OpenShownRecord(const std::string& directory, const std::string& name,
                     ShownRecordFile* file, std::string* why) {
  int dir = OpenCheckedDirectory(directory, 1, 077, false, why);
  if (dir < 0) return false;
  int fd = openat(dir, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  // Saved at once, since close may change errno before the message is built.
  int error = errno;
  close(dir);
  struct stat st;
  if (fd < 0) {
    *why = directory + "/" + name + ": " + strerror(error);
    return false;
  }
  // fstat asks about the descriptor already open, so the answer holds for the file that will be
  // written even if the name is changed meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0 || st.st_nlink != 1) {
    *why = directory + "/" + name + ": not a file of your own that only you may read";
    close(fd);
    return false;
  }
  file->fd = fd;
  file->directory = directory;
  file->name = name;
  return true;
}

bool WriteShownRecord(const ShownRecordFile& file, const std::string& body,
                      const std::string& answer, std::string* why) {
  std::string framed = FrameShownRecord(body, answer);
  // Tested before the write, so a record that is too long leaves the previous one whole.
  if (framed.size() > kRecordLimit) {
    *why = file.directory + "/" + file.name + ": the headline's record is too long to keep";
    return false;
  }
  // One write of the whole record: a record file is a page or two, written whole or not at all
  // short of a full disk, and a shorter record leaves an older one's tail behind its frame.
  ssize_t n = pwrite(file.fd, framed.data(), framed.size(), 0);
  if (n == static_cast<ssize_t>(framed.size())) return true;
  *why = file.directory + "/" + file.name + ": " + (n < 0 ? strerror(errno) : "written short");
  return false;
}

void CloseShownRecord(ShownRecordFile* file) {
  if (file->fd >= 0) close(file->fd);
  // A second call then does nothing, instead of closing a descriptor number that may have been
  // reused.
  file->fd = -1;
}

#endif

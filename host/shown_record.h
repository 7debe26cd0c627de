// The record of the headline a --watch shows, kept for --open: the watch opens the file once
// through its checked private directory and rewrites it in place, one write per headline shown
// or per --open's request, so a poll neither makes a file nor renames one. A frame line with the
// body's length and checksum lets --open tell a whole record from one it caught half-written,
// and names the request it answers.
#pragma once

#include <string>

// The record a watch keeps open.
struct ShownRecordFile {
  int fd = -1;            // the open record (POSIX); -1 when none is open
  std::string directory;  // the private directory holding it
  std::string name;       // the record's name there
};

const size_t kShownAnswerLimit = 32;  // the longest request name a frame carries

// body with its frame: "rdfticker-shown <length> <checksum>\n" before it, or with answer (the
// name of the --open request it answers: letters and digits, at most kShownAnswerLimit of them)
// "rdfticker-shown <length> <checksum> <answer>\n".
std::string FrameShownRecord(const std::string& body, const std::string& answer = "");

// The body of the framed record at the start of bytes (what follows it is ignored: an older,
// longer record's tail), and in *answer when given the request it answers (empty for none);
// false when there is no frame, the body is cut short or its checksum differs, as when the
// record was read while it was being written.
bool UnframeShownRecord(const std::string& bytes, std::string* body,
                        std::string* answer = nullptr);

// Opens directory/name (made when missing, mode 0600) through a checked handle of directory,
// the user's own and open to nobody else; the record must be a plain file of the user's own
// that nobody else may open, with no other name (no link). False with *why set.
bool OpenShownRecord(const std::string& directory, const std::string& name,
                     ShownRecordFile* file, std::string* why);

// Writes body, framed (with answer, see FrameShownRecord), over the start of the open record
// in one write. False with *why set.
bool WriteShownRecord(const ShownRecordFile& file, const std::string& body,
                      const std::string& answer, std::string* why);

// Closes the record; no operation when none is open.
void CloseShownRecord(ShownRecordFile* file);

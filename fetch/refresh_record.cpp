// The refresh record's grammar, lines of a field name and its value, and its file.
#include "fetch/refresh_record.h"

#include <cstring>

#include "base/bounded.h"

namespace {

const char kAddressField[] = "Address: ";
const char kETagField[] = "ETag: ";
const char kLastModifiedField[] = "Last-Modified: ";
const char kAttemptedField[] = "Attempted: ";
const char kOutcomeField[] = "Outcome: ";
const char kFailureField[] = "Failure: ";
const char kCopyField[] = "Copy: ";
const char kStartedField[] = "Started: ";
const char kOfflineField[] = "Offline: ";

// The value of line after field, or NULL when line is not that field's.
const char* ValueOf(const char* line, const char* field) {
  size_t length = strlen(field);
  return strncmp(line, field, length) == 0 ? line + length : NULL;
}

// True when value may stand in a record: printable ASCII, shorter than kValidatorCapacity.
bool Usable(const char* value) {
  size_t length = 0;
  for (; value[length]; length++)
    if (value[length] < 0x20 || value[length] > 0x7e) return false;
  return length < kValidatorCapacity;
}

// Reads a decimal count of ticks; false unless value is all digits and fits.
bool ReadTicks(const char* value, FileTime* ticks) {
  FileTime result = 0;
  if (*value == '\0') return false;
  for (; *value; value++) {
    if (*value < '0' || *value > '9') return false;
    unsigned digit = static_cast<unsigned>(*value - '0');
    if (result > (UINT64_MAX - digit) / 10) return false;
    result = result * 10 + digit;
  }
  *ticks = result;
  return true;
}

// The number a failure is written as: 0 none, 1 connection, 2 write.
int FailureNumber(TickerError failure) {
  if (failure == TickerError::kWriteError) return 2;
  return failure == TickerError::kNone ? 0 : 1;
}

}  // namespace

int ParseRefreshRecord(const char* bytes, size_t length, const char* address,
                       RefreshRecord* record) {
  *record = RefreshRecord();
  // No record of ours is that long, nor holds a NUL.
  if (length >= kRecordCapacity || memchr(bytes, '\0', length) != NULL) return 1;
  char text[kRecordCapacity];
  memcpy(text, bytes, length);
  text[length] = '\0';
  RefreshRecord read = RefreshRecord();
  bool forAddress = false;
  for (char* line = text; *line;) {
    char* end = strchr(line, '\n');
    if (end == NULL) return 1;  // a record cut short is no record
    *end = '\0';
    const char* value;
    FileTime failure = 0;
    if ((value = ValueOf(line, kAddressField)) != NULL) {
      forAddress = strcmp(value, address) == 0;
    } else if ((value = ValueOf(line, kETagField)) != NULL) {
      if (!Usable(value)) return 1;
      CopyText(read.etag, sizeof read.etag, value);
    } else if ((value = ValueOf(line, kLastModifiedField)) != NULL) {
      if (!Usable(value)) return 1;
      CopyText(read.lastModified, sizeof read.lastModified, value);
    } else if ((value = ValueOf(line, kOutcomeField)) != NULL) {
      if (!Usable(value)) return 1;
      CopyText(read.outcome, sizeof read.outcome, value);
    } else if ((value = ValueOf(line, kAttemptedField)) != NULL) {
      if (!ReadTicks(value, &read.attempted)) return 1;
    } else if ((value = ValueOf(line, kFailureField)) != NULL) {
      if (!ReadTicks(value, &failure) || failure > 2) return 1;
      read.failure = failure == 2   ? TickerError::kWriteError
                     : failure == 1 ? TickerError::kConnectionFailed
                                    : TickerError::kNone;
    } else if ((value = ValueOf(line, kCopyField)) != NULL) {
      if (!ReadTicks(value, &read.copyTime)) return 1;
    } else if ((value = ValueOf(line, kStartedField)) != NULL) {
      if (!ReadTicks(value, &read.started)) return 1;
    } else if ((value = ValueOf(line, kOfflineField)) != NULL) {
      // A probe address as the settings hold one; empty when no check was asked for.
      for (const char* c = value; *c; c++)
        if (*c < 0x20 || *c > 0x7e) return 1;
      if (CopyText(read.probe, sizeof read.probe, value)) return 1;
      read.offline = true;
    }
    // Any other line is a later module's field.
    line = end + 1;
  }
  if (!forAddress) return 1;
  *record = read;
  return 0;
}

int FormatRefreshRecord(const RefreshRecord* record, const char* address, char* area,
                        size_t size) {
  if (strpbrk(address, "\r\n") != NULL) return 1;
  if (record->offline && strpbrk(record->probe, "\r\n") != NULL) return 1;
  size_t used = 0;
  int cut = FormatText(area, size, "%s%s\n%s%s\n%s%s\n%s%llu\n%s%s\n%s%d\n%s%llu\n%s%llu\n",
                    kAddressField, address, kETagField, record->etag, kLastModifiedField,
                    record->lastModified, kAttemptedField,
                    static_cast<unsigned long long>(record->attempted), kOutcomeField,
                    record->outcome, kFailureField, FailureNumber(record->failure), kCopyField,
                    static_cast<unsigned long long>(record->copyTime), kStartedField,
                    static_cast<unsigned long long>(record->started));
  if (cut || !record->offline) return cut;
  used = strlen(area);
  return FormatText(area + used, size - used, "%s%s\n", kOfflineField, record->probe);
}

int ReadRefreshRecord(const char* path, const char* address, RefreshRecord* record, char* area,
                      size_t size) {
  *record = RefreshRecord();
  if (path[0] == '\0' || size < kRecordCapacity) return 1;
  InputFile file;
  if (InputFileOpen(path, &file) != 0) return 1;
  size_t got = InputFileRead(&file, area, kRecordCapacity);
  InputFileClose(&file);
  return ParseRefreshRecord(area, got, address, record);
}

int WriteRefreshRecord(const char* path, const char* address, const RefreshRecord* record,
                       char* area, size_t size) {
  if (path[0] == '\0' || FormatRefreshRecord(record, address, area, size)) return 1;
  OutputFile* file = OutputFileCreateBeside(path);
  if (file == NULL) return 1;
  size_t length = strlen(area);
  if (OutputFileWrite(file, area, length) != length) {
    OutputFileDiscard(file);
    return 1;
  }
  return OutputFileCommit(file);
}

// The refresh record beside each copy ("<copy>.~tags"): the address it is for, the validators
// of the response that produced the copy, and the last attempt to download it (when it ended,
// what came back, which message a failure answers) or one in progress. Every process of the
// user reads it, so a download is tried once per user rather than once per process.
#pragma once

#include <cstddef>

#include "base/errors.h"
#include "cache/cache.h"
#include "platform/platform.h"

const size_t kValidatorCapacity = 256;    // one validator (ETag, Last-Modified) of a response
const size_t kOutcomeCapacity = 128;      // what one download attempt came to, as text
const size_t kRecordCapacity = 4096;      // a record file longer than this is none

// The refresh record of a copy as read from, or to be written to, the file beside it.
struct RefreshRecord {
  char etag[kValidatorCapacity];          // ETag of the response that produced the copy
  char lastModified[kValidatorCapacity];  // its Last-Modified
  FileTime attempted;                     // when the last attempt ended; 0 for none
  char outcome[kOutcomeCapacity];         // what it came to: "200 OK", "could not resolve host"
  TickerError failure;                    // kNone, kConnectionFailed or kWriteError
  FileTime copyTime;                      // the copy's last-write time after it; 0: missing
  FileTime started;                       // when a download still in progress began; 0: none
  bool offline;                           // the failure was the connection check's, not the
                                          // address's ("Offline:" line; older records: false)
  char probe[kAddressCapacity];           // offline: the address that check connected to
};

// Fills record from the length bytes of a record file when they make a whole record for
// address (its Address line equal to it) whose values are all printable ASCII and each at
// most kValidatorCapacity - 1 bytes (the rule for values from servers). Returns 0 then, else
// 1 with record emptied: no record, an older one without an address, another address's, one
// cut short, or one holding a value no server could have sent.
int ParseRefreshRecord(const char* bytes, size_t length, const char* address,
                       RefreshRecord* record);

// Writes the bytes of the record file for record and address into area. Returns 0, or 1 when
// they do not fit or address holds a line break (it could never be matched again).
int FormatRefreshRecord(const RefreshRecord* record, const char* address, char* area,
                        size_t size);

// Reads the record file at path for address into record, area (size bytes, at least
// kRecordCapacity) holding the file's bytes meanwhile. Returns 0, or 1 (record emptied) as
// ParseRefreshRecord does, or when the file is missing or unreadable.
int ReadRefreshRecord(const char* path, const char* address, RefreshRecord* record, char* area,
                      size_t size);

// Replaces the record file at path in one step (a temporary file renamed over it in the
// checked cache directory), area serving as for FormatRefreshRecord. Returns 0 on success.
int WriteRefreshRecord(const char* path, const char* address, const RefreshRecord* record,
                       char* area, size_t size);

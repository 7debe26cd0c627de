// The refresh record beside each copy ("<copy>.~tags"): the address it is for, the validators
// of the response that produced the copy, and the last attempt to download it (when it ended,
// what came back, which message a failure answers) or one in progress. Every process of the
// user reads it, so a download is tried once per user rather than once per process.
#pragma once

#include "plugin/ticker_state.h"

const size_t kRecordCapacity = kTransferChunk;  // a record file longer than this is none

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

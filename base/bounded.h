// Bounded text copies: every write into one of the module's text areas goes through here.
#pragma once

#include <cstddef>

// Copies src into dst of capacity cap bytes, at most cap - 1 characters, always terminated
// (when cap > 0). Returns 0 when all of src fit, 1 when it was cut.
int CopyText(char* dst, size_t cap, const char* src);

// Copies the first count bytes of src (stopping early at a terminator) into dst, as CopyText.
int CopyTextN(char* dst, size_t cap, const char* src, size_t count);

// Copies a, b, c and d one after the other into dst, as CopyText would copy them joined: what
// snprintf(dst, cap, "%s%s%s%s", a, b, c, d) writes, without the formatter's cost on the paths
// taken at every call. Returns 0 when all of it fit, 1 when it was cut.
int JoinText(char* dst, size_t cap, const char* a, const char* b, const char* c = "",
             const char* d = "");

// Formats into dst like snprintf, always terminated. Returns 0 when the whole text fit, 1 when
// it was cut or the format failed.
int FormatText(char* dst, size_t cap, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

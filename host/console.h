// The host's own output where it runs. The module answers in the system's text encoding
// (UTF-8 on POSIX, the ANSI code page on Windows); the JSON readers read UTF-8, and a Windows
// console shows its own code page (often the OEM one), so the text is converted for each.
#pragma once

#include <string>

#include "host/render.h"

// True when the reader of options' format reads UTF-8 whatever the system (the JSON formats).
bool ReaderWantsUtf8(const RenderOptions& options);

// text, as the module answered it, in UTF-8: as it is on POSIX, converted from the ANSI code
// page on Windows (its quotation marks and euro sign as those characters, not C1 controls).
std::string AnswerAsUtf8(const std::string& text);

// view as the reader of options gets it: every text made UTF-8 by AnswerAsUtf8 when the reader
// wants UTF-8, else as it is.
TickerView ViewForReader(const TickerView& view, const RenderOptions& options);

// Writes text to standard output and flushes it; false when that failed. On a Windows console
// the text goes as characters (read from UTF-8 when utf8, else from the ANSI code page), so the
// console shows them whatever its code page; a file or a pipe gets the bytes as they are.
bool WriteOutput(const std::string& text, bool utf8);

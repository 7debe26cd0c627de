// The module's messages: one enumeration that every layer answers in, and the one place where
// each becomes the text a host is shown (at the exports; the status report reads the same
// texts). Nothing in the module tells a message from an answer by its text.
#pragma once

enum class TickerError {
  kNone = 0,              // no message: the answer is the text found
  kCacheOpen,             // "ERROR(1): Cache read error.": the copy cannot be opened
  kCacheEmpty,            // "ERROR(2): Cache read error.": the copy holds no byte
  kCacheRead,             // "ERROR(3): Cache read error.": nothing of the copy could be read
  kIncompatibleStream,    // "Incompatible RDF Stream": the copy holds no item (nor entry)
  kParseError,            // "ERROR(8): problem parsing.": an element is not closed
  kConnectionFailed,      // "ERROR: Internet connection failed."
  kWriteError,            // "ERROR(2): Write error."
  kMutexTimeout,          // "ERROR: Mutex timeout."
  kInvalidConfiguration,  // "Invalid configuration file for plugin"
  kNoImage,               // "NO IMAGE FOUND"
};

// The text of error, as the host is shown it; the empty text for kNone.
const char* ErrorText(TickerError error);

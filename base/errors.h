// The module's messages: one enumeration that every layer answers in, and the one place where
// each becomes the text a host is shown (at the exports; the status report reads the same
// texts). Nothing in the module tells a message from an answer by its text. Header-only, so
// the host program tells the module's messages from its answers by this very table without
// linking any of the core.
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
  kLoading,               // "Loading feed...": a missing copy's background download still runs
};

// The text of error, as the host is shown it; the empty text for kNone (and for a value that
// names no message, so the table can be walked from 1 to its first empty text).
inline const char* ErrorText(TickerError error) {
  switch (error) {
    case TickerError::kNone: return "";
    // The number is what the load of the copy failed at: open, length, read.
    case TickerError::kCacheOpen: return "ERROR(1): Cache read error.";
    case TickerError::kCacheEmpty: return "ERROR(2): Cache read error.";
    case TickerError::kCacheRead: return "ERROR(3): Cache read error.";
    case TickerError::kIncompatibleStream: return "Incompatible RDF Stream";
    case TickerError::kParseError: return "ERROR(8): problem parsing.";
    case TickerError::kConnectionFailed: return "ERROR: Internet connection failed.";
    case TickerError::kWriteError: return "ERROR(2): Write error.";
    case TickerError::kMutexTimeout: return "ERROR: Mutex timeout.";
    case TickerError::kInvalidConfiguration: return "Invalid configuration file for plugin";
    case TickerError::kNoImage: return "NO IMAGE FOUND";
    case TickerError::kLoading: return "Loading feed...";
  }
  return "";
}

// The texts of the module's messages.
#include "base/errors.h"

const char* ErrorText(TickerError error) {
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
  }
  return "";
}

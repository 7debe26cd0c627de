// The decoder of compressed feed bodies on Windows. The system's internet library decodes
// bodies too, but it reports a compressed stream cut short as an ordinary end; decoding here
// tells a whole stream (its last block and its trailer) from a part of one.
#pragma once

#include <cstddef>

enum InflateWrapper {
  kInflateGzip,     // Content-Encoding gzip: a gzip member, its CRC-32 and length checked
  kInflateDeflate,  // Content-Encoding deflate: a zlib stream, or raw deflate as some servers send
};

enum InflateResult {
  kInflateComplete,   // the whole stream decoded, its trailer matching
  kInflateTruncated,  // the input ended before the stream did
  kInflateCorrupt,    // not a stream of that kind, or its trailer does not match
  kInflateTooLarge,   // more than limit bytes decoded; *out holds the first limit of them
};

// Decodes the stream in in[0, size) into a buffer it allocates with malloc, at most limit
// bytes, and sets *out (the caller frees it; NULL when nothing was decoded) and *outSize.
// Returns how the stream ended; bytes after a complete stream are ignored.
InflateResult InflateBody(const unsigned char* in, size_t size, InflateWrapper wrapper,
                          size_t limit, unsigned char** out, size_t* outSize);

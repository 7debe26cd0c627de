// The Windows adapter's decoder of compressed feed bodies against zlib: whatever the bytes, it
// calls a stream complete exactly when zlib does, and then decodes the same bytes; past its
// limit it keeps exactly the limit. The first byte chooses gzip or deflate.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_check.h"
#include "platform/win32/inflate_win32.h"

namespace {

const size_t kLimit = 1 << 20;

unsigned char g_expected[kLimit + 1];  // zlib's output

// zlib's reading of the same stream into g_expected: true when it ended complete within the
// limit; *outSize gets its length.
bool ZlibInflate(const uint8_t* in, size_t size, bool gzip, size_t* outSize) {
  z_stream stream;
  memset(&stream, 0, sizeof stream);
  // "deflate" is a zlib stream when it starts as one, else raw deflate: the adapter's rule.
  bool zlib = size >= 2 && (in[0] & 0x0f) == 8 && (in[0] >> 4) <= 7 && (in[0] * 256U + in[1]) % 31 == 0;
  if (inflateInit2(&stream, gzip ? 31 : zlib ? 15 : -15) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(in);
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = g_expected;
  stream.avail_out = static_cast<uInt>(sizeof g_expected);
  int result = inflate(&stream, Z_FINISH);
  *outSize = stream.total_out;
  inflateEnd(&stream);
  return result == Z_STREAM_END && *outSize <= kLimit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  bool gzip = (data[0] & 1) != 0;
  const uint8_t* in = data + 1;
  size_t inSize = size - 1;
  unsigned char* out = nullptr;
  size_t outSize = 0;
  InflateResult result =
      InflateBody(in, inSize, gzip ? kInflateGzip : kInflateDeflate, kLimit, &out, &outSize);
  FUZZ_CHECK(outSize <= kLimit, "decoded past the limit");
  if (result == kInflateTooLarge) FUZZ_CHECK(outSize == kLimit, "too large but short of the limit");
  size_t expectedSize = 0;
  bool complete = ZlibInflate(in, inSize, gzip, &expectedSize);
  FUZZ_CHECK(complete == (result == kInflateComplete), "complete where zlib is not, or not where it is");
  if (complete)
    FUZZ_CHECK(outSize == expectedSize && (outSize == 0 || memcmp(out, g_expected, outSize) == 0),
               "decoded other bytes than zlib");
  free(out);
  return 0;
}

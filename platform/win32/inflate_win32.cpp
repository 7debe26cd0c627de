// The deflate format (RFC 1951) in its gzip (RFC 1952) and zlib (RFC 1950) wrappers, decoded
// from memory into a buffer that grows to a limit. Canonical Huffman codes are decoded a bit at
// a time from their counts per length, which needs no tables beyond the counts and symbols.
#include "platform/win32/inflate_win32.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

const int kMaxBits = 15;          // the longest code
const int kMaxLiteralCodes = 286;  // literal and length symbols
const int kMaxDistanceCodes = 30;
const int kFixedLiteralCodes = 288;  // the fixed code defines two symbols that never occur

struct Huffman {
  short count[kMaxBits + 1];                 // codes of each length
  short symbol[kFixedLiteralCodes];          // symbols in code order
};

struct Stream {
  const unsigned char* in;  // the input
  size_t size;              // its length
  size_t at;                // the next byte to take
  uint32_t bits;            // bits taken but not yet used, lowest first
  int bitCount;             // how many
  bool past;                // a read went past the end of the input
  unsigned char* out;       // the decoded bytes (malloc)
  size_t outSize;           // bytes decoded
  size_t outCapacity;       // bytes allocated
  size_t limit;             // the most bytes decoded
  bool tooLarge;            // a byte beyond limit was due
  bool noMemory;            // the buffer could not grow
};

// The next need bits (at most 16) of the input, lowest first; 0 with past set at its end.
uint32_t Bits(Stream* s, int need) {
  uint32_t value = s->bits;
  while (s->bitCount < need) {
    if (s->at == s->size) {
      s->past = true;
      return 0;
    }
    value |= static_cast<uint32_t>(s->in[s->at++]) << s->bitCount;
    s->bitCount += 8;
  }
  s->bits = value >> need;
  s->bitCount -= need;
  return value & ((1U << need) - 1U);
}

// Appends one byte; false when the limit or memory stops it.
bool Put(Stream* s, unsigned char byte) {
  if (s->outSize == s->limit) {
    s->tooLarge = true;
    return false;
  }
  if (s->outSize == s->outCapacity) {
    size_t grown = s->outCapacity ? s->outCapacity * 2 : 65536;
    if (grown > s->limit) grown = s->limit;
    unsigned char* area = static_cast<unsigned char*>(realloc(s->out, grown));
    if (area == NULL) {
      s->noMemory = true;
      return false;
    }
    s->out = area;
    s->outCapacity = grown;
  }
  s->out[s->outSize++] = byte;
  return true;
}

// Builds a code from the length of each symbol's code (0: not used). False when the lengths
// describe more codes than there are bit patterns, or fewer, but where the format allows it
// (incomplete: no code at all, or a single code of one bit, as zlib allows).
constexpr bool Build(Huffman* h, const short* lengths, int n, bool incomplete) {
  for (int length = 0; length <= kMaxBits; length++) h->count[length] = 0;
  for (int i = 0; i < n; i++) h->count[lengths[i]]++;
  int left = 1, longest = 0;
  for (int length = 1; length <= kMaxBits; length++) {
    left = 2 * left - h->count[length];
    if (left < 0) return false;
    if (h->count[length] != 0) longest = length;
  }
  if (left > 0 && !(incomplete && longest <= 1)) return false;
  short offsets[kMaxBits + 1] = {};
  offsets[1] = 0;
  for (int length = 1; length < kMaxBits; length++) offsets[length + 1] = offsets[length] + h->count[length];
  for (int i = 0; i < n; i++)
    if (lengths[i] != 0) h->symbol[offsets[lengths[i]]++] = static_cast<short>(i);
  return true;
}

// The next symbol of code h; -1 past the input's end, -2 for a pattern that is no code.
int Decode(Stream* s, const Huffman* h) {
  int code = 0, first = 0, index = 0;
  for (int length = 1; length <= kMaxBits; length++) {
    code |= static_cast<int>(Bits(s, 1));
    if (s->past) return -1;
    int count = h->count[length];
    if (code - count < first) return h->symbol[index + (code - first)];
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return -2;
}

enum BlockResult { kBlockDone, kBlockPast, kBlockCorrupt, kBlockFull };

BlockResult Ended(const Stream* s) {
  if (s->tooLarge || s->noMemory) return kBlockFull;
  return s->past ? kBlockPast : kBlockCorrupt;
}

BlockResult Stored(Stream* s) {
  s->bits = 0;
  s->bitCount = 0;
  if (s->size - s->at < 4) {
    s->past = true;
    return kBlockPast;
  }
  unsigned length = s->in[s->at] | (s->in[s->at + 1] << 8);
  unsigned check = s->in[s->at + 2] | (s->in[s->at + 3] << 8);
  s->at += 4;
  if (length != (~check & 0xffffU)) return kBlockCorrupt;
  for (unsigned i = 0; i < length; i++) {
    if (s->at == s->size) {
      s->past = true;
      return kBlockPast;
    }
    if (!Put(s, s->in[s->at++])) return kBlockFull;
  }
  return kBlockDone;
}

const short kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const short kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const short kDistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                 33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const short kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                  6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The symbols of one block up to its end symbol.
BlockResult Codes(Stream* s, const Huffman* literals, const Huffman* distances) {
  for (;;) {
    int symbol = Decode(s, literals);
    if (symbol < 0) return symbol == -1 ? kBlockPast : kBlockCorrupt;
    if (symbol < 256) {
      if (!Put(s, static_cast<unsigned char>(symbol))) return kBlockFull;
      continue;
    }
    if (symbol == 256) return kBlockDone;
    symbol -= 257;
    if (symbol >= 29) return kBlockCorrupt;
    size_t length = static_cast<size_t>(kLengthBase[symbol]) + Bits(s, kLengthExtra[symbol]);
    int code = Decode(s, distances);
    if (code < 0) return code == -1 || s->past ? kBlockPast : kBlockCorrupt;
    if (code >= 30) return kBlockCorrupt;
    size_t distance = static_cast<size_t>(kDistanceBase[code]) + Bits(s, kDistanceExtra[code]);
    if (s->past) return kBlockPast;
    if (distance > s->outSize) return kBlockCorrupt;  // before the first byte: no dictionary
    for (size_t i = 0; i < length; i++)
      if (!Put(s, s->out[s->outSize - distance])) return kBlockFull;
  }
}

// The fixed codes, made by the compiler: nothing is built at run time, so a worker and a data
// call that inflate at once share only constants.
struct FixedCodes {
  Huffman literals;
  Huffman distances;
};

constexpr FixedCodes MakeFixedCodes() {
  FixedCodes codes{};
  short lengths[kFixedLiteralCodes] = {};
  int i = 0;
  for (; i < 144; i++) lengths[i] = 8;
  for (; i < 256; i++) lengths[i] = 9;
  for (; i < 280; i++) lengths[i] = 7;
  for (; i < kFixedLiteralCodes; i++) lengths[i] = 8;
  Build(&codes.literals, lengths, kFixedLiteralCodes, false);
  // All 32 patterns, the two that mean nothing included: they read as corrupt when used.
  for (i = 0; i < 32; i++) lengths[i] = 5;
  Build(&codes.distances, lengths, 32, false);
  return codes;
}

constexpr FixedCodes kFixedCodes = MakeFixedCodes();

BlockResult Fixed(Stream* s) { return Codes(s, &kFixedCodes.literals, &kFixedCodes.distances); }

BlockResult Dynamic(Stream* s) {
  static const short kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  int literalCount = static_cast<int>(Bits(s, 5)) + 257;
  int distanceCount = static_cast<int>(Bits(s, 5)) + 1;
  int lengthCount = static_cast<int>(Bits(s, 4)) + 4;
  if (s->past) return kBlockPast;
  if (literalCount > kMaxLiteralCodes || distanceCount > kMaxDistanceCodes) return kBlockCorrupt;
  short lengths[kMaxLiteralCodes + kMaxDistanceCodes];
  memset(lengths, 0, sizeof lengths);
  for (int i = 0; i < lengthCount; i++) lengths[kOrder[i]] = static_cast<short>(Bits(s, 3));
  if (s->past) return kBlockPast;
  Huffman lengthCode, literals, distances;
  if (!Build(&lengthCode, lengths, 19, false)) return kBlockCorrupt;
  int total = literalCount + distanceCount;
  for (int i = 0; i < total;) {
    int symbol = Decode(s, &lengthCode);
    if (symbol < 0) return symbol == -1 ? kBlockPast : kBlockCorrupt;
    if (symbol < 16) {
      lengths[i++] = static_cast<short>(symbol);
      continue;
    }
    short repeated = 0;
    int times;
    if (symbol == 16) {
      if (i == 0) return kBlockCorrupt;
      repeated = lengths[i - 1];
      times = 3 + static_cast<int>(Bits(s, 2));
    } else if (symbol == 17) {
      times = 3 + static_cast<int>(Bits(s, 3));
    } else {
      times = 11 + static_cast<int>(Bits(s, 7));
    }
    if (s->past) return kBlockPast;
    if (i + times > total) return kBlockCorrupt;
    while (times--) lengths[i++] = repeated;
  }
  if (lengths[256] == 0) return kBlockCorrupt;  // a block must be able to end
  if (!Build(&literals, lengths, literalCount, true) ||
      !Build(&distances, lengths + literalCount, distanceCount, true))
    return kBlockCorrupt;
  return Codes(s, &literals, &distances);
}

// The blocks up to the last one's end.
BlockResult Blocks(Stream* s) {
  for (;;) {
    uint32_t last = Bits(s, 1);
    uint32_t type = Bits(s, 2);
    if (s->past) return kBlockPast;
    BlockResult result = type == 0 ? Stored(s) : type == 1 ? Fixed(s) : type == 2 ? Dynamic(s) : kBlockCorrupt;
    if (result == kBlockCorrupt && (s->tooLarge || s->noMemory || s->past)) result = Ended(s);
    if (result != kBlockDone) return result;
    if (last) {
      s->bits = 0;  // the trailer starts at the next whole byte
      s->bitCount = 0;
      return kBlockDone;
    }
  }
}

struct CrcTable {
  uint32_t entry[256];
};

constexpr CrcTable MakeCrcTable() {
  CrcTable table{};
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = n;
    for (int k = 0; k < 8; k++) c = c & 1 ? 0xedb88320U ^ (c >> 1) : c >> 1;
    table.entry[n] = c;
  }
  return table;
}

constexpr CrcTable kCrcTable = MakeCrcTable();  // made by the compiler, as the fixed codes are

uint32_t Crc32(const unsigned char* bytes, size_t size) {
  uint32_t crc = 0xffffffffU;
  for (size_t i = 0; i < size; i++) crc = kCrcTable.entry[(crc ^ bytes[i]) & 0xff] ^ (crc >> 8);
  return crc ^ 0xffffffffU;
}

uint32_t Adler32(const unsigned char* bytes, size_t size) {
  uint32_t a = 1, b = 0;
  while (size > 0) {
    size_t run = size < 5552 ? size : 5552;  // the most sums before b could overflow
    size -= run;
    while (run--) {
      a += *bytes++;
      b += a;
    }
    a %= 65521U;
    b %= 65521U;
  }
  return (b << 16) | a;
}

uint32_t Little32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint32_t Big32(const unsigned char* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// Skips the gzip member's header; false with past set when the input ends inside it.
InflateResult GzipHeader(Stream* s) {
  const unsigned char* in = s->in;
  if (s->size < 10) return s->size >= 2 && (in[0] != 0x1f || in[1] != 0x8b) ? kInflateCorrupt : kInflateTruncated;
  if (in[0] != 0x1f || in[1] != 0x8b || in[2] != 8 || (in[3] & 0xe0) != 0) return kInflateCorrupt;
  unsigned flags = in[3];
  s->at = 10;
  if (flags & 4) {  // extra field
    if (s->size - s->at < 2) return kInflateTruncated;
    size_t extra = in[s->at] | (in[s->at + 1] << 8);
    s->at += 2;
    if (s->size - s->at < extra) return kInflateTruncated;
    s->at += extra;
  }
  for (unsigned text = 8; text <= 16; text <<= 1) {  // file name, then comment
    if (!(flags & text)) continue;
    while (s->at < s->size && in[s->at] != 0) s->at++;
    if (s->at == s->size) return kInflateTruncated;
    s->at++;
  }
  if (flags & 2) {  // the header's own check: the low half of its CRC-32
    if (s->size - s->at < 2) return kInflateTruncated;
    unsigned check = in[s->at] | (in[s->at + 1] << 8);
    if (check != (Crc32(in, s->at) & 0xffffU)) return kInflateCorrupt;
    s->at += 2;
  }
  return kInflateComplete;
}

bool IsZlibHeader(const unsigned char* in, size_t size) {
  return size >= 2 && (in[0] & 0x0f) == 8 && (in[0] >> 4) <= 7 && (in[0] * 256U + in[1]) % 31 == 0;
}

}  // namespace

InflateResult InflateBody(const unsigned char* in, size_t size, InflateWrapper wrapper,
                          size_t limit, unsigned char** out, size_t* outSize) {
  Stream s;
  memset(&s, 0, sizeof s);
  s.in = in;
  s.size = size;
  s.limit = limit;
  InflateResult result = kInflateComplete;
  bool zlib = false;
  if (wrapper == kInflateGzip) {
    result = GzipHeader(&s);
  } else if (IsZlibHeader(in, size)) {
    zlib = true;
    if (in[1] & 0x20) result = kInflateCorrupt;  // a preset dictionary nobody sends
    s.at = 2;
  } else if (size < 2) {
    result = kInflateTruncated;
  }
  if (result == kInflateComplete) {
    BlockResult blocks = Blocks(&s);
    if (blocks == kBlockPast) result = kInflateTruncated;
    if (blocks == kBlockCorrupt) result = kInflateCorrupt;
    if (blocks == kBlockFull) result = s.tooLarge ? kInflateTooLarge : kInflateCorrupt;
  }
  if (result == kInflateComplete && wrapper == kInflateGzip) {
    if (s.size - s.at < 8) {
      result = kInflateTruncated;
    } else if (Little32(in + s.at) != Crc32(s.out, s.outSize) ||
               Little32(in + s.at + 4) != static_cast<uint32_t>(s.outSize)) {
      result = kInflateCorrupt;
    }
  } else if (result == kInflateComplete && zlib) {
    if (s.size - s.at < 4) {
      result = kInflateTruncated;
    } else if (Big32(in + s.at) != Adler32(s.out, s.outSize)) {
      result = kInflateCorrupt;
    }
  }
  *out = s.out;
  *outSize = s.outSize;
  return result;
}

// The settings-file grammar, read with the rules the Windows profile functions apply to the
// same files: section and key names compare without regard to case, white space around names
// and values is ignored, one pair of matching quotes around a value is removed, the first
// section of a name and the first line of a key in it are the ones that count. Pure functions
// over bytes in memory or a reader callback; the platform's profile backend opens the file.
#pragma once

#include <cstddef>
#include <cstdint>

const size_t kIniChunk = 4096;         // bytes asked of a source per read
const size_t kIniLineCapacity = 8192;  // longer lines are seen cut; no value read is this long

enum class IniLineKind { kOther, kSection, kKey };

// One line of a settings file, pointing into the line it was parsed from.
struct IniLine {
  IniLineKind kind;   // what the line is
  const char* name;   // section or key name, trimmed
  size_t nameLength;  // bytes of name
  const char* value;  // a key's value, trimmed, quotes removed
  size_t valueLength; // bytes of value
};

// Gives the next bytes of a file: at most size into area. Returns the bytes given, 0 at the
// end of the file or on an error.
typedef size_t (*IniRead)(void* context, char* area, size_t size);

// Reads lines through a fixed buffer, without allocating, from a source or from bytes already
// in memory.
struct IniReader {
  IniRead read;              // the source; NULL when data holds every byte
  void* context;             // the source's own
  const char* data;          // chunk, or the bytes in memory
  size_t position;           // next byte of data
  size_t filled;             // bytes in data
  char chunk[kIniChunk];     // the source's last read
  char line[kIniLineCapacity]; // the line last read
};

// Sets reader to read the length bytes at bytes, starting at offset.
void IniReadBytes(IniReader* reader, const char* bytes, size_t length, size_t offset);

// Sets reader to read what read gives, from its start.
void IniReadSource(IniReader* reader, IniRead read, void* context);

// Reads the next line (without its '\n') into reader->line and parses it. Returns false at
// the end of the input.
bool IniNextLine(IniReader* reader, IniLine* parsed);

// Parses one line of length bytes (without its '\n'). cut tells that the line was longer;
// lastNonBlank is then its last non-blank character, which line does not hold.
IniLine IniParseLine(const char* line, size_t length, bool cut, char lastNonBlank);

// True when the length bytes at name are the name wanted, ASCII letters folded to one case.
bool IniSameName(const char* name, size_t length, const char* wanted);

// Copies line's value into area, cut to size - 1. Returns false (nothing copied) when the
// value is empty or size is 0.
bool IniCopyValue(const IniLine& line, char* area, size_t size);

// Finds the value of key in section in what reader reads. Returns true and copies it (cut to
// size - 1) when the key is present with a non-empty value.
bool IniFindValue(IniReader* reader, const char* section, const char* key, char* area,
                  size_t size);

// An index of a file's bytes, so that a lookup finds its key without walking the file (a list
// of 1,000 feeds would be walked at every lookup): the section lines in order, and the first
// line of each key in each section, by a hash of the key's name folded as IniSameName folds
// it. A file with more sections or keys than the index holds is not indexed.
const size_t kIniIndexSections = 256;
const size_t kIniIndexSlots = 8192;  // a power of two; filled to three quarters at most
const size_t kIniIndexFirstSlots = 64;  // the least table a build uses; a power of two

struct IniIndexSlot {
  uint32_t line;     // offset of the key's line in the bytes
  uint32_t hash;     // of the section's place and the key's name
  uint16_t section;  // place of the section in IniIndex::section
  bool used;         // the slot holds a key
};

struct IniIndex {
  bool valid;                           // describes the bytes it was built from
  size_t sections;                      // section lines in the bytes
  uint32_t section[kIniIndexSections];  // offset of each section line, in order
  size_t used;                          // slots in use
  size_t mask;                          // the slots of the table in use, less one (a power
                                        // of two less one, sized to the bytes by the build)
  IniIndexSlot slots[kIniIndexSlots];   // keys by hash, linear probing
  uint64_t probes;                      // slots looked at by the build and the lookups so far
  IniReader reader;                     // the build's and the lookups' own
  IniReader probe;                      // the build's second
};

// Indexes the length bytes at bytes; index->valid tells whether they could be indexed.
// Bytes beyond 4 GiB are not indexed.
void IniIndexBuild(IniIndex* index, const char* bytes, size_t length);

// IniFindValue over the bytes index was built from.
bool IniIndexFind(IniIndex* index, const char* bytes, size_t length, const char* section,
                  const char* key, char* area, size_t size);

// Where a write of key in section goes in the length bytes at text, and the line ending of
// the lines it adds.
struct IniPlace {
  bool replace;          // the key's line is replaced
  size_t replaceStart;   // the old key line's first byte
  size_t replaceEnd;     // its end, without "\r\n" or '\n'
  size_t insertAt;       // where a new key line goes, when not replace
  bool sectionSeen;      // the section exists (else a section line is added with the key)
  const char* newline;   // "\n", or "\r\n" when the file's first line ends so
};

// Finds where to write key in section: its line in the first section of that name, else
// after the last key line of that section, else at the end.
IniPlace IniFindPlace(const char* text, size_t length, const char* section, const char* key);

const int kIniPieces = 12;  // the most pieces IniWritePieces gives

// The new file as up to kIniPieces pieces of bytes, in order: text with key in section set to
// value, as IniFindPlace places it; pieces point into text, the arguments and constants.
// Returns the number of pieces.
int IniWritePieces(const char* text, size_t length, const char* section, const char* key,
                   const char* value, const char** pieces, size_t* lengths);

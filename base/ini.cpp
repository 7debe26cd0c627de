// The settings-file grammar and its index, over bytes: see ini.h.
#include "base/ini.h"

#include <cstring>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// ASCII letters fold to lower case; every other byte stands for itself, whatever locale the
// host set, so the index's hash and the comparison agree on what is the same name.
unsigned char FoldLetter(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

bool SameNames(const char* a, size_t aLength, const char* b, size_t bLength) {
  if (aLength != bLength) return false;
  for (size_t i = 0; i < aLength; i++)
    if (FoldLetter(static_cast<unsigned char>(a[i])) != FoldLetter(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Reads the next line into reader->line. Returns false at the end of the input.
bool NextLine(IniReader* reader, size_t* length, bool* cut, char* lastNonBlank) {
  *length = 0;
  *cut = false;
  *lastNonBlank = '\0';
  bool any = false;
  for (;;) {
    if (reader->position == reader->filled) {
      if (reader->read == NULL) return any;
      size_t n = reader->read(reader->context, reader->chunk, kIniChunk);
      if (n == 0) return any;
      reader->data = reader->chunk;
      reader->position = 0;
      reader->filled = n;
    }
    any = true;
    char c = reader->data[reader->position++];
    if (c == '\n') return true;
    if (!IsBlank(c)) *lastNonBlank = c;
    if (*length < kIniLineCapacity)
      reader->line[(*length)++] = c;
    else
      *cut = true;
  }
}

uint32_t NameHash(const char* name, size_t length, size_t section) {
  uint32_t hash = 2166136261u ^ static_cast<uint32_t>(length) ^ (static_cast<uint32_t>(section) << 16);
  for (size_t i = 0; i < length; i++)
    hash = (hash ^ FoldLetter(static_cast<unsigned char>(name[i]))) * 16777619u;
  return hash;
}

}  // namespace

void IniReadBytes(IniReader* reader, const char* bytes, size_t length, size_t offset) {
  reader->read = NULL;
  reader->context = NULL;
  reader->data = bytes;
  reader->filled = length;
  reader->position = offset;
}

void IniReadSource(IniReader* reader, IniRead read, void* context) {
  reader->read = read;
  reader->context = context;
  reader->data = reader->chunk;
  reader->filled = 0;
  reader->position = 0;
}

IniLine IniParseLine(const char* line, size_t length, bool cut, char lastNonBlank) {
  IniLine parsed = {IniLineKind::kOther, NULL, 0, NULL, 0};
  size_t i = 0;
  while (i < length && IsBlank(line[i])) i++;
  if (i == length || line[i] == ';') return parsed;
  if (line[i] == '[') {
    const char* start = line + i + 1;
    const char* close = static_cast<const char*>(memchr(start, ']', length - i - 1));
    const char* end = close ? close : line + length;
    while (start < end && IsBlank(*start)) start++;
    while (end > start && IsBlank(end[-1])) end--;
    parsed.kind = IniLineKind::kSection;
    parsed.name = start;
    parsed.nameLength = static_cast<size_t>(end - start);
    return parsed;
  }
  const char* equals = static_cast<const char*>(memchr(line + i, '=', length - i));
  if (equals == NULL) return parsed;
  const char* keyEnd = equals;
  while (keyEnd > line + i && IsBlank(keyEnd[-1])) keyEnd--;
  const char* value = equals + 1;
  const char* valueEnd = line + length;
  while (value < valueEnd && IsBlank(*value)) value++;
  while (valueEnd > value && IsBlank(valueEnd[-1])) valueEnd--;
  if (value < valueEnd && (*value == '"' || *value == '\'')) {
    // The closing quote is the line's last non-blank character, which a cut line may not hold.
    bool closed = cut ? lastNonBlank == *value : (valueEnd - value >= 2 && valueEnd[-1] == *value);
    if (closed) {
      value++;
      if (!cut) valueEnd--;
    }
  }
  parsed.kind = IniLineKind::kKey;
  parsed.name = line + i;
  parsed.nameLength = static_cast<size_t>(keyEnd - (line + i));
  parsed.value = value;
  parsed.valueLength = static_cast<size_t>(valueEnd - value);
  return parsed;
}

bool IniNextLine(IniReader* reader, IniLine* parsed) {
  size_t length;
  bool cut;
  char last;
  if (!NextLine(reader, &length, &cut, &last)) return false;
  *parsed = IniParseLine(reader->line, length, cut, last);
  return true;
}

bool IniSameName(const char* name, size_t length, const char* wanted) {
  return SameNames(name, length, wanted, strlen(wanted));
}

bool IniCopyValue(const IniLine& line, char* area, size_t size) {
  if (line.valueLength == 0 || size == 0) return false;
  size_t n = line.valueLength < size - 1 ? line.valueLength : size - 1;
  memcpy(area, line.value, n);
  area[n] = '\0';
  return true;
}

bool IniFindValue(IniReader* reader, const char* section, const char* key, char* area,
                  size_t size) {
  bool inSection = false;
  IniLine parsed;
  while (IniNextLine(reader, &parsed)) {
    if (parsed.kind == IniLineKind::kSection) {
      // The first section of that name is the one that counts.
      if (inSection) return false;
      inSection = IniSameName(parsed.name, parsed.nameLength, section);
    } else if (inSection && parsed.kind == IniLineKind::kKey &&
               IniSameName(parsed.name, parsed.nameLength, key)) {
      return IniCopyValue(parsed, area, size);
    }
  }
  return false;
}

namespace {

// Parses the line of bytes at offset, through reader.
IniLine LineAt(IniReader* reader, const char* bytes, size_t length, uint32_t offset) {
  IniReadBytes(reader, bytes, length, offset);
  IniLine parsed = {IniLineKind::kOther, NULL, 0, NULL, 0};
  IniNextLine(reader, &parsed);
  return parsed;
}

enum IndexBuild {
  kIndexBuilt,    // every key is in the table
  kIndexFull,     // the table of this size filled up
  kIndexRefused,  // the bytes cannot be indexed at all
};

// Indexes the bytes into a table of slots slots (a power of two, at most kIniIndexSlots).
IndexBuild IndexInto(IniIndex* index, const char* bytes, size_t length, size_t slots) {
  index->valid = false;
  index->sections = 0;
  index->used = 0;
  index->mask = slots - 1;
  memset(index->slots, 0, slots * sizeof index->slots[0]);
  if (length > UINT32_MAX) return kIndexRefused;
  IniReader* reader = &index->reader;
  IniReadBytes(reader, bytes, length, 0);
  for (;;) {
    uint32_t start = static_cast<uint32_t>(reader->position);
    IniLine parsed;
    if (!IniNextLine(reader, &parsed)) break;
    if (parsed.kind == IniLineKind::kSection) {
      if (index->sections == kIniIndexSections) return kIndexRefused;
      index->section[index->sections++] = start;
    } else if (parsed.kind == IniLineKind::kKey && index->sections > 0) {
      if (index->used >= slots / 4 * 3) return kIndexFull;
      size_t place = index->sections - 1;
      uint32_t hash = NameHash(parsed.name, parsed.nameLength, place);
      size_t i = hash & index->mask;
      bool seen = false;
      for (; index->slots[i].used && !seen; i = (i + 1) & index->mask) {
        index->probes++;
        const IniIndexSlot& slot = index->slots[i];
        if (slot.hash != hash || slot.section != place) continue;
        IniLine earlier = LineAt(&index->probe, bytes, length, slot.line);
        seen = SameNames(earlier.name, earlier.nameLength, parsed.name, parsed.nameLength);
      }
      if (seen) continue;  // the first line of a key in its section is the one that counts
      index->slots[i] = {start, hash, static_cast<uint16_t>(place), true};
      index->used++;
    }
  }
  index->valid = true;
  return kIndexBuilt;
}

}  // namespace

void IniIndexBuild(IniIndex* index, const char* bytes, size_t length) {
  // A table sized to the bytes (a key line every 16 bytes), so that a short file clears a page
  // of it rather than all of it; one with more keys is indexed again in a table twice the size.
  size_t slots = kIniIndexFirstSlots;
  while (slots < kIniIndexSlots && slots < length / 16) slots *= 2;
  while (IndexInto(index, bytes, length, slots) == kIndexFull && slots < kIniIndexSlots)
    slots *= 2;
}

bool IniIndexFind(IniIndex* index, const char* bytes, size_t length, const char* section,
                  const char* key, char* area, size_t size) {
  IniReader* reader = &index->reader;
  // The first section of that name is the one that counts.
  size_t place = 0;
  for (; place < index->sections; place++) {
    IniLine parsed = LineAt(reader, bytes, length, index->section[place]);
    if (IniSameName(parsed.name, parsed.nameLength, section)) break;
  }
  if (place == index->sections) return false;
  uint32_t hash = NameHash(key, strlen(key), place);
  for (size_t i = hash & index->mask; index->slots[i].used; i = (i + 1) & index->mask) {
    index->probes++;
    const IniIndexSlot& slot = index->slots[i];
    if (slot.hash != hash || slot.section != place) continue;
    IniLine parsed = LineAt(reader, bytes, length, slot.line);
    if (!IniSameName(parsed.name, parsed.nameLength, key)) continue;
    return IniCopyValue(parsed, area, size);
  }
  return false;
}

IniPlace IniFindPlace(const char* text, size_t length, const char* section, const char* key) {
  IniPlace place = {false, 0, 0, length, false, "\n"};
  bool inSection = false;
  size_t lineStart = 0;
  while (lineStart < length) {
    const char* nl = static_cast<const char*>(memchr(text + lineStart, '\n', length - lineStart));
    size_t lineEnd = nl ? static_cast<size_t>(nl - text) : length;
    // New lines follow the file's own line ending, as its first line has it.
    if (lineStart == 0 && nl && lineEnd > 0 && text[lineEnd - 1] == '\r') place.newline = "\r\n";
    size_t next = nl ? lineEnd + 1 : length;
    IniLine parsed = IniParseLine(text + lineStart, lineEnd - lineStart, false, '\0');
    if (parsed.kind == IniLineKind::kSection) {
      if (inSection) break;
      inSection = IniSameName(parsed.name, parsed.nameLength, section);
      if (inSection) {
        place.sectionSeen = true;
        place.insertAt = next;
      }
    } else if (inSection && parsed.kind == IniLineKind::kKey) {
      if (IniSameName(parsed.name, parsed.nameLength, key)) {
        place.replace = true;
        place.replaceStart = lineStart;
        place.replaceEnd = lineEnd;
        if (place.replaceEnd > place.replaceStart && text[place.replaceEnd - 1] == '\r')
          place.replaceEnd--;
        break;
      }
      place.insertAt = next;
    }
    lineStart = next;
  }
  return place;
}

int IniWritePieces(const char* text, size_t length, const char* section, const char* key,
                   const char* value, const char** pieces, size_t* lengths) {
  IniPlace place = IniFindPlace(text, length, section, key);
  int count = 0;
  auto add = [&](const char* bytes, size_t n) {
    pieces[count] = bytes;
    lengths[count++] = n;
  };
  const char* base = text ? text : "";
  size_t newlineLength = strlen(place.newline);
  if (place.replace) {
    add(base, place.replaceStart);
  } else {
    add(base, place.insertAt);
    if (place.insertAt > 0 && base[place.insertAt - 1] != '\n') add(place.newline, newlineLength);
    if (!place.sectionSeen) {
      add("[", 1);
      add(section, strlen(section));
      add("]", 1);
      add(place.newline, newlineLength);
    }
  }
  add(key, strlen(key));
  add("=", 1);
  add(value, strlen(value));
  if (place.replace) {
    add(base + place.replaceEnd, length - place.replaceEnd);
  } else {
    add(place.newline, newlineLength);
    add(base + place.insertAt, length - place.insertAt);
  }
  return count;
}

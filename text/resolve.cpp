// Reference resolution: the parts of an address split as RFC 3986's appendix B splits them,
// merged with a base and written with the dot segments removed in place, so nothing is
// allocated and no area but the answer's is needed.
#include "text/resolve.h"

#include <cstring>

#include "base/bounded.h"

namespace {

// One address split into its five parts; a part that is absent has a NULL start.
struct AddressParts {
  const char* scheme;  // without ':'
  size_t schemeLength;
  const char* authority;  // after "//"
  size_t authorityLength;
  const char* path;
  size_t pathLength;
  const char* query;  // after '?'
  size_t queryLength;
  const char* fragment;  // after '#'
  size_t fragmentLength;
};

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The length of the scheme at the start of text (before its ':'), 0 when there is none.
size_t SchemeLength(const char* text) {
  if (!IsAlpha(text[0])) return 0;
  size_t i = 1;
  while (IsAlpha(text[i]) || (text[i] >= '0' && text[i] <= '9') || text[i] == '+' ||
         text[i] == '-' || text[i] == '.')
    i++;
  return text[i] == ':' ? i : 0;
}

void Split(const char* text, AddressParts* parts) {
  memset(parts, 0, sizeof *parts);
  const char* p = text;
  size_t scheme = SchemeLength(p);
  if (scheme) {
    parts->scheme = p;
    parts->schemeLength = scheme;
    p += scheme + 1;
  }
  if (p[0] == '/' && p[1] == '/') {
    p += 2;
    parts->authority = p;
    parts->authorityLength = strcspn(p, "/?#");
    p += parts->authorityLength;
  }
  parts->path = p;
  parts->pathLength = strcspn(p, "?#");
  p += parts->pathLength;
  if (*p == '?') {
    parts->query = ++p;
    parts->queryLength = strcspn(p, "#");
    p += parts->queryLength;
  }
  if (*p == '#') {
    parts->fragment = ++p;
    parts->fragmentLength = strlen(p);
  }
}

// Appends to an area, remembering whether everything fitted.
struct Writer {
  char* area;
  size_t size;
  size_t used;
  bool cut;
};

void Put(Writer* w, const char* bytes, size_t count) {
  if (w->cut) return;
  if (count > w->size - 1 - w->used) {
    w->cut = true;
    return;
  }
  memcpy(w->area + w->used, bytes, count);
  w->used += count;
}

bool At(const char* p, const char* end, const char* text) {
  size_t length = strlen(text);
  return static_cast<size_t>(end - p) >= length && memcmp(p, text, length) == 0;
}

bool Is(const char* p, const char* end, const char* text) {
  return static_cast<size_t>(end - p) == strlen(text) && At(p, end, text);
}

// Removes the dot segments of the path [start, end) in place (RFC 3986 section 5.2.4): the
// output never outruns the input, so both share the area. Returns the new end.
char* RemoveDotSegments(char* start, char* end) {
  char* in = start;
  char* out = start;
  while (in < end) {
    if (At(in, end, "../")) {
      in += 3;
    } else if (At(in, end, "./")) {
      in += 2;
    } else if (At(in, end, "/./")) {
      in += 2;
    } else if (Is(in, end, "/.")) {
      in += 1;
      *in = '/';
    } else if (At(in, end, "/../") || Is(in, end, "/..")) {
      // "/../" leaves its last '/', and "/.." at the end becomes one.
      if (Is(in, end, "/..")) {
        in += 2;
        *in = '/';
      } else {
        in += 3;
      }
      // The last segment of the output goes, with the '/' before it.
      while (out > start && *--out != '/') {
      }
    } else if (Is(in, end, ".") || Is(in, end, "..")) {
      in = end;
    } else {
      // The first segment of the input, with its leading '/', moves to the output.
      char* next = in + (*in == '/' ? 1 : 0);
      while (next < end && *next != '/') next++;
      memmove(out, in, static_cast<size_t>(next - in));
      out += next - in;
      in = next;
    }
  }
  return out;
}

}  // namespace

bool HasScheme(const char* text) { return SchemeLength(text) != 0; }

int ResolveAddress(const char* base, const char* reference, char* area, size_t size) {
  if (size == 0) return 1;
  area[0] = '\0';
  if (reference[0] == '\0') return 0;
  AddressParts b, r;
  Split(base, &b);
  Split(reference, &r);
  if (b.scheme == NULL && r.scheme == NULL) return CopyText(area, size, reference) ? 1 : 0;
  Writer w = {area, size, 0, false};
  const AddressParts& schemeFrom = r.scheme ? r : b;
  Put(&w, schemeFrom.scheme, schemeFrom.schemeLength);
  Put(&w, ":", 1);
  const AddressParts& authorityFrom = r.scheme || r.authority ? r : b;
  if (authorityFrom.authority) {
    Put(&w, "//", 2);
    Put(&w, authorityFrom.authority, authorityFrom.authorityLength);
  }
  size_t pathStart = w.used;
  bool baseOwnPath = false;  // the base's path taken as it stands, dot segments and all
  const char* query = r.query;
  size_t queryLength = r.queryLength;
  if (r.scheme || r.authority || (r.pathLength > 0 && r.path[0] == '/')) {
    Put(&w, r.path, r.pathLength);
  } else if (r.pathLength == 0) {
    Put(&w, b.path, b.pathLength);
    baseOwnPath = true;
    if (query == NULL) {
      query = b.query;
      queryLength = b.queryLength;
    }
  } else {
    // Merged: the base's path up to its last '/', or "/" under an authority with no path.
    if (b.authority && b.pathLength == 0) {
      Put(&w, "/", 1);
    } else {
      size_t keep = b.pathLength;
      while (keep > 0 && b.path[keep - 1] != '/') keep--;
      Put(&w, b.path, keep);
    }
    Put(&w, r.path, r.pathLength);
  }
  if (!w.cut && !baseOwnPath) {
    char* pathEnd = RemoveDotSegments(area + pathStart, area + w.used);
    w.used = static_cast<size_t>(pathEnd - area);
  }
  if (query) {
    Put(&w, "?", 1);
    Put(&w, query, queryLength);
  }
  if (r.fragment) {
    Put(&w, "#", 1);
    Put(&w, r.fragment, r.fragmentLength);
  }
  if (w.cut) {
    if (CopyText(area, size, reference)) area[0] = '\0';
    return 1;
  }
  area[w.used] = '\0';
  return 0;
}

namespace {

// True for the bytes an address may not hold as they are.
bool MustEncode(unsigned char c) {
  return c >= 0x80 || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`' || c == '{' ||
         c == '}' || c == '|' || c == '\\' || c == '^';
}

}  // namespace

int EncodeAddress(const char* text, char* area, size_t size) {
  if (size == 0) return 1;
  area[0] = '\0';
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  bool plain = true;  // nothing to encode: the address stands as it is
  for (size_t i = 0; p[i]; i++) {
    unsigned char c = p[i];
    if (c < 0x20 || c == 0x7F || (c == 0xC2 && p[i + 1] >= 0x80 && p[i + 1] <= 0x9F)) return 2;
    plain = plain && !MustEncode(c);
  }
  if (plain) return CopyText(area, size, text) == 0 ? 0 : 1;
  static const char kHex[] = "0123456789ABCDEF";
  size_t used = 0;
  for (; *p; p++) {
    unsigned char c = *p;
    bool escape = MustEncode(c);
    size_t need = escape ? 3 : 1;
    if (need > size - 1 - used) {
      area[used] = '\0';
      return 1;
    }
    if (escape) {
      area[used++] = '%';
      area[used++] = kHex[c >> 4];
      area[used++] = kHex[c & 15];
    } else {
      area[used++] = static_cast<char>(c);
    }
  }
  area[used] = '\0';
  return 0;
}

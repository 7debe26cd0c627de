// The click lines of --clicks: a JSON reader just large enough for one event object (its
// members' strings decoded, nested values skipped), and the splitting of standard input into
// bounded lines.
#include "host/clicks.h"

#include <stdlib.h>

namespace {

// Nested arrays and objects a value may hold; deeper is taken as malformed.
const int kMaxDepth = 16;

// A cursor over one line.
struct JsonText {
  // Held by reference, so the line must outlive the cursor.
  const std::string& text;  // the line
  // Never beyond text.size(); the subtraction in ReadHex4 and the compare calls, which throw for a
  // start past the end, rely on it.
  size_t at;                // the next byte to read
};

void SkipSpace(JsonText* json) {
  while (json->at < json->text.size()) {
    char c = json->text[json->at];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
    json->at++;
  }
}

// White space before c stays consumed even when c is not there, so callers can try one delimiter
// after another, such as '}' and then ','.
bool Take(JsonText* json, char c) {
  SkipSpace(json);
  if (json->at >= json->text.size() || json->text[json->at] != c) return false;
  json->at++;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads exactly four hex digits, "00e9" giving 233. The cursor and *value change only when all
// four are good.
bool ReadHex4(JsonText* json, unsigned* value) {
  if (json->text.size() - json->at < 4) return false;
  unsigned v = 0;
  for (int i = 0; i < 4; i++) {
    int digit = HexDigit(json->text[json->at + i]);
    if (digit < 0) return false;
    v = v * 16 + static_cast<unsigned>(digit);
  }
  json->at += 4;
  *value = v;
  return true;
}

// Appends one code point in one to four bytes: 0x20AC becomes E2 82 AC. It does not check for
// surrogates, which ReadString has turned away or joined before the call.
void AppendUtf8(unsigned code, std::string* out) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Reads a string, its escapes decoded into *out; false for one that is no JSON string (an
// unknown escape, a raw control byte, a lone surrogate, no closing quote).
bool ReadString(JsonText* json, std::string* out) {
  if (!Take(json, '"')) return false;
  out->clear();
  const std::string& text = json->text;
  while (json->at < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[json->at++]);
    if (c == '"') return true;
    if (c < 0x20) return false;
    if (c != '\\') {
      // Bytes from 0x80 up are copied as they stand, without a check that they form UTF-8.
      out->push_back(static_cast<char>(c));
      continue;
    }
    if (json->at >= text.size()) return false;
    char escape = text[json->at++];
    switch (escape) {
      case '"': out->push_back('"'); break;
      case '\\': out->push_back('\\'); break;
      case '/': out->push_back('/'); break;
      case 'b': out->push_back('\b'); break;
      case 'f': out->push_back('\f'); break;
      case 'n': out->push_back('\n'); break;
      case 'r': out->push_back('\r'); break;
      case 't': out->push_back('\t'); break;
      case 'u': {
        unsigned code;
        if (!ReadHex4(json, &code)) return false;
        // The second half of a pair with no first half before it.
        if (code >= 0xDC00 && code <= 0xDFFF) return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
          unsigned low;
          // At the end of the line compare sees fewer than two characters and reports a
          // difference, so a first half standing alone fails here.
          if (text.compare(json->at, 2, "\\u") != 0) return false;
          json->at += 2;
          if (!ReadHex4(json, &low) || low < 0xDC00 || low > 0xDFFF) return false;
          // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200, which is
          // 0x1F600.
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(code, out);
        break;
      }
      default: return false;
    }
  }
  return false;
}

// False past the end as well, so the digit loops need no bounds check of their own.
bool IsDigit(const std::string& text, size_t at) {
  return at < text.size() && text[at] >= '0' && text[at] <= '9';
}

// Reads a number as JSON writes one; *whole is its value when it is a non-negative integer
// small enough to be a button, else -1.
bool ReadNumber(JsonText* json, long* whole) {
  SkipSpace(json);
  const std::string& text = json->text;
  size_t start = json->at;
  if (json->at < text.size() && text[json->at] == '-') json->at++;
  if (!IsDigit(text, json->at)) return false;
  // A leading zero stands alone: of "012" only the "0" is read, and the caller then fails on the
  // "1" where it wants a delimiter.
  if (text[json->at] == '0') {
    json->at++;
  } else {
    while (IsDigit(text, json->at)) json->at++;
  }
  bool integer = true;
  if (json->at < text.size() && text[json->at] == '.') {
    json->at++;
    if (!IsDigit(text, json->at)) return false;
    while (IsDigit(text, json->at)) json->at++;
    integer = false;
  }
  if (json->at < text.size() && (text[json->at] == 'e' || text[json->at] == 'E')) {
    json->at++;
    if (json->at < text.size() && (text[json->at] == '+' || text[json->at] == '-')) json->at++;
    if (!IsDigit(text, json->at)) return false;
    while (IsDigit(text, json->at)) json->at++;
    integer = false;
  }
  *whole = -1;
  // At most four digits, so values run to 9999 and fit an int. "1.0", "1e0" and "-0" are valid
  // numbers but leave -1.
  if (integer && text[start] != '-' && json->at - start <= 4)
    *whole = strtol(text.c_str() + start, nullptr, 10);
  return true;
}

// Compares only the word's own length; for "truex" it succeeds and the caller stumbles over the
// "x".
bool ReadWord(JsonText* json, const char* word) {
  SkipSpace(json);
  size_t length = 0;
  while (word[length] != '\0') length++;
  if (json->text.compare(json->at, length, word) != 0) return false;
  json->at += length;
  return true;
}

bool SkipValue(JsonText* json, int depth);

// Skips an object's members after its "{".
bool SkipMembers(JsonText* json, int depth) {
  if (Take(json, '}')) return true;
  std::string key;
  for (;;) {
    // After a comma this asks for another key, so "{"a":1,}" is malformed.
    if (!ReadString(json, &key) || !Take(json, ':') || !SkipValue(json, depth)) return false;
    if (Take(json, '}')) return true;
    if (!Take(json, ',')) return false;
  }
}

// Moves past one value of any type by recursion, checking its form on the way. depth is the count
// of arrays and objects taken to be open around it.
bool SkipValue(JsonText* json, int depth) {
  SkipSpace(json);
  if (json->at >= json->text.size()) return false;
  char c = json->text[json->at];
  if (c == '"') {
    std::string ignored;
    return ReadString(json, &ignored);
  }
  if (c == '{' || c == '[') {
    // Checked before going down, so a line full of "[" cannot use up the stack. Starting from
    // depth 1, fifteen nested containers pass and the sixteenth fails.
    if (depth >= kMaxDepth) return false;
    json->at++;
    if (c == '{') return SkipMembers(json, depth + 1);
    if (Take(json, ']')) return true;
    for (;;) {
      if (!SkipValue(json, depth + 1)) return false;
      if (Take(json, ']')) return true;
      if (!Take(json, ',')) return false;
    }
  }
  if (c == 't') return ReadWord(json, "true");
  if (c == 'f') return ReadWord(json, "false");
  if (c == 'n') return ReadWord(json, "null");
  long ignored;
  return ReadNumber(json, &ignored);
}

// The button a member's value names: a positive integer as a number or a string of digits;
// 0 for any other value that is valid JSON.
bool ReadButton(JsonText* json, int* button) {
  SkipSpace(json);
  *button = 0;
  if (json->at < json->text.size() && json->text[json->at] == '"') {
    std::string digits;
    if (!ReadString(json, &digits)) return false;
    // Strings such as "", "01" and "12345" are valid JSON but no button, so the event stays well
    // formed with button 0. The length limit also keeps atoi within range.
    if (digits.empty() || digits.size() > 4 || digits[0] == '0') return true;
    for (char c : digits)
      if (c < '0' || c > '9') return true;
    *button = atoi(digits.c_str());
    return true;
  }
  if (json->at < json->text.size() &&
      (json->text[json->at] == '-' || IsDigit(json->text, json->at))) {
    long whole;
    if (!ReadNumber(json, &whole)) return false;
    // Zero and the -1 that ReadNumber gives for other numbers both leave the button at 0.
    if (whole > 0) *button = static_cast<int>(whole);
    return true;
  }
  return SkipValue(json, 0);
}

// A name or an instance: a string, else any value, which names no block (*text is then a NUL,
// which no environment variable holds).
bool ReadText(JsonText* json, std::string* text) {
  SkipSpace(json);
  if (json->at < json->text.size() && json->text[json->at] == '"') return ReadString(json, text);
  // This differs even from the empty name or instance that an event without the member has.
  text->assign(1, '\0');
  return SkipValue(json, 1);
}

}  // namespace

// Reads which block this process is. An unset variable leaves its field as constructed.
BlockIdentity BlockIdentityFromEnvironment() {
  BlockIdentity own;
  const char* name = getenv("BLOCK_NAME");
  const char* instance = getenv("BLOCK_INSTANCE");
  if (name != nullptr) own.name = name;
  if (instance != nullptr) own.instance = instance;
  return own;
}

// Reads the whole line before comparing it with own, so a broken line is reported as malformed
// even when its name belongs to another block.
ClickEvent ReadClickLine(const std::string& line, const BlockIdentity& own) {
  ClickEvent malformed = {kClickMalformed, 0};
  JsonText json = {line, 0};
  SkipSpace(&json);
  // Such a line is part of an array of events, not a single object, and is told apart from
  // malformed input without reading further.
  if (json.at < line.size() && (line[json.at] == '[' || line[json.at] == ','))
    return {kClickBarStream, 0};
  if (!Take(&json, '{')) return malformed;
  std::string name, instance, key;
  int button = 0;
  bool hasName = false, hasInstance = false, hasButton = false;
  if (!Take(&json, '}')) {
    for (;;) {
      if (!ReadString(&json, &key) || !Take(&json, ':')) return malformed;
      // Only the three members that decide the result are tracked; for other keys seen is null and
      // they may repeat.
      bool* seen = key == "name" ? &hasName : key == "instance" ? &hasInstance
                   : key == "button" ? &hasButton : nullptr;
      // A second name, instance or button would make the answer depend on which one counts, so the
      // line is refused.
      if (seen != nullptr && *seen) return malformed;
      if (seen != nullptr) *seen = true;
      if (key == "button") {
        if (!ReadButton(&json, &button)) return malformed;
      } else if (key == "name" || key == "instance") {
        if (!ReadText(&json, key == "name" ? &name : &instance)) return malformed;
      } else if (!SkipValue(&json, 1)) {
        return malformed;
      }
      if (Take(&json, '}')) break;
      if (!Take(&json, ',')) return malformed;
    }
  }
  SkipSpace(&json);
  // Anything but white space after the closing brace makes the line malformed.
  if (json.at != line.size()) return malformed;
  // A missing name or instance counts as empty and matches a block whose own is empty; a missing
  // button is 0 and is ignored.
  if (name != own.name || instance != own.instance || button <= 0) return {kClickIgnored, 0};
  return {kClickOwn, button};
}

// Appends each finished line to *lines and keeps the rest in state for the next call: "ab" and
// then "c\n" give "abc". Text without a final line break stays pending.
void SplitClickLines(ClickLines* state, const char* bytes, size_t size,
                     std::vector<std::string>* lines) {
  for (size_t i = 0; i < size; i++) {
    char c = bytes[i];
    if (c == '\n') {
      if (!state->dropping) {
        // One '\r' is taken off, so lines ending in "\r\n" read like those ending in "\n".
        if (!state->pending.empty() && state->pending.back() == '\r') state->pending.pop_back();
        lines->push_back(state->pending);
      }
      state->pending.clear();
      state->dropping = false;
    } else if (!state->dropping) {
      // A line of exactly kMaxClickLine bytes is kept. One byte more drops it whole, up to its
      // line break, so pending stays bounded and no cut line is handed out.
      if (state->pending.size() >= kMaxClickLine) {
        state->pending.clear();
        state->dropping = true;
      } else {
        state->pending.push_back(c);
      }
    }
  }
}

// Plain and JSON forms of the module's answers. The module hands out raw feed bytes in the
// system's code page; plain output passes them on unchanged, JSON makes them valid UTF-8.
#include "host/render.h"

#include <cstdio>
#include <cstring>

namespace {

const char* const kMessages[] = {
    "Invalid configuration file for plugin",
    "Incompatible RDF Stream",
    "NO IMAGE FOUND",
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Length of the valid UTF-8 sequence at s (at most n bytes), 0 when there is none.
size_t Utf8Length(const unsigned char* s, size_t n) {
  unsigned char c = s[0];
  size_t length;
  unsigned minimum;
  unsigned value;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2, minimum = 0x80, value = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3, minimum = 0x800, value = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4, minimum = 0x10000, value = c & 0x07;
  } else {
    return 0;
  }
  if (length > n) return 0;
  for (size_t i = 1; i < length; i++) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (s[i] & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

void AppendHeadlineLines(const Headline& headline, std::string* out) {
  if (!out->empty()) *out += '\n';
  *out += headline.title;
  if (!headline.link.empty()) *out += '\n' + headline.link;
}

std::string WithLink(const Headline& headline, bool links) {
  if (!links || headline.link.empty()) return headline.title;
  return headline.title + " <" + headline.link + ">";
}

}  // namespace

bool IsModuleMessage(const std::string& text) {
  // Every failure text of the module starts so: "ERROR: ...", "ERROR(n): ...", and the bare
  // "ERROR" that a missing feed entry reads as.
  if (text == "ERROR" || text.compare(0, 6, "ERROR:") == 0 || text.compare(0, 6, "ERROR(") == 0)
    return true;
  for (const char* message : kMessages)
    if (text == message) return true;
  return false;
}

std::string OneLine(const std::string& text) {
  std::string body = text;
  size_t first = body.find_first_not_of(" \t\r\n");
  size_t last = body.find_last_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  body = body.substr(first, last - first + 1);
  static const char kOpen[] = "<![CDATA[";
  static const char kClose[] = "]]>";
  size_t openLength = sizeof kOpen - 1, closeLength = sizeof kClose - 1;
  if (body.size() >= openLength + closeLength && body.compare(0, openLength, kOpen) == 0 &&
      body.compare(body.size() - closeLength, closeLength, kClose) == 0)
    body = body.substr(openLength, body.size() - openLength - closeLength);
  std::string line;
  bool pendingSpace = false;
  for (char c : body) {
    if (IsSpace(c)) {
      pendingSpace = !line.empty();
      continue;
    }
    if (pendingSpace) line += ' ';
    pendingSpace = false;
    line += c;
  }
  return line;
}

Headline SplitHeadline(const std::string& answer) {
  Headline headline;
  size_t separator = answer.rfind("%l");
  std::string title = separator == std::string::npos ? answer : answer.substr(0, separator);
  std::string link = separator == std::string::npos ? "" : answer.substr(separator + 2);
  headline.title = OneLine(title);
  headline.link = OneLine(link);
  if (IsModuleMessage(headline.title)) {
    headline.message = true;
    headline.link.clear();
  }
  return headline;
}

bool ViewHasMessage(const TickerView& view) {
  if (view.feedMessage) return true;
  for (const Headline& headline : view.headlines)
    if (headline.message) return true;
  return false;
}

std::string PlainBlock(const TickerView& view, bool links) {
  std::string out = view.feed + '\n';
  if (view.feedMessage) return out;
  for (const Headline& headline : view.headlines) {
    out += WithLink(headline, links) + '\n';
    if (headline.message) return out;
  }
  if (!view.image.empty()) out += view.image + '\n';
  return out;
}

std::string PlainLine(const TickerView& view, bool links) {
  if (view.feedMessage || view.headlines.empty()) return view.feed;
  return view.feed + ": " + WithLink(view.headlines[0], links);
}

std::string JsonLine(const TickerView& view) {
  std::string text = PlainLine(view, false);
  std::string tooltip = view.feed;
  if (!view.feedMessage) {
    for (const Headline& headline : view.headlines) {
      AppendHeadlineLines(headline, &tooltip);
      if (headline.message) break;
    }
  }
  std::string out = "{\"text\":\"" + JsonMarkupText(text) + "\",\"tooltip\":\"" +
                    JsonMarkupText(tooltip) + "\",\"class\":\"" +
                    (ViewHasMessage(view) ? "error" : "ticker") + "\",\"alt\":\"" +
                    JsonMarkupText(view.feedMessage ? "error" : view.feed) + "\"}";
  return out;
}

std::string JsonMarkupText(const std::string& text) {
  std::string out;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    unsigned char c = s[i];
    size_t length = Utf8Length(s + i, n - i);
    if (length > 1) {
      out.append(text, i, length);
      i += length;
      continue;
    }
    i++;
    if (length == 0) {  // not UTF-8: the byte as a Latin-1 character
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escape[8];
          snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

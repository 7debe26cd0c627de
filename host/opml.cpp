// OPML through expat: a streaming parse that collects the outlines' attributes, and a writer
// that escapes what XML attributes cannot hold.
#include "host/opml.h"

#include <expat.h>

#include <cstring>

#include "host/render.h"

namespace {

// Outlines nested deeper are refused: folders of folders go a few levels, and each open level
// costs the parser memory.
const int kOpmlDepthLimit = 256;

struct OpmlReader {
  XML_Parser parser;
  std::vector<FeedEntry>* feeds;
  bool root = true;   // the next element is the document's root
  bool opml = false;  // the root is <opml>
  int depth = 0;      // elements open
  bool tooDeep = false;  // the document nests deeper than kOpmlDepthLimit
};

const char* Attribute(const XML_Char** attributes, const char* name) {
  for (size_t i = 0; attributes[i] != nullptr; i += 2)
    if (strcmp(attributes[i], name) == 0) return attributes[i + 1];
  return nullptr;
}

void XMLCALL OnStart(void* data, const XML_Char* element, const XML_Char** attributes) {
  OpmlReader* reader = static_cast<OpmlReader*>(data);
  if (++reader->depth > kOpmlDepthLimit) {
    reader->tooDeep = true;
    XML_StopParser(reader->parser, XML_FALSE);
    return;
  }
  if (reader->root) {
    reader->root = false;
    reader->opml = strcmp(element, "opml") == 0;
  }
  if (strcmp(element, "outline") != 0) return;
  const char* address = Attribute(attributes, "xmlUrl");
  if (address == nullptr || OneLine(address).empty()) return;
  FeedEntry feed;
  // The address as written (AddFeeds refuses one no feed has, with the reason); the name clean.
  feed.address = OneLine(address);
  for (const char* name : {"title", "text"}) {
    const char* value = Attribute(attributes, name);
    if (value != nullptr && !CleanFeedName(value).empty()) {
      feed.name = CleanFeedName(value);
      break;
    }
  }
  if (feed.name.empty()) feed.name = CleanFeedName(feed.address);
  reader->feeds->push_back(feed);
}

void XMLCALL OnEnd(void* data, const XML_Char*) { static_cast<OpmlReader*>(data)->depth--; }

// text for an XML attribute in double quotes: only characters XML 1.0 allows (CleanText:
// valid UTF-8, no controls, no U+FFFE or U+FFFF), markup as references.
std::string AttributeText(const std::string& text) {
  std::string clean = CleanText(text);
  std::string out;
  for (char c : clean) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

bool ParseOpml(const std::string& text, std::vector<FeedEntry>* feeds, std::string* why) {
  feeds->clear();
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (parser == nullptr) {
    *why = "no memory for the XML parser";
    return false;
  }
  OpmlReader reader;
  reader.parser = parser;
  reader.feeds = feeds;
  XML_SetUserData(parser, &reader);
  XML_SetElementHandler(parser, OnStart, OnEnd);
  bool ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
  if (reader.tooDeep) {
    *why = "elements nested deeper than " + std::to_string(kOpmlDepthLimit) + " levels";
    ok = false;
  } else if (!ok) {
    *why = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
           std::to_string(static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)));
  } else if (!reader.opml) {
    *why = "the document is no OPML (its root element is not <opml>)";
    ok = false;
  }
  XML_ParserFree(parser);
  if (!ok) feeds->clear();
  return ok;
}

std::string OpmlDocument(const std::vector<FeedEntry>& feeds) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<opml version=\"2.0\">\n"
      "  <head>\n"
      "    <title>rdfticker feeds</title>\n"
      "  </head>\n"
      "  <body>\n";
  for (const FeedEntry& feed : feeds) {
    std::string name = AttributeText(feed.name);
    out += "    <outline type=\"rss\" text=\"" + name + "\" title=\"" + name + "\" xmlUrl=\"" +
           AttributeText(feed.address) + "\"/>\n";
  }
  return out + "  </body>\n</opml>\n";
}

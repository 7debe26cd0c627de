// libxml2 and expat reading the n-th item, each used the way a careful caller would: the parser
// context is made once and reset between documents, and expat stops at the end of the item.
#include "bench/rival_parsers.h"

#include <expat.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <rapidjson/document.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The libxml2 and expat contexts, made by the first call that needs them and kept until
// RivalParsersRelease. They and the parsed forms below are globals without a lock, so calls must
// not overlap.
xmlParserCtxtPtr g_xmlContext = nullptr;
XML_Parser g_expat = nullptr;

// The parsed forms.
xmlDocPtr g_parsedDoc = nullptr;
xmlXPathCompExprPtr g_itemsPath = nullptr;  // "/rss/channel/item", compiled once
xmlXPathObjectPtr g_items = nullptr;        // the items of g_parsedDoc
std::vector<ItemTexts> g_expatItems;

// Cuts text to what the area holds and terminates it: 300 bytes into the 256-byte title leave 255
// and the terminator. size must be at least 1, since size - 1 is unsigned and would wrap at 0.
void CopyBounded(char* area, size_t size, const char* text, size_t length) {
  if (length > size - 1) length = size - 1;
  memcpy(area, text, length);
  area[length] = '\0';
}

// Copies the text content of the first node that path selects; returns 0 when there is one.
int SelectText(xmlXPathContextPtr xpath, const char* path, char* area, size_t size) {
  xmlXPathObjectPtr found = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(path), xpath);
  int result = 1;
  if (found && found->nodesetval && found->nodesetval->nodeNr > 0) {
    // xmlNodeGetContent returns a new string with the text of the node and its descendants, which
    // has to be given back with xmlFree.
    xmlChar* content = xmlNodeGetContent(found->nodesetval->nodeTab[0]);
    if (content) {
      CopyBounded(area, size, reinterpret_cast<const char*>(content),
                  strlen(reinterpret_cast<const char*>(content)));
      xmlFree(content);
      result = 0;
    }
  }
  xmlXPathFreeObject(found);
  return result;
}

// State of one ExpatNthItem call, handed to the three callbacks as user data. With wanted 2, the
// first item raises items to 1 and leaves depth at 0, so its title is passed over. The second sets
// depth to 1, its title child makes it 2 and text is captured; the item's own end tag brings depth
// back to 0 and ends the walk.
struct ExpatWalk {
  XML_Parser parser;
  int wanted;     // the item asked for
  int items;      // items opened so far
  int depth;      // element depth inside the wanted item, 0 outside it
  char* capture;  // area receiving character data, NULL when none
  size_t captureSize;
  size_t captured;
  ItemTexts* out;
  bool done;
};

void XMLCALL ExpatStart(void* data, const XML_Char* name, const XML_Char**) {
  ExpatWalk* walk = static_cast<ExpatWalk*>(data);
  if (walk->depth > 0) {
    walk->depth++;
    if (walk->depth == 2 && strcmp(name, "title") == 0) {
      walk->capture = walk->out->title;
      walk->captureSize = sizeof walk->out->title;
    } else if (walk->depth == 2 && strcmp(name, "link") == 0) {
      walk->capture = walk->out->link;
      walk->captureSize = sizeof walk->out->link;
    }
    walk->captured = 0;
    return;
  }
  // Items count from 1 and only while depth is 0. A wanted of 0 or less is never reached, so the
  // walk then runs to the end of the text.
  if (strcmp(name, "item") == 0 && ++walk->items == walk->wanted) walk->depth = 1;
}

void XMLCALL ExpatEnd(void* data, const XML_Char*) {
  ExpatWalk* walk = static_cast<ExpatWalk*>(data);
  if (walk->depth == 0) return;
  walk->capture = nullptr;
  if (--walk->depth == 0) {
    walk->done = true;
    // XML_FALSE makes the stop final. XML_Parse then returns XML_STATUS_ERROR although the text
    // was in order, and done is what lets ExpatNthItem tell this from a real error.
    XML_StopParser(walk->parser, XML_FALSE);
  }
}

void XMLCALL ExpatText(void* data, const XML_Char* text, int length) {
  ExpatWalk* walk = static_cast<ExpatWalk*>(data);
  if (walk->capture == nullptr) return;
  // expat may hand one text over in several pieces, so each is appended after the captured bytes.
  // With 250 of the 255 usable title bytes taken, a piece of 20 gives 5; once the area is full,
  // room is 0 and nothing more is copied.
  size_t room = walk->captureSize - 1 - walk->captured;
  size_t n = static_cast<size_t>(length) < room ? static_cast<size_t>(length) : room;
  memcpy(walk->capture + walk->captured, text, n);
  walk->captured += n;
  walk->capture[walk->captured] = '\0';
}

// Copies the text of item's first child element of that name; returns 0 when there is one.
int ChildText(xmlNodePtr item, const char* name, char* area, size_t size) {
  for (xmlNodePtr child = item->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE || strcmp(reinterpret_cast<const char*>(child->name), name))
      continue;
    xmlChar* content = xmlNodeGetContent(child);
    if (content == nullptr) return 1;
    CopyBounded(area, size, reinterpret_cast<const char*>(content),
                strlen(reinterpret_cast<const char*>(content)));
    xmlFree(content);
    return 0;
  }
  return 1;
}

// Stores every item's title and link as expat hands them out.
struct ExpatStore {
  int depth;      // element depth inside an item, 0 outside one
  char* capture;  // area receiving character data, NULL when none
  size_t captureSize;
  size_t captured;
};

void XMLCALL StoreStart(void* data, const XML_Char* name, const XML_Char**) {
  ExpatStore* store = static_cast<ExpatStore*>(data);
  if (store->depth > 0) {
    store->depth++;
    // The item being read. A capture pointer into it stays good because the vector grows only at
    // depth 0, where StoreEnd has already cleared capture.
    ItemTexts& item = g_expatItems.back();
    if (store->depth == 2 && strcmp(name, "title") == 0) {
      store->capture = item.title;
      store->captureSize = sizeof item.title;
    } else if (store->depth == 2 && strcmp(name, "link") == 0) {
      store->capture = item.link;
      store->captureSize = sizeof item.link;
    }
    store->captured = 0;
    return;
  }
  if (strcmp(name, "item") == 0) {
    store->depth = 1;
    g_expatItems.emplace_back();
    // Both texts start empty, so an item that lacks one is still stored and keeps its number.
    g_expatItems.back().title[0] = g_expatItems.back().link[0] = '\0';
  }
}

void XMLCALL StoreEnd(void* data, const XML_Char*) {
  ExpatStore* store = static_cast<ExpatStore*>(data);
  if (store->depth == 0) return;
  store->capture = nullptr;
  store->depth--;
}

void XMLCALL StoreText(void* data, const XML_Char* text, int length) {
  ExpatStore* store = static_cast<ExpatStore*>(data);
  if (store->capture == nullptr) return;
  size_t room = store->captureSize - 1 - store->captured;
  size_t n = static_cast<size_t>(length) < room ? static_cast<size_t>(length) : room;
  memcpy(store->capture + store->captured, text, n);
  store->captured += n;
  store->capture[store->captured] = '\0';
}

void ReleaseParsedDoc() {
  // The node set goes before the document: freeing it still looks at the nodes it lists, and
  // xmlFreeDoc releases those.
  if (g_items) xmlXPathFreeObject(g_items);
  if (g_parsedDoc) xmlFreeDoc(g_parsedDoc);
  g_items = nullptr;
  g_parsedDoc = nullptr;
}

}  // namespace

int LibxmlParseFeed(const char* text, size_t length) {
  // Dropped before parsing, so after a failed parse LibxmlParsedItem finds no items instead of
  // those of the former text.
  ReleaseParsedDoc();
  if (g_xmlContext == nullptr) g_xmlContext = xmlNewParserCtxt();
  if (g_itemsPath == nullptr)
    g_itemsPath = xmlXPathCompile(reinterpret_cast<const xmlChar*>("/rss/channel/item"));
  // The length is passed as an int and must fit one. XML_PARSE_NONET keeps libxml2 from fetching
  // anything over the network for the document.
  g_parsedDoc = xmlCtxtReadMemory(g_xmlContext, text, static_cast<int>(length), nullptr, nullptr,
                                  XML_PARSE_NONET);
  if (g_parsedDoc == nullptr) return 1;
  xmlXPathContextPtr xpath = xmlXPathNewContext(g_parsedDoc);
  g_items = xmlXPathCompiledEval(g_itemsPath, xpath);
  xmlXPathFreeContext(xpath);
  return g_items ? 0 : 1;
}

int LibxmlParsedItem(int n, ItemTexts* out) {
  // n counts from 1 and nodeTab from 0, so n may equal nodeNr: of 10 items, number 10 is
  // nodeTab[9].
  if (g_items == nullptr || g_items->nodesetval == nullptr || n < 1 ||
      n > g_items->nodesetval->nodeNr)
    return 1;
  xmlNodePtr item = g_items->nodesetval->nodeTab[n - 1];
  if (ChildText(item, "title", out->title, sizeof out->title)) return 1;
  // A missing title fails the call, while a missing link is answered with an empty one.
  if (ChildText(item, "link", out->link, sizeof out->link)) out->link[0] = '\0';
  return 0;
}

int ExpatParseFeed(const char* text, size_t length) {
  g_expatItems.clear();
  if (g_expat == nullptr) g_expat = XML_ParserCreate(nullptr);
  else XML_ParserReset(g_expat, nullptr);
  ExpatStore store = {0, nullptr, 0, 0};
  // A reset clears the user data and the handlers, so they are set on each call. The parser keeps
  // the address of this local after the return, but the next call replaces it before parsing.
  XML_SetUserData(g_expat, &store);
  XML_SetElementHandler(g_expat, StoreStart, StoreEnd);
  XML_SetCharacterDataHandler(g_expat, StoreText);
  if (XML_Parse(g_expat, text, static_cast<int>(length), XML_TRUE) == XML_STATUS_ERROR) return -1;
  return static_cast<int>(g_expatItems.size());
}

int ExpatParsedItem(int n, ItemTexts* out) {
  if (n < 1 || static_cast<size_t>(n) > g_expatItems.size()) return 1;
  const ItemTexts& item = g_expatItems[static_cast<size_t>(n) - 1];
  CopyBounded(out->title, sizeof out->title, item.title, strlen(item.title));
  CopyBounded(out->link, sizeof out->link, item.link, strlen(item.link));
  return 0;
}

int LibxmlNthItem(const char* text, size_t length, int n, ItemTexts* out) {
  if (g_xmlContext == nullptr) g_xmlContext = xmlNewParserCtxt();
  xmlDocPtr doc = xmlCtxtReadMemory(g_xmlContext, text, static_cast<int>(length), nullptr,
                                    nullptr, XML_PARSE_NONET);
  if (doc == nullptr) return 1;
  xmlXPathContextPtr xpath = xmlXPathNewContext(doc);
  char path[64];
  // The longest path, with an 11-character number, takes 36 characters and the terminator, so 64
  // is enough.
  snprintf(path, sizeof path, "/rss/channel/item[%d]/title", n);
  int result = SelectText(xpath, path, out->title, sizeof out->title);
  snprintf(path, sizeof path, "/rss/channel/item[%d]/link", n);
  if (result == 0) result = SelectText(xpath, path, out->link, sizeof out->link);
  xmlXPathFreeContext(xpath);
  xmlFreeDoc(doc);
  return result;
}

int ExpatNthItem(const char* text, size_t length, int n, ItemTexts* out) {
  if (g_expat == nullptr) g_expat = XML_ParserCreate(nullptr);
  else XML_ParserReset(g_expat, nullptr);
  ExpatWalk walk = {g_expat, n, 0, 0, nullptr, 0, 0, out, false};
  // Emptied beforehand, since the callbacks write an area only when its element turns up.
  out->title[0] = out->link[0] = '\0';
  XML_SetUserData(g_expat, &walk);
  XML_SetElementHandler(g_expat, ExpatStart, ExpatEnd);
  XML_SetCharacterDataHandler(g_expat, ExpatText);
  XML_Status status = XML_Parse(g_expat, text, static_cast<int>(length), XML_TRUE);
  if (status == XML_STATUS_ERROR && !walk.done) return 1;
  return walk.done ? 0 : 1;
}

namespace {

// Its strings point into g_jsonText, so the two are replaced together.
rapidjson::Document* g_json = nullptr;  // the parsed JSON Feed
std::vector<char> g_jsonText;           // the text it was parsed in place of

}  // namespace

int RapidjsonParseFeed(const char* text, size_t length) {
  g_jsonText.assign(text, text + length);
  // ParseInsitu reads up to a terminator, decodes the strings where they stand and keeps pointers
  // to them, so the text must stay put as long as the document is used.
  g_jsonText.push_back('\0');
  delete g_json;
  g_json = new rapidjson::Document();
  g_json->ParseInsitu(g_jsonText.data());
  if (g_json->HasParseError() || !g_json->IsObject()) return -1;
  rapidjson::Value::ConstMemberIterator items = g_json->FindMember("items");
  if (items == g_json->MemberEnd() || !items->value.IsArray()) return -1;
  return static_cast<int>(items->value.Size());
}

int ReadFilePieces(const char* path, std::vector<char>* text, size_t piece) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  // Nothing has been touched yet: when the file does not open, *text stays as it was, and so does
  // the document RapidjsonReadFeed has pointing into it.
  if (fd < 0) return 1;
  text->clear();
  size_t used = 0;
  for (;;) {
    // Makes room for a whole piece and the terminator before each read. With pieces of 262,144, a
    // file of 300,000 bytes grows the vector to 262,145, 524,289 and 562,145 bytes; the third read
    // returns 0, and the end cuts it to 300,001.
    if (text->size() < used + piece + 1) text->resize(used + piece + 1);
    ssize_t got = read(fd, text->data() + used, piece);
    if (got <= 0) break;
    used += static_cast<size_t>(got);
  }
  close(fd);
  (*text)[used] = '\0';
  text->resize(used + 1);
  return 0;
}

int RapidjsonReadFeed(const char* path) {
  // Into the vector it parses in place of, so the file's bytes are copied once, as the
  // module's are.
  if (ReadFilePieces(path, &g_jsonText, 262144) != 0) return -1;
  delete g_json;
  g_json = new rapidjson::Document();
  g_json->ParseInsitu(g_jsonText.data());
  if (g_json->HasParseError() || !g_json->IsObject()) return -1;
  rapidjson::Value::ConstMemberIterator items = g_json->FindMember("items");
  if (items == g_json->MemberEnd() || !items->value.IsArray()) return -1;
  return static_cast<int>(items->value.Size());
}

int RapidjsonParsedItem(int n, ItemTexts* out) {
  if (g_json == nullptr || n < 1) return 1;
  // Needs a parse that returned a count, since items is taken for an array here without another
  // look.
  const rapidjson::Value& items = (*g_json)["items"];
  if (static_cast<rapidjson::SizeType>(n) > items.Size()) return 1;
  const rapidjson::Value& item = items[static_cast<rapidjson::SizeType>(n - 1)];
  if (!item.IsObject()) return 1;
  rapidjson::Value::ConstMemberIterator title = item.FindMember("title");
  rapidjson::Value::ConstMemberIterator url = item.FindMember("url");
  if (title == item.MemberEnd() || !title->value.IsString()) return 1;
  CopyBounded(out->title, sizeof out->title, title->value.GetString(), title->value.GetStringLength());
  if (url != item.MemberEnd() && url->value.IsString())
    CopyBounded(out->link, sizeof out->link, url->value.GetString(), url->value.GetStringLength());
  else
    out->link[0] = '\0';
  return 0;
}

void RivalParsersRelease() {
  delete g_json;
  g_json = nullptr;
  g_jsonText.clear();
  ReleaseParsedDoc();
  if (g_itemsPath) xmlXPathFreeCompExpr(g_itemsPath);
  g_itemsPath = nullptr;
  g_expatItems.clear();
  if (g_xmlContext) xmlFreeParserCtxt(g_xmlContext);
  if (g_expat) XML_ParserFree(g_expat);
  g_xmlContext = nullptr;
  g_expat = nullptr;
  // Last, because it frees what libxml2 keeps for the whole process, which the calls above may
  // still use.
  xmlCleanupParser();
}

#!/usr/bin/python3
"""Prints the headlines a reference feed parser (Debian's python3-feedparser) reads from each
feed file named on the command line, in the module's form: one "title%llink" line for every
entry whose title is not empty, then a line "--". Titles declared or guessed as HTML lose their
markup and references, as a ticker shows them (a block or line-break tag parts words); white
space is folded everywhere. An entry without a title is shown by the first words of its
summary, else its content, cut at a word's end within the module's 255-byte title area with
"\u2026" appended. An address given after the files (--base URL) is the feed's own, against
which relative links are resolved.

Titles are shown as a ticker shows them: a control character (C0 but white space, DEL, C1)
or a bidirectional control as U+FFFD. Links are opened as a browser opens them: tab, line
feed and carriage return dropped, the characters an address may not hold (space, '"', '<',
'>', '`', '{', '}', '|', '\\', '^', everything beyond ASCII) percent-encoded as UTF-8 bytes;
a link holding a control character is none.

A JSON Feed (which the parser does not read) is read from the JSON itself, by Python's json
module, as the format defines it: each item's "title" (plain text), else its
"content_text", "summary" or "content_html" as above, and its "url", else its
"external_url"."""
import html
import json
import re
import sys
import urllib.parse

import feedparser


def fold(text):
    return re.sub(r"[ \t\r\n]+", " ", text).strip(" ")


BREAKING = ("address|article|aside|blockquote|br|dd|div|dl|dt|figcaption|figure|footer|"
            "h[1-6]|header|hr|li|ol|p|pre|section|table|td|th|tr|ul")
TITLE_AREA = 255


CONTROLS = "[\x00-\x08\x0b\x0c\x0e-\x1f\x7f-\x9f\u202a-\u202e\u2066-\u2069]"
UNSAFE = ' "<>`{}|\\^'


def shown(title):
    return re.sub(CONTROLS, "\ufffd", title)


def browser_link(link):
    link = re.sub(r"[\t\r\n]", "", link).strip(" ")
    if re.search(CONTROLS, link):
        return ""
    return "".join(c if c not in UNSAFE and ord(c) < 0x80 else
                   "".join("%%%02X" % b for b in c.encode("utf-8")) for c in link)


def plain(detail, text):
    if detail is not None and "html" in detail.get("type", ""):
        text = re.sub(r"</?(?:%s)\b[^>]*>" % BREAKING, " ", text, flags=re.I)
        text = html.unescape(re.sub(r"<[^>]*>", "", text))
    return fold(text)


def excerpt(text):
    """The first words of text that fit the title area, with an ellipsis when cut."""
    data = text.encode("utf-8")
    if len(data) <= TITLE_AREA:
        return text
    ellipsis = "\u2026".encode("utf-8")
    room = TITLE_AREA - len(ellipsis)
    cut = data.rfind(b" ", 0, room + 1)
    if cut <= 0:
        cut = room
        while cut > 0 and (data[cut] & 0xC0) == 0x80:
            cut -= 1
    return (data[:cut].rstrip(b" ") + ellipsis).decode("utf-8")


def shown_title(entry):
    title = plain(entry.get("title_detail"), entry.get("title", ""))
    if title:
        return title
    # The parser copies a lone content into summary without its detail: take content then.
    if entry.get("summary_detail") is not None:
        text = plain(entry["summary_detail"], entry.get("summary", ""))
    else:
        text = "".join(plain(c, c.get("value", "")) for c in entry.get("content", [])[:1])
    return excerpt(text)


def json_feed(data, base):
    """Prints the headlines of a JSON Feed; False when data is none."""
    try:
        feed = json.loads(data.decode("utf-8-sig"))
    except ValueError:
        return False
    version = feed.get("version", "") if isinstance(feed, dict) else ""
    if not re.fullmatch(r"https?://jsonfeed\.org/version/1(\.1)?/?", version):
        return False
    def string(item, key):
        value = item.get(key)
        # A lone surrogate or a NUL is no character to show.
        return re.sub("[\ud800-\udfff\0]", "\ufffd", value) if isinstance(value, str) else ""
    for item in feed.get("items", []):
        if not isinstance(item, dict):
            continue
        title = fold(string(item, "title"))
        if not title:
            for key, kind in (("content_text", "text"), ("summary", "text"), ("content_html", "html")):
                if string(item, key):
                    title = excerpt(plain({"type": kind}, string(item, key)))
                    break
        if not title:
            continue
        link = browser_link(string(item, "url") or string(item, "external_url"))
        if link and base:
            link = urllib.parse.urljoin(base, link)
        print("%s%%l%s" % (shown(title), link))
    return True


def main():
    paths = sys.argv[1:]
    headers = {}
    if len(paths) >= 2 and paths[-2] == "--base":
        headers["content-location"] = paths[-1]
        paths = paths[:-2]
    for path in paths:
        with open(path, "rb") as f:
            data = f.read()
        if json_feed(data, headers.get("content-location", "")):
            print("--")
            continue
        parsed = feedparser.parse(data, sanitize_html=False, resolve_relative_uris=False,
                                  response_headers=headers)
        for entry in parsed.entries:
            title = shown_title(entry)
            if not title:
                continue
            print("%s%%l%s" % (shown(title), browser_link(entry.get("link", ""))))
        print("--")


if __name__ == "__main__":
    main()

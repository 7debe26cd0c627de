#!/usr/bin/python3
"""Prints the headlines a reference feed parser (Debian's python3-feedparser) reads from each
feed file named on the command line, in the module's form: one "title%llink" line for every
entry whose title is not empty, then a line "--". Titles declared or guessed as HTML lose their
markup and references, as a ticker shows them; white space is folded everywhere."""
import html
import re
import sys

import feedparser


def fold(text):
    return re.sub(r"[ \t\r\n]+", " ", text).strip(" ")


def plain(detail, text):
    if detail is not None and "html" in detail.get("type", ""):
        text = html.unescape(re.sub(r"<[^>]*>", "", text))
    return fold(text)


def main():
    for path in sys.argv[1:]:
        with open(path, "rb") as f:
            parsed = feedparser.parse(f.read(), sanitize_html=False, resolve_relative_uris=False)
        for entry in parsed.entries:
            title = plain(entry.get("title_detail"), entry.get("title", ""))
            if not title:
                continue
            print("%s%%l%s" % (title, fold(entry.get("link", ""))))
        print("--")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
# What a user writes instead of rdfticker-host --watch: once a second, stat the settings file and
# the copy, parse the copy again only when it changed, print the next headline.
#   watch_loop.py SETTINGS COPY [COUNT]
import os
import sys
import time
import xml.etree.ElementTree as ElementTree

settings, copy = sys.argv[1], sys.argv[2]
wanted = int(sys.argv[3]) if len(sys.argv) > 3 else 5
seen = None
titles = []
following = 0
while True:
    os.stat(settings)
    st = os.stat(copy)
    if (st.st_ino, st.st_size, st.st_mtime_ns) != seen:
        seen = (st.st_ino, st.st_size, st.st_mtime_ns)
        titles = [item.findtext("title") or "" for item in ElementTree.parse(copy).iter("item")][:wanted]
    if titles:
        following %= len(titles)
        sys.stdout.write(titles[following] + "\n")
        sys.stdout.flush()
        following += 1
    time.sleep(1)

#!/usr/bin/env python3
"""put_table.py DOC NAME STAMP TABLE: puts the text of the file TABLE, after
the line STAMP, between the lines <!-- NAME:begin --> and <!-- NAME:end --> of
DOC, in place of what was there (the bench/*.sh scripts keep their tables in
docs/performance.md this way)."""
import sys

if len(sys.argv) != 5:
    sys.exit(__doc__)
doc, name, stamp, table = sys.argv[1:5]
begin, end = "<!-- %s:begin -->" % name, "<!-- %s:end -->" % name
text = open(doc, encoding="utf-8").read()
if begin not in text or end not in text:
    sys.exit("put_table.py: %s has no %s ... %s lines" % (doc, begin, end))
head, rest = text.split(begin, 1)
_, tail = rest.split(end, 1)
body = open(table, encoding="utf-8").read()
open(doc, "w", encoding="utf-8").write(head + begin + "\n" + stamp + "\n\n" + body + end + tail)

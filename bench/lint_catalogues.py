"""Fills the PO catalogues of a folder as a translator half done would, for
the lint's figures: every other entry translated into ASCII text of about
half its budget, its control codes kept in place, a few fuzzy.

Usage: lint_catalogues.py FOLDER"""

import pathlib
import re
import sys

import polib

RUN = re.compile("\u27e6[^\u27e7]*\u27e7")

for path in sorted(pathlib.Path(sys.argv[1]).rglob("*.po")):
    po = polib.pofile(str(path))
    for k, entry in enumerate(po):
        if k % 2:
            continue
        codes = RUN.findall(entry.msgid)
        words = max(1, len(entry.msgid.encode("utf-8")) // 12)
        entry.msgstr = " ".join(["word"] * words) + "".join(codes)
        if k % 10 == 0:
            entry.flags.append("fuzzy")
    po.save(str(path))

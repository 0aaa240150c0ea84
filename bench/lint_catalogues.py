"""Fills the PO catalogues of a folder as a translator half done would, for
the lint's figures: every other entry translated into ASCII text of about
half its budget, words drawn by the entry's source so that translations
differ as a real translation's do, its control codes kept in place, a few
fuzzy.

Usage: lint_catalogues.py FOLDER"""

import hashlib
import pathlib
import re
import sys

import polib

RUN = re.compile("\u27e6[^\u27e7]*\u27e7")
WORDS = ("the", "sword", "of", "light", "hero", "castle", "night", "gold", "door", "key", "king", "road",
         "dragon", "potion", "shop", "inn", "rest", "save", "load", "quest", "north", "south", "river", "stone")

for path in sorted(pathlib.Path(sys.argv[1]).rglob("*.po")):
    po = polib.pofile(str(path))
    for k, entry in enumerate(po):
        if k % 2:
            continue
        codes = RUN.findall(entry.msgid)
        count = max(1, len(entry.msgid.encode("utf-8")) // 12)
        digest = hashlib.sha256(entry.msgid.encode("utf-8")).digest()
        words = [WORDS[digest[k % len(digest)] % len(WORDS)] for k in range(count)]
        entry.msgstr = " ".join(words) + "".join(codes)
        if k % 10 == 0:
            entry.flags.append("fuzzy")
    po.save(str(path))

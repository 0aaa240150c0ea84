#!/usr/bin/env python3
"""to_po.py DIR [PATTERN]: a gettext PO file beside every container in DIR
that matches PATTERN (default *.bin), CONTAINER.po, one entry a string:
msgctxt "GROUP/OFFSET" (the group's index, the string's pool offset as the
listing writes it), msgid the text, msgstr empty for the translator.
Strings whose text is empty (a zero first byte) are left out: an empty
msgid is the PO header's. A damaged container gets the entries of its
readable strings and its damage is reported on standard error; exit status
1 if any container was damaged or could not be read."""

import pathlib
import sys

import strdump

ESCAPES = {"\\": "\\\\", '"': '\\"', "\n": "\\n", "\r": "\\r", "\t": "\\t"}


def quote(text):
    """A PO string: escaped, split after each line feed as msgmerge does."""
    escaped = "".join(ESCAPES.get(c, f"\\{ord(c):03o}" if ord(c) < 0x20 or c == "\x7f" else c)
                      for c in text)
    lines = escaped.split("\\n")
    if len(lines) == 1:
        return f'"{escaped}"'
    pieces = [line + "\\n" for line in lines[:-1]] + ([lines[-1]] if lines[-1] else [])
    return '""\n' + "\n".join(f'"{p}"' for p in pieces)


def write_po(contents, out):
    out.write('msgid ""\nmsgstr ""\n"MIME-Version: 1.0\\n"\n'
              '"Content-Type: text/plain; charset=UTF-8\\n"\n"Content-Transfer-Encoding: 8bit\\n"\n')
    for r in contents.records:
        if r.text:
            out.write(f"\nmsgctxt \"{r.group}/0x{r.offset:08X}\"\nmsgid {quote(r.text)}\nmsgstr \"\"\n")


def main(argv):
    if len(argv) not in (2, 3):
        sys.exit(__doc__)
    directory = pathlib.Path(argv[1])
    status = 0
    for path in sorted(directory.glob(argv[2] if len(argv) == 3 else "*.bin")):
        try:
            contents = strdump.read(path)
        except OSError as error:
            print(f"to_po: {error}", file=sys.stderr)
            status = 1
            continue
        with open(f"{path}.po", "w", encoding="utf-8", newline="\n") as out:
            write_po(contents, out)
        if contents.damage:
            print(f"to_po: {path}: {contents.damage}", file=sys.stderr)
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))

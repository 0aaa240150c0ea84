#!/usr/bin/env python3
"""to_jsonl.py DIR [PATTERN]: the strings of every container in DIR that
matches PATTERN (default *.bin), as JSON Lines on standard output, one object
a string: file, group, record, offset, length, text, and raw (the stored
bytes in hexadecimal). A damaged container's readable strings are written
and its damage reported on standard error; exit status 1 if any container
was damaged or could not be read."""

import json
import pathlib
import sys

import strdump


def main(argv):
    if len(argv) not in (2, 3):
        sys.exit(__doc__)
    directory = pathlib.Path(argv[1])
    status = 0
    for path in sorted(directory.glob(argv[2] if len(argv) == 3 else "*.bin")):
        try:
            contents = strdump.read(path)
        except OSError as error:
            print(f"to_jsonl: {error}", file=sys.stderr)
            status = 1
            continue
        for r in contents.records:
            print(json.dumps({"file": path.name, "group": r.group, "record": r.record,
                              "offset": r.offset, "length": r.length, "text": r.text,
                              "raw": r.raw.hex()}, ensure_ascii=False))
        if contents.damage:
            print(f"to_jsonl: {path}: {contents.damage}", file=sys.stderr)
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))

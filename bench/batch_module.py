"""The batch benchmark's module run: strdump.dump for every path listed in
FILE, in one process, as `strdump PATH` would do each.

Usage: python3 batch_module.py FILE   (with the strdump module installed)
"""

import sys

import strdump

with open(sys.argv[1]) as names:
    paths = names.read().splitlines()
status = 0
for path in paths:
    status |= strdump.dump(path).status
sys.exit(status)

"""The batch benchmark's floor for one process: reads every path listed in
FILE and writes its bytes to PATH.copy, in one Python process. Listing a
container in one process opens, reads, creates and writes as many files;
this does nothing else.

Usage: python3 batch_copy.py FILE
"""

import sys

with open(sys.argv[1]) as names:
    paths = names.read().splitlines()
for path in paths:
    with open(path, "rb") as source:
        data = source.read()
    with open(path + ".copy", "wb") as copy:
        copy.write(data)

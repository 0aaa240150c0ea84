"""The competitor of the batch benchmark: a plain Python script that does
strdump's job with the built-in cp932 codec, for every path listed in FILE,
in one process. It walks the container as the tool does (the first record
of each group; positive length, not the 1-byte string at offset 0, third
byte not zero), cuts each text at its first zero, and writes PATH.txt in
UTF-16LE with a byte-order mark and CR LF line ends. Python's cp932 is not
byte for byte the tool's decoder on undefined sequences; the work is the
same.

Usage: python3 batch_cp932.py FILE
"""

import struct
import sys


def listing(data):
    lines = []
    if len(data) < 32:
        return lines
    group_count, group_table_size, record_table_size = struct.unpack_from("<iII", data, 8)
    records = (32 + group_table_size) & 0xFFFFFFFF
    pool = (records + record_table_size) & 0xFFFFFFFF
    index = 0
    for k in range(max(group_count, 0)):
        entry = 33 + 4 * k
        if entry >= len(data):
            break
        count = data[entry]
        if count == 0:
            continue
        at = (records + 12 * index) & 0xFFFFFFFF
        index = (index + count) & 0xFFFFFFFF
        if at + 12 > len(data):
            continue
        _, length, offset = struct.unpack_from("<IiI", data, at)
        if length <= 0 or (offset == 0 and length == 1):
            continue
        start = (pool + offset) & 0xFFFFFFFF
        if start + length > len(data) or (length >= 3 and data[start + 2] == 0):
            continue
        text = data[start:start + length].decode("cp932", "replace").split("\0", 1)[0]
        lines.append("0x%08X, %3d, %s\r\n" % (offset, length, text.replace("\n", "\r\n")))
    return lines


def main():
    with open(sys.argv[1]) as names:
        paths = names.read().splitlines()
    for path in paths:
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            print("cannot open infile")
            continue
        with open(path + ".txt", "wb") as out:
            out.write(b"\xff\xfe" + "".join(listing(data)).encode("utf-16-le"))


main()

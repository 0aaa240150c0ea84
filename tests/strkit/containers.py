"""Containers built for the tests of strkit's files against other tools."""

import struct


def container(strings):
    """A container with one group of one record per string."""
    pool = b""
    records = b""
    for s in strings:
        records += struct.pack("<IiI", 0, len(s), len(pool))
        pool += s
    groups = b"\x00\x01\x00\x00" * len(strings)
    header = struct.pack("<8xiII12x", len(strings), len(groups), len(records))
    return header + groups + records + pool

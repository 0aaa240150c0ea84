"""Shared fixtures for the module's tests: the command to compare with, the
committed inputs, and a builder of small containers."""

import os
import pathlib
import struct
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SAMPLE = ROOT / "examples" / "sample.bin"
CORPUS = ROOT / "fuzz" / "corpus" / "listing"


def tool_path():
    """The built command: STRDUMP_BINARY, else the test or release build."""
    named = os.environ.get("STRDUMP_BINARY")
    candidates = [pathlib.Path(named)] if named else [
        ROOT / "build" / "test" / "strdump", ROOT / "build" / "release" / "strdump"]
    for candidate in candidates:
        if candidate.is_file():
            return candidate
    raise RuntimeError(f"no strdump command to compare with (looked for {candidates}); "
                       "build it, or set STRDUMP_BINARY")


@pytest.fixture(scope="session")
def tool():
    return tool_path()


def run_tool(tool, path):
    """Runs the command on `path`: (status, stdout, stderr, listing bytes or None)."""
    done = subprocess.run([str(tool), str(path)], capture_output=True)
    listing = pathlib.Path(f"{path}.txt")
    return done.returncode, done.stdout, done.stderr, listing.read_bytes() if listing.exists() else None


def container(groups, records, pool, *, group_table_size=None, record_table_size=None):
    """Container bytes: `groups` is the record_count of each group entry,
    `records` (length, offset) pairs, `pool` the string pool."""
    group_table = b"".join(struct.pack("<BBH", 0, count, 0) for count in groups)
    record_table = b"".join(struct.pack("<IiI", 0, length, offset) for length, offset in records)
    header = struct.pack("<8siII12s", b"", len(groups),
                         len(group_table) if group_table_size is None else group_table_size,
                         len(record_table) if record_table_size is None else record_table_size, b"")
    return header + group_table + record_table + pool


# A container that exercises the texts: a line feed, a zero byte inside the
# string, CR LF and a lead byte at the end, a zero first byte (empty text),
# quotes and a backslash. Group record counts 0, 2, 1, 3, 1, 1, 1, 1: the walk
# reaches records 0, 2, 3, 6, 7, 8 and 9; record 3 (length 0) and record 7
# (the 1-byte string at offset 0) are passed over, record 1 is never reached.
HAND_POOL = b"?line\none" + b"abc\0de" + b"\x82\xa0\r\n\x82" + b"\0xy" + b'"q"\\\t'
HAND_POOL_CONTAINER = container(
    [0, 2, 1, 3, 1, 1, 1, 1],
    [(8, 1), (4, 1), (6, 9), (0, 1), (1, 1), (1, 1), (5, 15), (1, 0), (3, 20), (5, 23)],
    HAND_POOL)

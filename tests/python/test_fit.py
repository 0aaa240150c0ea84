"""strdump.pseudo, strdump.wrap, strdump.charset and strdump.lint: test
builds before translation, and fitting and checking translations, as the
library gives them."""

import struct
import subprocess
import sys

import pytest

import strdump
from conftest import SAMPLE, container


def one_group_each(strings):
    """A container listing each of `strings` as records 0, 1, 2, ..."""
    records, at = [], 0
    for s in strings:
        records.append((len(s), at))
        at += len(s)
    return container([1] * len(strings), records, b"".join(strings))


WIDE = {d: chr(0xFF10 + d) for d in range(10)}


def wide(digits):
    return "".join(WIDE[int(d)] for d in digits)


# ---- pseudo ----

def test_pseudo_marks_fills_and_grows_each_listed_string():
    data = one_group_each([b"Hello!!!", b"abcde", b"Hi\x01there"])
    marked = strdump.pseudo(data, "id")
    assert isinstance(marked, strdump.PseudoBuild)
    assert len(marked.data) == len(data) and marked.grown_by == 0
    assert (marked.written, marked.skipped, marked.damage) == ([0, 1, 2], [], None)
    assert [r.text for r in strdump.read(marked.data).records] == [
        "＃" + wide("000"), "＃" + wide("1") + " ", "＃" + wide("002")]

    kept = strdump.pseudo(data, "id", keep_codes=True)
    assert strdump.read(kept.data).records[2].raw == "\u3000".encode("cp932") + b"\x01" + "＃２ ".encode("cp932")

    filled = strdump.pseudo(data, "fill")
    assert [r.text for r in strdump.read(filled.data).records] == [wide("1234"), wide("12") + "3", wide("1234")]

    grown = strdump.pseudo(data, "grow=50%")
    assert grown.data[:len(data)] != data and len(grown.data) == len(data) + grown.grown_by
    assert grown.grown_by == (12 + 1) + (8 + 1) + (12 + 1)
    assert [r.raw for r in strdump.read(grown.data).records] == [
        b"Hello!!!" + wide("12").encode("cp932"), b"abcde" + wide("1").encode("cp932") + b"2",
        b"Hi\x01there" + wide("12").encode("cp932")]
    # The same bytes as strkit pseudo writes (the library's, either way),
    # and any bytes-like container.
    assert strdump.pseudo(bytearray(data), "grow=50").data == grown.data
    assert strdump.pseudo(memoryview(data), "fill").data == filled.data


def test_pseudo_names_what_keeps_its_bytes_and_refuses_other_modes():
    # Record 1 "ing" lies inside record 2 "Good morning": both keep their bytes.
    shared = container([1, 1, 1], [(5, 0), (3, 14), (12, 5)], b"HelloGood morning")
    built = strdump.pseudo(shared, "fill")
    assert built.written == [0]
    assert [record for record, _ in built.skipped] == [1, 2]
    assert built.skipped[0][1].startswith("record:1 at 0x0000000E: its bytes are shared with record:2")
    assert [r.raw for r in strdump.read(built.data).records][1:] == [b"ing", b"Good morning"]
    # Grow moves them, as apply(grow=True) does.
    assert strdump.pseudo(shared, "grow=10%").written == [0, 1, 2]

    damaged = strdump.pseudo(SAMPLE.read_bytes()[:400], "id")
    assert damaged.damage is not None and damaged.written

    for mode in ("", "ID", "grow=0%", "grow=1001%", "grow=x%", "fill "):
        with pytest.raises(ValueError, match="mode is"):
            strdump.pseudo(shared, mode)
    with pytest.raises(TypeError):
        strdump.pseudo(shared, b"id")  # type: ignore[arg-type]
    with pytest.raises(TypeError):
        strdump.pseudo("sample.bin", "id")  # type: ignore[arg-type]


def test_pseudo_of_the_sample_changes_only_listed_strings():
    data = SAMPLE.read_bytes()
    spans = [(r.offset, r.length) for r in strdump.read(data).records]
    groups, records = struct.unpack_from("<II", data, 12)
    pool_start = 32 + groups + records
    for mode in ("id", "fill"):
        for keep in (False, True):
            built = strdump.pseudo(data, mode, keep_codes=keep).data
            assert len(built) == len(data)
            for k in (k for k in range(len(data)) if built[k] != data[k]):
                assert any(pool_start + o <= k < pool_start + o + n for o, n in spans), (mode, keep, k)


# ---- out of memory ----

OOM_SCRIPT = """
import resource, sys, strdump
data = open(sys.argv[1], 'rb').read()
limit = int(open('/proc/self/statm').read().split()[0]) * resource.getpagesize() + int(sys.argv[2])
function = {'pseudo': lambda: strdump.pseudo(data, 'grow=100%'),
            }[sys.argv[3]]
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (limit, hard))
try:
    function()
    print('done')
except MemoryError:
    print('MemoryError')
resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
print(len(strdump.read(data).records))
"""


def test_out_of_memory_raises_memory_error_and_the_interpreter_goes_on(tmp_path):
    count = 50_000
    path = tmp_path / "big.bin"
    path.write_bytes(one_group_each([b"\x82\xa0" * 30 + b"%05d" % k for k in range(count)]))
    for function in ("pseudo",):
        outcomes = set()
        for extra_mib in (1, 4, 8, 16, 32, 64, 256):
            done = subprocess.run([sys.executable, "-c", OOM_SCRIPT, str(path), str(extra_mib << 20), function],
                                  capture_output=True, text=True)
            assert (done.returncode, done.stderr) == (0, ""), (function, extra_mib)
            first, last = done.stdout.split()
            assert last == str(count)
            outcomes.add(first)
        assert outcomes == {"MemoryError", "done"}, function

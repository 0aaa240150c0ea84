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
        strdump.pseudo(shared, b"id")
    with pytest.raises(TypeError):
        strdump.pseudo("sample.bin", "id")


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


# ---- wrap ----

@pytest.mark.parametrize("text, columns, max_lines, expected", [
    ("The quick brown fox jumps over the lazy dog", 10, 0, "The quick\nbrown fox\njumps over\nthe lazy\ndog"),
    # Japanese breaks anywhere but before a closing mark or after an opening one.
    ("これはペンです。", 7, 0, "これは\nペンで\nす。"),
    ("これはペンです。", 8, 0, "これはペ\nンです。"),
    ("「はい」と言った", 4, 0, "「は\nい」\nと言\nった"),
    # A control code takes no cell and is never split; line feeds there stay.
    ("ab\u27e61B43\u27e7cd ef", 4, 0, "ab\u27e61B43\u27e7cd\nef"),
    ("one\ntwo three", 5, 0, "one\ntwo\nthree"),
    ("no limit at all, however long", 0, 0, "no limit at all, however long"),
    ("a b c", 1, 3, "a\nb\nc"),
])
def test_wrap_breaks_lines_by_cells(text, columns, max_lines, expected):
    assert strdump.wrap(text, columns, max_lines=max_lines) == expected


def test_wrap_counts_codes_measures_by_advance_and_by_the_map():
    # Counted, the run's two bytes take two cells.
    assert strdump.wrap("ab\u27e60102\u27e7 cd", 5, count_codes=True) == "ab\u27e60102\u27e7\ncd"
    assert strdump.wrap("ab\u27e60102\u27e7 cd", 5) == "ab\u27e60102\u27e7 cd"
    # By advance: "i" is narrow, "m" wide.
    widths = {"i": 2.0, "m": 4.0, " ": 3.0}
    assert strdump.wrap("iiii mm iiii", advance=widths.__getitem__, width=20) == "iiii mm\niiii"
    assert strdump.wrap("mm mm", advance=lambda c: 10, width=20) == "mm\nmm"
    # A mapped character is measured as what is written in its place: "é"
    # (two cells, no code page 932 form) as "e", one.
    assert strdump.wrap("\u00e9\u00e9\u00e9 x", 6) == "\u00e9\u00e9\u00e9\nx"
    assert strdump.wrap("\u00e9\u00e9\u00e9 x", 6, map={"\u00e9": "e"}) == "\u00e9\u00e9\u00e9 x"


def test_wrap_refuses_what_cannot_fit_and_bad_arguments():
    with pytest.raises(strdump.WrapError) as error:
        strdump.wrap("Constantinople is far", 8)
    assert error.value.reason == "'Constantinople' is longer than a line"
    assert isinstance(error.value, ValueError)
    with pytest.raises(strdump.WrapError, match="4 lines, at most 3"):
        strdump.wrap("a b c d", 1, max_lines=3)
    # A callback's error reaches the caller as it was raised.
    with pytest.raises(ZeroDivisionError):
        strdump.wrap("ab cd", advance=lambda c: 1 / 0, width=10)
    with pytest.raises(KeyError):
        strdump.wrap("ab cd", advance={}.__getitem__, width=10)
    for bad in (-1.0, float("nan"), float("inf")):
        with pytest.raises(ValueError, match="not a width of 0 or more"):
            strdump.wrap("ab", advance=lambda c, bad=bad: bad, width=10)
    with pytest.raises(TypeError):
        strdump.wrap("ab", advance=lambda c: "wide", width=10)
    for kwargs in ({"columns": 4, "advance": len, "width": 4}, {"advance": len}, {"width": 10.0},
                   {"columns": -1}, {"columns": 4, "max_lines": -1}, {"columns": 4, "map": {"ab": "x"}}):
        with pytest.raises(ValueError):
            strdump.wrap("ab", **kwargs)
    with pytest.raises(TypeError):
        strdump.wrap(b"ab", 4)
    with pytest.raises(TypeError):
        strdump.wrap("ab", 4, map={"a": 1})


# ---- charset ----

def test_charset_lists_what_code_page_932_and_the_sources_lack():
    translations = ["Caf\u00e9 \u2665 na\u00efve", "\u00e9t\u00e9 \u27e6F040\u27e7", "\u00c5 \u3042"]
    found = strdump.charset(translations)
    assert isinstance(found, strdump.Charset) and found.map is None
    # By code point, with counts; kana and the notation's runs are given.
    assert found.needed == [("\u00c5", 1), ("\u00e9", 3), ("\u00ef", 1), ("\u2665", 1)]
    # What a source holds, the game draws already.
    assert strdump.charset(translations, ["\u00e9\u00c5"]).needed == [("\u00ef", 1), ("\u2665", 1)]
    assert strdump.charset(iter(translations), ()).needed == found.needed
    assert strdump.charset([]).needed == []


def test_charset_gives_codes_of_a_range_in_code_point_order():
    found = strdump.charset(["\u00e9 \u00c5 \u2665"], codes="F07E-F081")
    # F07F is no code (its trail byte is not one): skipped.
    assert found.map == {"\u00c5": "\u27e6F07E\u27e7", "\u00e9": "\u27e6F080\u27e7", "\u2665": "\u27e6F081\u27e7"}
    assert strdump.charset(["\u2665 \u00e9 \u00c5"], codes="f07e-f081").map == found.map
    with pytest.raises(ValueError, match="3 characters need a code, F07E-F080 holds 2"):
        strdump.charset(["\u00e9 \u00c5 \u2665"], codes="F07E-F080")
    for codes in ("F040", "F9FC-F040", "F040-F9FD", "A040-A050", "zzzz-F040", ""):
        with pytest.raises(ValueError, match="codes is FIRST-LAST"):
            strdump.charset(["\u00e9"], codes=codes)
    with pytest.raises(TypeError):
        strdump.charset("\u00e9")
    with pytest.raises(TypeError):
        strdump.charset([b"\xe9"])
    with pytest.raises(UnicodeEncodeError):
        strdump.charset(["\ud800"])


# ---- out of memory ----

OOM_SCRIPT = """
import resource, sys, strdump
data = open(sys.argv[1], 'rb').read()
limit = int(open('/proc/self/statm').read().split()[0]) * resource.getpagesize() + int(sys.argv[2])
texts = [r.text * 4 + '\u00e9\u2665' for r in strdump.read(data).records]
text = ' '.join(texts[:20000])
function = {'pseudo': lambda: strdump.pseudo(data, 'grow=100%'),
            'wrap': lambda: strdump.wrap(text, 40),
            'charset': lambda: strdump.charset(texts, texts[:100], codes='F040-F9FC'),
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
    for function in ("pseudo", "wrap", "charset"):
        outcomes = set()
        for extra_mib in (1, 4, 8, 16, 32, 64, 256):
            done = subprocess.run([sys.executable, "-c", OOM_SCRIPT, str(path), str(extra_mib << 20), function],
                                  capture_output=True, text=True)
            assert (done.returncode, done.stderr) == (0, ""), (function, extra_mib)
            first, last = done.stdout.split()
            assert last == str(count)
            outcomes.add(first)
        assert outcomes == {"MemoryError", "done"}, function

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


# ---- lint ----

GAME = one_group_each([b"Hello", b"\x82\xcd\x82\xb6\x82\xdf\x82\xe9", b"Menu\x01", b"%d items", b"Exit"])
E = strdump.LintEntry


def classes(report):
    return {(f.file, f.key, f.kind, f.severity) for f in report.findings if f.kind != "characters"}


def test_lint_reports_what_would_break_the_game_and_the_progress():
    entries = [E("record:0", "Hello", "Bonjour tout le monde"), E("record:1", "はじめる", "はい"),
               E("record:2", "Menu\u27e601\u27e7", "Menu"), E("record:3", "%d items", "%s objets"),
               E("bogus", "x", "y"), E("record:4", "Exit", "Fin", fuzzy=True), E("record:9", "Nope", ""),
               E("record:3", "%d items", "")]
    report = strdump.lint([strdump.LintFile("a.po", GAME, entries, "fr")])
    assert isinstance(report, strdump.LintReport) and report.damaged_containers == 0
    assert classes(report) == {
        ("a.po", "record:0", "fit", "error"), ("a.po", "record:1", "leftover", "warning"),
        ("a.po", "record:2", "codes", "error"), ("a.po", "record:3", "codes", "error"),
        ("a.po", "record:3", "fit", "error"), ("a.po", "bogus", "fit", "error"),
        ("a.po", "record:9", "fit", "error")}
    fit = [f.detail for f in report.findings if f.key == "record:0" and f.kind == "fit"]
    assert fit == ["at 0x00000000: needs 21 bytes, has 5 (--grow would append it)"]
    assert report.progress == [strdump.LintProgress(translated=5, fuzzy=1, untranslated=2)]
    # A character that no source holds is a note, once, where it first appears.
    notes = [f for f in report.findings if f.kind == "characters"]
    assert notes and {f.severity for f in notes} == {"note"}
    assert any(f.key == "record:1" and "U+3044" in f.detail for f in notes)

    # Without a language the leftover goes; the language given overrides the file's.
    assert ("a.po", "record:1", "leftover", "warning") not in classes(
        strdump.lint([strdump.LintFile("a.po", GAME, entries)]))
    assert ("a.po", "record:1", "leftover", "warning") not in classes(
        strdump.lint([strdump.LintFile("a.po", GAME, entries, "fr")], language="ja"))
    # With grow, what is longer is appended: no fit error.
    grown = classes(strdump.lint([strdump.LintFile("a.po", GAME, entries[:1])], grow=True))
    assert ("a.po", "record:0", "fit", "error") not in grown
    # c_format=False: the directives are the translator's.
    assert classes(strdump.lint([strdump.LintFile("a.po", GAME, [E("record:3", "%d items", "%s obj", c_format=False)])])) == set()


def test_lint_across_files_and_a_damaged_container():
    files = [strdump.LintFile("a.po", GAME, [E("record:0", "Hello", "Salut")]),
             strdump.LintFile("b.po", bytearray(GAME), [E("record:0", "Hello", "Bonjour")])]
    report = strdump.lint(files)
    assert [(f.file, f.kind) for f in report.findings if f.kind == "consistency"] == [("a.po", "consistency")]
    assert "translated 2 ways" in next(f.detail for f in report.findings if f.kind == "consistency")
    assert len(report.progress) == 2

    damaged = strdump.lint([strdump.LintFile("cut.po", GAME[:60], [E("record:0", "Hello", "Hi")])])
    assert damaged.damaged_containers == 1
    assert ("cut.po", "", "fit", "error") in classes(damaged)
    assert strdump.lint([]) == strdump.LintReport([], [], 0)


def test_lint_limits_by_cells_by_advance_and_by_a_character_list():
    entries = [E("record:0", "Hello", "Hey\nyou\nthere"), E("record:3", "%d items", "%d ab")]
    file = strdump.LintFile("a.po", GAME, entries)
    assert {(f.key, f.kind) for f in strdump.lint([file], columns=4).findings if f.kind == "cells"} == {
        ("record:0", "cells"), ("record:3", "cells")}
    assert {f.detail for f in strdump.lint([file], column_lines=2).findings if f.kind == "cells"} == {
        "3 lines, at most 2"}
    by_width = strdump.lint([file], advance=lambda c: 10.0, width=45, width_lines=2).findings
    assert sorted(f.detail for f in by_width if f.kind == "width") == [
        "3 lines, at most 2", "line 1: 50.0 px, at most 45.0", "line 3: 50.0 px, at most 45.0"]
    # A character list as a set, or as a callable.
    listed = {f.detail for f in strdump.lint([file], charset=set("Heyoutr%d ab")).findings if f.kind == "characters"}
    assert listed == {"not in the character list: 'h' U+0068 (column 10)"}
    assert listed == {f.detail for f in strdump.lint([file], charset=lambda c: c in "Heyoutr%d ab").findings
                      if f.kind == "characters"}
    # A callback's error reaches the caller as it was raised.
    with pytest.raises(ZeroDivisionError):
        strdump.lint([file], charset=lambda c: 1 / 0)
    with pytest.raises(KeyError):
        strdump.lint([file], advance={}.__getitem__, width=10)
    with pytest.raises(ValueError, match="not a width of 0 or more"):
        strdump.lint([file], advance=lambda c: float("nan"), width=10)


def test_lint_refuses_what_it_cannot_take():
    file = strdump.LintFile("a.po", GAME, [E("record:0", "Hello", "Hi")])
    with pytest.raises(TypeError):
        strdump.lint([("a.po", GAME, [], "")])
    with pytest.raises(TypeError):
        strdump.lint([strdump.LintFile("a.po", GAME, [("record:0", "Hello", "Hi", False, None)])])
    with pytest.raises(TypeError):
        strdump.lint([strdump.LintFile("a.po", "not bytes", [])])
    with pytest.raises(TypeError):
        strdump.lint([strdump.LintFile("a.po", GAME, [E("record:0", b"Hello", "Hi")])])
    with pytest.raises(UnicodeEncodeError):
        strdump.lint([strdump.LintFile("a.po", GAME, [E("record:0", "Hello", "\ud800")])])
    for kwargs in ({"columns": -1}, {"width": 10.0}, {"advance": len}, {"width_lines": -1}):
        with pytest.raises(ValueError):
            strdump.lint([file], **kwargs)


# ---- out of memory ----

OOM_SCRIPT = """
import resource, sys, strdump
data = open(sys.argv[1], 'rb').read()
limit = int(open('/proc/self/statm').read().split()[0]) * resource.getpagesize() + int(sys.argv[2])
texts = [r.text * 4 + '\u00e9\u2665' for r in strdump.read(data).records]
text = ' '.join(texts[:2000])
entries = [strdump.LintEntry(f'record:{r.record}', strdump.to_notation(r.raw), t)
           for r, t in zip(strdump.read(data).records, texts)]
function = {'pseudo': lambda: strdump.pseudo(data, 'grow=100%'),
            'wrap': lambda: strdump.wrap(text, 40),
            'charset': lambda: strdump.charset(texts, texts[:100], codes='F040-F9FC'),
            'lint': lambda: strdump.lint([strdump.LintFile('a.po', data, entries, 'fr')], columns=20),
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
    for function in ("pseudo", "wrap", "charset", "lint"):
        outcomes = set()
        for extra_mib in (1, 4, 8, 16, 32, 64, 256):
            done = subprocess.run([sys.executable, "-c", OOM_SCRIPT, str(path), str(extra_mib << 20), function],
                                  capture_output=True, text=True)
            assert (done.returncode, done.stderr) == (0, ""), (function, extra_mib)
            first, last = done.stdout.split()
            assert last == str(count)
            outcomes.add(first)
        assert outcomes == {"MemoryError", "done"}, function

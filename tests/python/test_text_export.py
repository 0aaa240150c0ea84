"""strdump.encode, to_notation and the export functions: the strict code
page 932 encoder, the byte notation's round trip, and translation files
that agree with read() and with strkit byte for byte."""

import csv
import io
import json
import os
import pathlib
import subprocess

import pytest

import strdump
from conftest import CORPUS, HAND_POOL_CONTAINER, ROOT, SAMPLE, container, tool_path

OPEN, CLOSE = "\u27e6", "\u27e7"


def every_byte_class():
    """A container whose records hold every single byte on its own (a lead
    byte at a string's end among them) and every pair of a byte above 0x80
    with any byte: invalid, undefined, two-form, private use, katakana."""
    singles = bytes(range(256))
    pairs = b"".join(bytes([lead, trail]) for lead in range(0x80, 0x100) for trail in range(256))
    records = [(1, k) for k in range(256)] + [(len(pairs), 256)]
    return container([1] * len(records), records, singles + pairs)


ROUND_TRIP_SOURCES = [SAMPLE.read_bytes(), HAND_POOL_CONTAINER, every_byte_class()] + [
    p.read_bytes() for p in sorted(CORPUS.iterdir())]


# ---- encode and the byte notation ----

def test_the_notation_of_every_record_encodes_back_to_its_raw_bytes():
    seen = 0
    for data in ROUND_TRIP_SOURCES:
        for r in strdump.read(data).records:
            text = strdump.to_notation(r.raw)
            assert strdump.encode(text, notation=True) == r.raw, (r, text)
            seen += len(r.raw)
    assert seen > 128 * 256 * 2


def test_plain_text_is_itself_in_the_notation_and_other_bytes_are_bracketed_hex():
    assert strdump.to_notation(b"\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd") == "\u3053\u3093\u306b\u3061\u306f"
    # NUL, a code with two byte forms (EE EF decodes to U+2170, which
    # encodes as FA 40), a lead byte at the end; tab and line feed are text.
    assert strdump.to_notation(memoryview(b"A\x00B\xee\xefC\t\n\x82")) == (
        f"A{OPEN}00{CLOSE}B{OPEN}EEEF{CLOSE}C\t\n{OPEN}82{CLOSE}")
    assert strdump.encode(f"{OPEN}ee ef{CLOSE}".replace(" ", ""), notation=True) == b"\xee\xef"
    with pytest.raises(TypeError, match=r"^to_notation\(\)"):
        strdump.to_notation("text")


def test_text_encodes_as_the_windows_table_does():
    text = "\u3053\u3093\u306b\u3061\u306f\u3001\u4e16\u754c ABC \uff71\u2460"
    assert strdump.encode(text) == text.encode("cp932")
    assert strdump.encode(text, notation=True) == text.encode("cp932")
    # A character with two byte forms takes the one the Windows table gives
    # (Python's cp932 codec picks the other, EE EF).
    assert strdump.encode("\u2170") == b"\xfa\x40"
    assert strdump.encode("") == b""
    with pytest.raises(TypeError, match=r"^encode\(\) takes a str"):
        strdump.encode(b"bytes")


@pytest.mark.parametrize("typed,windows", [
    ("\u301c", "\uff5e"), ("\u2016", "\u2225"), ("\u2212", "\uff0d"), ("\u00a2", "\uffe0"),
    ("\u00a3", "\uffe1"), ("\u00ac", "\uffe2"), ("\u2014", "\u2015")])
def test_the_seven_input_method_characters_are_taken_as_windows_own(typed, windows):
    expected = windows.encode("cp932")
    assert len(expected) == 2
    assert strdump.encode(typed) == strdump.encode(windows) == expected
    assert strdump.encode(f"a{typed}", notation=True) == b"a" + expected


REFUSALS = [
    # text, notation, column, reason
    ("caf\u00e9", False, 4, "U+00E9 has no code page 932 form"),  # best fit only: to 'e'
    ("\u00a5100", False, 1, "U+00A5 has no code page 932 form"),  # best fit only: to 0x5C
    ("ok\U0001f600", True, 3, "U+1F600 has no code page 932 form"),
    (f"a{OPEN}41", True, 2, "unterminated byte notation"),
    (f"ab{CLOSE}", True, 3, "U+27E7 closes no byte notation"),
    (f"{OPEN}ABC{CLOSE}", True, 1, "odd number of hex digits in byte notation"),
    (f"{OPEN}{CLOSE}", True, 1, "empty byte notation"),
    (f"x{OPEN}4G{CLOSE}", True, 4, "U+0047 is not a hex digit in byte notation"),
    (f"{OPEN}41{CLOSE}", False, 1, "U+27E6 has no code page 932 form"),  # notation only when asked
    ("ab\ud800", False, 3, "U+D800 is a lone surrogate, not a character"),
    ("\udfff", True, 1, "U+DFFF is a lone surrogate, not a character"),
]


@pytest.mark.parametrize("text,notation,column,reason", REFUSALS)
def test_a_refusal_names_its_column_and_character(text, notation, column, reason):
    with pytest.raises(strdump.EncodeError) as caught:
        strdump.encode(text, notation=notation)
    error = caught.value
    assert isinstance(error, ValueError)
    assert (error.column, error.character, error.reason) == (column, text[column - 1], reason)
    assert str(error) == f"column {column}: {reason}"


# ---- export ----

def strkit_path():
    """The built strkit: STRKIT_BINARY, else beside the strdump command."""
    named = os.environ.get("STRKIT_BINARY")
    candidate = pathlib.Path(named) if named else tool_path().parent / "strkit" / "strkit"
    if not candidate.is_file():
        raise RuntimeError(f"no strkit to compare with at {candidate}; build it, or set STRKIT_BINARY")
    return candidate


@pytest.mark.parametrize("format", ["po", "pot", "jsonl", "csv"])
def test_export_is_strkits_file_byte_for_byte(format, tmp_path, monkeypatch):
    cut = tmp_path / "cut.bin"
    cut.write_bytes(SAMPLE.read_bytes()[:400])
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "1700000000")
    for path in (SAMPLE, cut):
        done = subprocess.run([str(strkit_path()), "export", "--format", format, "-o", str(tmp_path / "out"),
                               str(path)], capture_output=True, env=os.environ)
        assert done.returncode == (1 if path == cut else 0), done.stderr
        written = (tmp_path / "out" / f"{path.name}.{format}").read_bytes()
        exported = strdump.export(path, format)
        assert exported.data == written, (path, format)
        assert exported.damage == strdump.read(path).damage
        # The same from the bytes, named and dated as strkit named and dated it.
        from_bytes = strdump.export(path.read_bytes(), format, file=path.name, date="2023-11-14 22:13+0000")
        assert from_bytes == exported


def test_jsonl_holds_each_record_as_read_gives_it():
    cut = SAMPLE.read_bytes()[:400]
    for data in (SAMPLE.read_bytes(), HAND_POOL_CONTAINER, cut, every_byte_class()):
        exported = strdump.export(data, "jsonl", file="x.bin")
        contents = strdump.read(data)
        assert exported.damage == contents.damage
        lines = exported.data.decode().split("\n")
        assert lines[-1] == ""
        entries = [json.loads(line) for line in lines[:-1]]
        assert [(e["file"], e["group"], e["record"], e["offset"], e["length"], bytes.fromhex(e["raw"]), e["text"])
                for e in entries] == [
            ("x.bin", r.group, r.record, r.offset, r.length, r.raw, strdump.to_notation(r.raw))
            for r in contents.records]
    assert strdump.read(cut).damage is not None


def test_an_export_many_times_its_container_holds_every_entry_whole():
    # Six records of one 1 MiB string: the file outgrows the room first
    # made for it several times, and each entry is larger than a block.
    data = container([1] * 6, [(1 << 20, 0)] * 6, b"\x82\xa0" * (1 << 19))
    exported = strdump.export(data, "jsonl")
    entries = [json.loads(line) for line in exported.data.splitlines()]
    assert len(exported.data) > 18 * len(data)
    assert [(e["record"], bytes.fromhex(e["raw"]), e["text"]) for e in entries] == [
        (k, b"\x82\xa0" * (1 << 19), "\u3042" * (1 << 19)) for k in range(6)]


def test_po_reads_back_with_polib():
    polib = pytest.importorskip("polib", reason="python3-polib is not installed")
    data = HAND_POOL_CONTAINER
    exported = strdump.export(data, "po", file="hand.bin", language="ja", date="2024-05-06 07:08+0000")
    catalogue = polib.pofile(exported.data.decode())
    assert catalogue.metadata["Language"] == "ja"
    assert catalogue.metadata["Project-Id-Version"] == "hand.bin"
    assert catalogue.metadata["PO-Revision-Date"] == "2024-05-06 07:08+0000"
    records = strdump.read(data).records
    assert [(e.msgctxt, e.msgid, e.msgstr) for e in catalogue] == [
        (f"record:{r.record}", strdump.to_notation(r.raw), "") for r in records]
    # The line feed and the zero byte's string are one entry each, and the
    # text of each encodes back to the record's bytes.
    assert [strdump.encode(e.msgid, notation=True) for e in catalogue] == [r.raw for r in records]


def test_csv_starts_with_its_byte_order_mark_and_holds_a_row_per_record():
    exported = strdump.export(HAND_POOL_CONTAINER, "csv", file="hand.bin")
    assert exported.data.startswith(b"\xef\xbb\xbffile,") and exported.data.endswith(b"\r\n")
    rows = list(csv.reader(io.StringIO(exported.data.decode("utf-8-sig"), newline="")))
    records = strdump.read(HAND_POOL_CONTAINER).records
    assert rows[0][:7] == ["file", "group", "record", "offset", "length", "text", "raw"]
    assert [(int(row[2]), row[5], bytes.fromhex(row[6])) for row in rows[1:]] == [
        (r.record, strdump.to_notation(r.raw), r.raw) for r in records]


def test_export_records_writes_the_records_given_in_their_order():
    contents = strdump.read(SAMPLE)
    for format in ("po", "pot", "jsonl", "csv"):
        options = {"file": "sample.bin", "date": "2024-01-02 03:04+0000"}
        assert strdump.export_records(contents.records, format, **options) == \
            strdump.export(SAMPLE, format, **options).data
    chosen = [r for r in contents.records if r.record % 2 == 1][::-1]
    lines = strdump.export_records(iter(chosen), "jsonl").splitlines()
    assert [json.loads(line)["record"] for line in lines] == [r.record for r in chosen]
    made = strdump.Record(7, 9, 11, 2, b"\x81\x60", "unused")
    assert json.loads(strdump.export_records([made], "jsonl"))["text"] == "\uff5e"
    with pytest.raises(TypeError, match=r"^export_records\(\) takes strdump.Record objects, not tuple"):
        strdump.export_records([(7, 9, 11, 2, b"ab", "ab")], "jsonl")


def test_export_refuses_other_formats_and_options():
    for call in (lambda f: strdump.export(SAMPLE, f), lambda f: strdump.export_records([], f)):
        with pytest.raises(ValueError, match=r"format is 'po', 'pot', 'jsonl' or 'csv', not 'xlsx'"):
            call("xlsx")
    with pytest.raises(TypeError, match=r"^export\(\): language is a str, not bytes"):
        strdump.export(SAMPLE, language=b"fr")
    with pytest.raises(FileNotFoundError):
        strdump.export(ROOT / "no-such-file.bin")


def test_the_file_defaults_to_the_paths_name_and_the_date_to_source_date_epoch(tmp_path, monkeypatch):
    path = tmp_path / b"caf\xe9.bin".decode(errors="surrogateescape")
    path.write_bytes(SAMPLE.read_bytes())
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "86400")
    header = strdump.export(path, "po").data.split(b"\n\n")[0]
    assert '"Project-Id-Version: caf\ufffd.bin\\n"'.encode() in header
    assert b'"POT-Creation-Date: 1970-01-02 00:00+0000\\n"' in header
    assert b'"Project-Id-Version: \\n"' in strdump.export(SAMPLE.read_bytes(), "po").data
    assert b'"Project-Id-Version: \\n"' in strdump.export(path, "po", file="").data


def test_a_shared_string_says_so_in_every_format():
    # Records 0 "Hello", 1 "ing" (the end of record 2's string), 2 "Good morning".
    shared = container([1, 1, 1], [(5, 0), (3, 14), (12, 5)], b"HelloGood morning")
    options = {"file": "s.bin", "date": "2024-01-01 00:00+0000"}
    po = strdump.export(shared, "po", **options).data.decode()
    entries = po.split("\n\n")[1:]
    assert ["#. shared with" in e for e in entries] == [False, True, True]
    assert "#. shared with record:2\n#: record:1\n" in entries[1]
    assert "#. shared with record:1\n#: record:2\n" in entries[2]
    lines = [json.loads(line) for line in strdump.export(shared, "jsonl", **options).data.splitlines()]
    assert [line.get("shared_with") for line in lines] == [None, ["record:2"], ["record:1"]]
    rows = list(csv.reader(io.StringIO(strdump.export(shared, "csv", **options).data.decode("utf-8-sig"),
                                       newline="")))
    assert rows[0][-1] == "shared_with" and [row[-1] for row in rows[1:]] == ["", "record:2", "record:1"]
    # Every record listed: the records in hand know what the container does.
    for format in ("po", "jsonl", "csv"):
        assert strdump.export_records(strdump.read(shared).records, format, **options) == \
            strdump.export(shared, format, **options).data

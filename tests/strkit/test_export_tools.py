"""strkit's translation files read by the tools translators use: gettext's
msgfmt --check, polib, translate-toolkit's po2csv and csv2po, and Python's
own csv and json modules. Every format must carry the same entries: one per
listed record, with its key, its text and its raw bytes.

STRKIT_BINARY names the built strkit; STRDUMP_SOURCE_DIR the source tree."""

import csv
import json
import os
import pathlib
import struct
import subprocess

import polib
import pytest

from containers import container

STRKIT = os.environ["STRKIT_BINARY"]
SOURCE = pathlib.Path(os.environ["STRDUMP_SOURCE_DIR"])


# Every kind of byte a string can hold, and text that looks like format
# syntax: a line feed followed by a fake listing line, quotes, backslashes,
# printf directives, a PO keyword, CSV separators.
TRICKY = [
    b"plain",
    b"one\n0x00000000,   2, AB",
    b'say "hi", \\ ok',
    b"HP %d/%5.2f %s",
    b"100% sure",
    b'msgid "x"\nmsgstr "y"',
    b"a;b,c\r\nd\te",
    b"=SUM(1;2)",  # a formula to a spreadsheet
    b"'quoted",
    b"\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd",  # hiragana
    b"\x87\x40\xed\x40\xfa\x40\xee\xef",  # NEC, NEC-selected IBM, IBM, two byte forms
    b"\xb6\xc0\xb6\xc5",  # half-width katakana
    b"\x83\x5c\x83\x74\x83\x67",  # 0x5C as a trail byte
    b"Lv\x82" b"5\x85\x40\xf0\x40\xff\x80",  # invalid, undefined, private use
    b"abc\x00d\x00",  # text after NUL (a NUL as third byte would leave the record out)
    b"\xe2\x9f\xa6",  # bytes that spell the notation's bracket in UTF-8
    b"plain",  # the same text twice, under another key
    b"line one\nline two",  # a line feed and nothing else to quote
]


def inputs():
    files = {"sample.bin": (SOURCE / "examples" / "sample.bin").read_bytes(), "tricky.bin": container(TRICKY)}
    for path in sorted((SOURCE / "fuzz" / "corpus" / "listing").iterdir()):
        files["fuzz_" + path.name] = path.read_bytes()
    return files


@pytest.fixture(scope="module")
def exported(tmp_path_factory):
    """{name: {format: path}} for every input exported in every format."""
    root = tmp_path_factory.mktemp("export")
    (root / "in").mkdir()
    for name, data in inputs().items():
        (root / "in" / name).write_bytes(data)
    env = dict(os.environ, SOURCE_DATE_EPOCH="1700000000")
    for fmt in ("po", "pot", "jsonl", "csv"):
        run = subprocess.run([STRKIT, "export", "--format", fmt, "-o", str(root / fmt), str(root / "in")],
                             capture_output=True, env=env)
        # The fuzz corpus holds damaged containers: status 1, every file written.
        assert run.returncode in (0, 1), run.stderr
    return {name: {fmt: root / fmt / (name + "." + fmt) for fmt in ("po", "pot", "jsonl", "csv")}
            for name in inputs()}


def jsonl_entries(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f]


def test_every_input_gives_entries(exported):
    counts = {name: len(jsonl_entries(paths["jsonl"])) for name, paths in exported.items()}
    assert counts["tricky.bin"] == len(TRICKY)
    assert counts["sample.bin"] == 12
    assert sum(counts.values()) > 40


def test_json_lines_carry_the_raw_bytes_of_each_record(exported):
    for name, data in inputs().items():
        for entry in jsonl_entries(exported[name]["jsonl"]):
            assert set(entry) >= {"file", "group", "record", "offset", "length", "text", "raw"}
            group_table_size, record_table_size = struct.unpack_from("<II", data, 12)
            record_at = 32 + group_table_size + 12 * entry["record"]
            length, offset = struct.unpack_from("<iI", data, record_at + 4)
            assert (length, offset) == (entry["length"], entry["offset"])
            # Positions wrap modulo 2**32, as the format's writers compute them.
            start = (32 + group_table_size + record_table_size + offset) % 2**32
            assert bytes.fromhex(entry["raw"]) == data[start:start + length]


def test_msgfmt_checks_every_po_file_without_a_word(exported):
    for name, paths in exported.items():
        run = subprocess.run(["msgfmt", "--check", "-o", os.devnull, str(paths["po"])], capture_output=True, text=True)
        assert run.returncode == 0 and run.stderr == "", (name, run.stderr)
        # A template is a template: msgfmt accepts it, noting its blank fields.
        run = subprocess.run(["msgfmt", "--check", "-o", os.devnull, str(paths["pot"])], capture_output=True, text=True)
        assert run.returncode == 0, (name, run.stderr)


def test_polib_reads_every_key_and_text_back(exported):
    for name, paths in exported.items():
        expected = jsonl_entries(paths["jsonl"])
        for fmt in ("po", "pot"):
            po = polib.pofile(str(paths[fmt]))
            assert po.metadata["Content-Type"] == "text/plain; charset=UTF-8"
            assert len(po) == len(expected), (name, fmt)
            for entry, want in zip(po, expected):
                key = "record:%d" % want["record"]
                assert entry.msgctxt == key
                assert entry.occurrences == [("record", str(want["record"]))]
                assert entry.msgid == want["text"], (name, key)
                assert entry.msgstr == ""
                assert "raw: " + want["raw"] in entry.comment
                assert "budget: %d bytes" % want["length"] in entry.comment
    po = polib.pofile(str(exported["tricky.bin"]["po"]))
    flagged = [e.msgid for e in po if "c-format" in e.flags]
    assert flagged == ["HP %d/%5.2f %s"]


def unguarded(cell):
    """The CSV cell without the "'" that guards a text a spreadsheet would evaluate."""
    return cell[1:] if cell[:1] == "'" and cell[1:2] in ("=", "+", "-", "@", "\t", "\r", "'") else cell


def test_csv_is_read_by_the_csv_module(exported):
    for name, paths in exported.items():
        raw = paths["csv"].read_bytes()
        assert raw.startswith(b"\xef\xbb\xbf")
        with open(paths["csv"], encoding="utf-8-sig", newline="") as f:
            rows = list(csv.reader(f))
        assert rows[0] == ["file", "group", "record", "offset", "length", "text", "raw", "translation", "shared_with"]
        expected = jsonl_entries(paths["jsonl"])
        assert len(rows) == len(expected) + 1, name
        for row, want in zip(rows[1:], expected):
            assert row[:5] + [unguarded(row[5])] + row[6:] == [
                want["file"], str(want["group"]), str(want["record"]), str(want["offset"]),
                str(want["length"]), want["text"], want["raw"], "", " ".join(want.get("shared_with", []))]
            guarded = want["text"][:1] in ("=", "+", "-", "@", "\t", "\r", "'")
            assert row[5] == ("'" if guarded else "") + want["text"]


def test_po2csv_and_csv2po_keep_every_key(exported, tmp_path):
    for name in ("sample.bin", "tricky.bin"):
        po = exported[name]["po"]
        subprocess.run(["po2csv", "--progress=none", str(po), str(tmp_path / "t.csv")], check=True)
        subprocess.run(["csv2po", "--progress=none", str(tmp_path / "t.csv"), str(tmp_path / "t.po")], check=True)
        before = polib.pofile(str(po))
        after = polib.pofile(str(tmp_path / "t.po"))
        assert [e.occurrences for e in after] == [e.occurrences for e in before], name
        # csv2po reads back the backslash that po2csv doubles as two: the
        # toolkit's own round trip changes such texts, not their keys.
        assert [e.msgid for e in after if "\\" not in e.msgid] == [e.msgid for e in before if "\\" not in e.msgid]


def test_a_line_feed_and_a_fake_line_stay_one_entry(exported):
    fake = "one\n0x00000000,   2, AB"
    paths = exported["tricky.bin"]
    assert sum(e.msgid == fake for e in polib.pofile(str(paths["po"]))) == 1
    assert sum(e["text"] == fake for e in jsonl_entries(paths["jsonl"])) == 1
    with open(paths["csv"], encoding="utf-8-sig", newline="") as f:
        assert sum(row[5] == fake for row in csv.reader(f)) == 1

"""strdump.apply and strdump.diff: translations back into container bytes,
and two versions compared."""

import csv
import io
import json
import os
import pathlib
import subprocess

import pytest

import strdump
from conftest import SAMPLE, container

# Records 0 "Hello", 1 "ing" (inside record 2's string), 2 "Good morning".
POOL = b"HelloGood morning"
SHARED = container([1, 1, 1], [(5, 0), (3, 14), (12, 5)], POOL)


def test_apply_fits_in_place_and_grows_at_the_end():
    fitted = strdump.apply(SHARED, [(0, "Hello", "Hi")], pad=0x20)
    assert len(fitted) == len(SHARED)
    assert [r.raw for r in strdump.read(fitted).records] == [b"Hi", b"ing", b"Good morning"]
    assert fitted.endswith(b"Hi   Good morning")

    grown = strdump.apply(SHARED, [{"record": 2, "text": "Good morning", "translation": "Good evening"}],
                          grow=True)
    # Appended with the NUL that ends every string of a pool.
    assert grown[:len(SHARED)] != SHARED and grown.endswith(b"Good evening\0")
    # The record that read the old bytes reads them still.
    assert [r.raw for r in strdump.read(grown).records] == [b"Hello", b"ing", b"Good evening"]


def test_identity_gives_the_same_bytes():
    data = SAMPLE.read_bytes()
    assert strdump.apply(data, []) == data
    # Every record given its own text changes nothing.
    records = strdump.read(data).records
    same = [(r.record, strdump.to_notation(r.raw), r.text) for r in records
            if "\ufffd" not in r.text and r.raw.decode("cp932", "replace") == r.text]
    assert len(same) > 3
    assert strdump.apply(data, same) == data
    assert strdump.apply(data, {record: text for record, _, text in same}, unchecked=True) == data


def test_apply_raises_every_refusal():
    with pytest.raises(strdump.ApplyError) as caught:
        strdump.apply(SHARED, {0: "Hello world", 2: "Good evening", 1: "caf\u00e9", 9: "x"}, unchecked=True)
    assert isinstance(caught.value, ValueError)
    assert [record for record, _ in caught.value.refusals] == [0, 1, 2, 9]
    messages = [message for _, message in caught.value.refusals]
    assert messages[0] == "record:0 at 0x00000000: needs 11 bytes, has 5"
    assert "U+00E9" in messages[1] and "column 4" in messages[1]
    assert "shared with record:1" in messages[2]
    assert "no such listed record" in messages[3]


def test_apply_takes_a_byte_for_pad_and_its_options_by_keyword():
    assert strdump.apply(SHARED, {0: "Hi"}, pad=255, unchecked=True).endswith(b"Hi\xff\xff\xffGood morning")
    assert strdump.apply(SHARED, {0: "Hi"}, pad=True, unchecked=True).endswith(b"Hi\x01\x01\x01Good morning")
    # Never wrapped: 2**64 + 0x41 is no "A", 2**100 no 0.
    for pad in (-1, 256, 2**64 + 0x41, 2**100):
        with pytest.raises(ValueError, match=rf"^apply\(\): pad is a byte, 0 to 255, not {pad}$"):
            strdump.apply(SHARED, {0: "Hi"}, pad=pad, unchecked=True)
    with pytest.raises(TypeError):
        strdump.apply(SHARED, {0: "Hi"}, pad=65.0, unchecked=True)
    with pytest.raises(TypeError):
        strdump.apply(SHARED, {0: "Hi"}, True)  # grow by keyword only
    with pytest.raises(TypeError):
        strdump.apply(SHARED, {0: "Hi"}, False, 0x20)


def test_a_lone_surrogate_in_a_translation_is_refused_as_encode_refuses_it():
    for text, column in (("H\ud800i", 2), ("\udfff", 1)):
        with pytest.raises(strdump.EncodeError) as caught:
            strdump.apply(SHARED, [(2, "Good morning", "Good"), (0, "Hello", text)], grow=True)
        assert (caught.value.column, caught.value.character) == (column, text[column - 1])
        assert caught.value.reason == f"U+{ord(text[column - 1]):04X} is a lone surrogate, not a character (record 0)"
        with pytest.raises(strdump.EncodeError) as encoded:
            strdump.encode(text)
        assert encoded.value.column == column


def test_diff_reports_changes_and_nothing_for_itself():
    assert strdump.diff(SHARED, SHARED) == []
    changes = strdump.diff(SHARED, strdump.apply(SHARED, [(0, "Hello", "Howdy")]))
    assert [(c.kind, c.old_record, c.new_record, c.old_raw, c.new_raw) for c in changes] == [
        ("edited", 0, 0, b"Hello", b"Howdy")]


# Records 0 "a<01>iu" in hiragana, 1 "%d items" (C format), 2 "line\nfeed".
CODES = container([1, 1, 1], [(7, 0), (8, 7), (9, 15)], b"\x82\xa0\x01\x82\xa2\x82\xa4%d itemsline\nfeed")


def test_apply_keeps_control_codes_and_directives():
    for translations, message in [
            ({0: "aiu"}, 'record:0 at 0x00000000: the translation drops "\u27e601\u27e7"'),
            ({1: "items %s"}, 'record:1 at 0x00000007: the translation drops "%d" and adds "%s"')]:
        with pytest.raises(strdump.ApplyError) as caught:
            strdump.apply(CODES, translations, unchecked=True)
        assert caught.value.refusals[0][1].startswith(message + ": control codes and format directives")
        allowed = strdump.apply(CODES, translations, allow_code_changes=True, unchecked=True)
        record = next(iter(translations))
        assert strdump.read(allowed).records[record].text == translations[record]
    assert strdump.apply(CODES, [(0, "\u3042\u27e601\u27e7\u3044\u3046", "a\u27e601\u27e7iu"), (1, "%d items", "%d objs")]) != CODES
    with pytest.raises(TypeError):
        strdump.apply(CODES, {}, False, 0, True)
    with pytest.warns(UserWarning, match="^record:2 at 0x0000000F: 0 line feeds, its source has 1$"):
        strdump.apply(CODES, [(2, "line\nfeed", "one line")])


# ---- catalogues: every entry carries its source text, checked as strkit checks it ----

# Version 2 of SHARED: record 0 now reads "Bye!!", so a translation made
# for "Hello" is stale there; records 1 and 2 are the same.
SHARED_V2 = container([1, 1, 1], [(5, 0), (3, 14), (12, 5)], b"Bye!!Good morning")


def fill_po(po, translations, fuzzy=()):
    """The PO text with msgstr of each record in `translations` filled in."""
    blocks = po.split("\n\n")
    for n, block in enumerate(blocks):
        for record, text in translations.items():
            if f'msgctxt "record:{record}"' in block:
                block = block.replace('msgstr ""', f'msgstr "{text}"')
                if record in fuzzy:
                    block = block.replace("\nmsgctxt", "\n#, fuzzy\nmsgctxt")
        blocks[n] = block
    return "\n\n".join(blocks)


def fill_jsonl(jsonl, translations):
    lines = [json.loads(line) for line in jsonl.splitlines()]
    for line in lines:
        line["translation"] = translations.get(line["record"], "")
    return "".join(json.dumps(line, ensure_ascii=False) + "\n" for line in lines)


def fill_csv(text, translations):
    rows = list(csv.reader(io.StringIO(text.lstrip("\ufeff"), newline="")))
    at, to = rows[0].index("record"), rows[0].index("translation")
    for row in rows[1:]:
        row[to] = translations.get(int(row[at]), "")
    out = io.StringIO(newline="")
    csv.writer(out, lineterminator="\r\n").writerows(rows)
    return "\ufeff" + out.getvalue()


FILL = {"po": fill_po, "jsonl": fill_jsonl, "csv": fill_csv}


@pytest.fixture(params=["po", "jsonl", "csv"])
def catalogue(request, tmp_path):
    """A writer of SHARED's catalogue in one format, filled in: its path."""
    def write(translations):
        exported = strdump.export(SHARED, request.param, date="2024-01-01 00:00+0000").data.decode()
        path = tmp_path / f"shared.bin.{request.param}"
        path.write_text(FILL[request.param](exported, translations), encoding="utf-8", newline="")
        return path
    return write


def test_a_catalogue_applies_to_its_version_and_is_refused_by_another(catalogue):
    path = catalogue({0: "Hi", 2: "Good evening"})
    for given in (path, str(path)):
        applied = strdump.apply(SHARED, given, grow=True)
        assert [r.raw for r in strdump.read(applied).records] == [b"Hi", b"ing", b"Good evening"]
    # The same catalogue on version 2: record 0's translation was made for
    # another text, and nothing is written, not even record 2's.
    with pytest.raises(strdump.ApplyError) as caught:
        strdump.apply(SHARED_V2, path, grow=True)
    assert caught.value.refusals == [
        (0, "record:0: the source text is no longer the container's; run strkit update first")]
    # Where a mapping would have written "Hi" over "Bye!!" unseen.
    assert strdump.read(strdump.apply(SHARED_V2, {0: "Hi"}, unchecked=True)).records[0].raw == b"Hi"


def test_a_mapping_needs_unchecked_and_says_what_to_pass():
    for mapping in ({0: "Hi"}, {}):
        with pytest.raises(TypeError, match=r"source texts.*catalogue's path.*\(record, source, translation\)"
                                            r".*unchecked=True"):
            strdump.apply(SHARED, mapping)
    assert strdump.apply(SHARED, {}, unchecked=True) == SHARED
    # unchecked lets a mapping through; entries are checked all the same.
    with pytest.raises(strdump.ApplyError, match="no longer the container's"):
        strdump.apply(SHARED_V2, [(0, "Hello", "Hi")], unchecked=True)


def test_entries_in_each_form_and_what_is_no_entry():
    as_tuple = strdump.apply(SHARED, [(0, "Hello", "Hi")])
    assert strdump.apply(SHARED, [[0, "Hello", "Hi"]]) == as_tuple
    assert strdump.apply(SHARED, [{"record": 0, "source": "Hello", "translation": "Hi"}]) == as_tuple
    # A fuzzy entry changes nothing unless fuzzy=True, its source checked still.
    marked = [{"record": 0, "text": "Hello", "translation": "Hi", "fuzzy": True}]
    assert strdump.apply(SHARED, marked) == SHARED
    assert strdump.apply(SHARED, marked, fuzzy=True) == as_tuple
    with pytest.raises(strdump.ApplyError):
        strdump.apply(SHARED_V2, marked)
    for bad, message in [
            ([(0, "Hi")], r"an entry is \(record, source, translation\)"),
            ([{"record": 0, "translation": "Hi"}], r'lacks text'),
            ([("0", "Hello", "Hi")], r"a record is its number"),
            ([(True, "Hello", "Hi")], r"a record is its number"),
            ([(0, b"Hello", "Hi")], r"record 0: the source is a str, not bytes"),
            ([(0, "Hello", None)], r"record 0: the translation is a str, not NoneType"),
            ([{"record": 0, "text": "Hello", "translation": "Hi", "c_format": "yes"}], r"c_format is True"),
            (b"msgid", r"not bytes")]:
        with pytest.raises(TypeError, match=message):
            strdump.apply(SHARED, bad)
    with pytest.raises(strdump.EncodeError, match=r"record 0 source"):
        strdump.apply(SHARED, [(0, "He\ud800", "Hi")])


def test_po_flags_and_fuzzy_marks_are_read(tmp_path):
    exported = strdump.export(CODES, "po", date="2024-01-01 00:00+0000").data.decode()
    assert "#, c-format" in exported
    path = tmp_path / "codes.po"
    path.write_text(fill_po(exported, {1: "items %s"}), encoding="utf-8")
    with pytest.raises(strdump.ApplyError, match='drops "%d" and adds "%s"'):
        strdump.apply(CODES, path)
    # A translator's no-c-format turns the directive check off.
    path.write_text(fill_po(exported, {1: "items %s"}).replace("#, c-format", "#, no-c-format"), encoding="utf-8")
    assert strdump.read(strdump.apply(CODES, path)).records[1].raw == b"items %s"
    path.write_text(fill_po(exported, {1: "%d objs"}, fuzzy={1}), encoding="utf-8")
    assert strdump.apply(CODES, path) == CODES
    assert strdump.read(strdump.apply(CODES, path, fuzzy=True)).records[1].raw == b"%d objs"


@pytest.mark.parametrize("name, content, message", [
    ("a.txt", "", r"a\.txt: not a translation file"),
    ("a.po", 'msgctxt "record:0"\nmsgid "Hello"\nmsgstr "Hi"\nmsgid', r"a\.po: line \d+: "),
    ("a.po", 'msgctxt "group 1"\nmsgid "Hello"\nmsgstr "Hi"\n', r"a\.po: line 1: 'group 1' is not a record key"),
    ("a.jsonl", '{"record": 0, "text": "Hello"}\n[1]\n', r"a\.jsonl: line 2: not a JSON object"),
    ("a.jsonl", '{"record": -1, "text": "Hello"}\n', r'line 1: "record" is not a record number'),
    ("a.jsonl", '{"record": 0, "translation": "Hi"}\n', r'line 1: no "text" field'),
    ("a.csv", "record,text\r\n", r'a\.csv: line 1: the header row has no "translation" column'),
    ("a.csv", "record,text,translation\r\n0,Hello\r\n", r"line 2: 2 fields, where the header row names 3"),
    ("a.csv", 'record,text,translation\r\n"x,Hello,Hi\r\n', r"not RFC 4180 CSV"),
    ("a.csv", "record,text,translation\r\n0x1,Hello,Hi\r\n", r'line 2: "0x1" in the "record" column'),
    ("a.csv", "record,text,translation,shared_with\r\n0,Hello,,Hi\r\n",
     r'line 2: "Hi" in the "shared_with" column is not a record key'),
])
def test_a_catalogue_that_cannot_be_read_raises_value_error(tmp_path, name, content, message):
    path = tmp_path / name
    path.write_text(content, encoding="utf-8", newline="")
    with pytest.raises(ValueError, match=message) as caught:
        strdump.apply(SHARED, path)
    assert not isinstance(caught.value, strdump.ApplyError)


def test_a_missing_catalogue_raises_os_error():
    with pytest.raises(FileNotFoundError):
        strdump.apply(SHARED, "/nonexistent/a.po")


def strkit_path():
    near = pathlib.Path(os.environ.get("STRDUMP_BINARY", "build/test/strdump")).resolve().parent / "strkit" / "strkit"
    return near if near.is_file() else None


@pytest.mark.skipif(strkit_path() is None, reason="no strkit built beside STRDUMP_BINARY")
@pytest.mark.parametrize("version", [SHARED, SHARED_V2])
def test_the_module_and_strkit_apply_a_catalogue_alike(catalogue, tmp_path, version):
    path = catalogue({0: "=Hi", 1: "in'", 2: "Good day"})
    (tmp_path / "c.bin").write_bytes(version)
    done = subprocess.run([str(strkit_path()), "apply", str(tmp_path / "c.bin"), str(path), "-o",
                           str(tmp_path / "out.bin"), "--grow"], capture_output=True, text=True)
    try:
        module = strdump.apply(version, path, grow=True)
    except strdump.ApplyError as error:
        assert done.returncode == 1
        assert [m for _, m in error.refusals] == [
            line.split(": ", 2)[2] for line in done.stderr.splitlines()[:-1]]
    else:
        assert done.returncode == 0, done.stderr
        assert (tmp_path / "out.bin").read_bytes() == module


def test_a_csv_that_a_spreadsheet_saved_is_refused_as_such(tmp_path):
    texts = [b"007", b"1e3", b"=SUM(1;2)", b"line\nfeed", b"plain"]
    pool = b"".join(texts)
    records, at = [], 0
    for text in texts:
        records.append((len(text), at))
        at += len(text)
    data = container([1] * len(texts), records, pool)
    exported = strdump.export(data, "csv").data.decode("utf-8")
    saved = (exported.replace(",007,", ",7,").replace(",1e3,", ",1000,").replace(",'=SUM(1;2),", ",3,")
             .replace("line\nfeed", "line\r\nfeed").replace(",plain,", ",plane,"))
    path = tmp_path / "saved.csv"
    path.write_text(saved, encoding="utf-8", newline="")
    with pytest.raises(strdump.ApplyError) as caught:
        strdump.apply(data, path)
    messages = [message for _, message in caught.value.refusals]
    assert [record for record, _ in caught.value.refusals] == [0, 1, 2, 3, 4]
    for message, start in zip(messages, [
            'line 2: record:0: the number "007" came back as "7"; changed by a spreadsheet',
            'line 3: record:1: the number "1e3" came back as "1000"; changed by a spreadsheet',
            'line 4: record:2: the formula "=SUM(1;2)" came back evaluated, as "3"; changed by a spreadsheet',
            "line 5: record:3: its line feeds came back as CR LF; changed by a spreadsheet",
            "record:4: the source text is no longer the container's"]):
        assert message.startswith(start), message
    # Exported and filled in a text editor, the same file goes in.
    path.write_text(exported.replace(",706C61696E,,", ",706C61696E,Plain,"), encoding="utf-8", newline="")
    assert strdump.read(strdump.apply(data, path)).records[4].raw == b"Plain"

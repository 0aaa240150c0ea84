"""strkit's spreadsheets read and saved by real spreadsheets: openpyxl reads
every exported cell as text; Gnumeric (ssconvert) and LibreOffice (soffice)
open the export and save it again without turning any text into a number, a
formula or other text; what they saved applies to the very container it was
exported from; a translation typed into a cell applies as the same
translation in a PO file does.

STRKIT_BINARY names the built strkit."""

import os
import pathlib
import re
import shutil
import subprocess
import time

import pytest

from containers import container

openpyxl = pytest.importorskip("openpyxl", reason="needs openpyxl: apt-get install python3-openpyxl")

STRKIT = os.environ["STRKIT_BINARY"]


# What a spreadsheet would take for a number, a date or a formula, white
# space it would trim, line feeds, and bytes shown in the byte notation.
TEXTS = [
    b"0001",
    b"-5",
    b"1E10",
    b"3.50",
    b"1/2",
    b"TRUE",
    b'=HYPERLINK("http://x","y")',
    b"+1",
    b"@sum",
    b"  leading and trailing  ",
    b" ",
    b"line one\nline two\n",
    b"tab\there",
    b"a\x01b\x1bc\x7f",  # controls: in the notation
    b"ab\rc",  # CR: in the notation
    b"<b>&amp;</b> ]]>",
    b"_x0041_ stays _x0041_",
    b"\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd",  # hiragana
    b"Lv\x82" b"5\x85\x40\xff\x80",  # invalid, undefined: in the notation
    b"\xe2\x9f\xa6",  # bytes that spell the notation's bracket in UTF-8
    b"plain",
]


def strkit(*args, **kwargs):
    return subprocess.run([STRKIT, *map(str, args)], capture_output=True, text=True, **kwargs)


def unescape(value):
    """A cell's text as spreadsheets mean it: openpyxl leaves the escapes of
    _x005F_ before text that reads as an escape, and of controls, as they
    stand. Other _xHHHH_ are text, as some spreadsheets save them."""
    if not isinstance(value, str):
        return value
    return re.sub(r"_x([0-9A-Fa-f]{4})_(?=(x[0-9A-Fa-f]{4}_)?)",
                  lambda m: chr(int(m.group(1), 16)) if int(m.group(1), 16) < 0x20 or
                  (int(m.group(1), 16) == 0x5F and m.group(2)) else m.group(0), value)


def sheet_rows(path):
    """The first sheet's rows as lists of (value, data_type)."""
    wb = openpyxl.load_workbook(path)
    return [[(unescape(c.value), c.data_type) for c in row] for row in wb.worksheets[0].iter_rows()]


def by_record(path):
    """{record: {column: value}} of a workbook, by its header row."""
    rows = sheet_rows(path)
    names = [v for v, _ in rows[0]]
    out = {}
    for row in rows[1:]:
        cells = {names[k]: (v if v is not None else "") for k, (v, _) in enumerate(row) if k < len(names)}
        out[int(cells["record"])] = cells
    return out


@pytest.fixture(scope="module")
def exported(tmp_path_factory):
    root = tmp_path_factory.mktemp("xlsx")
    (root / "c.bin").write_bytes(container(TEXTS))
    for fmt in ("xlsx", "jsonl"):
        run = strkit("export", "--format", fmt, "-o", root / "out", root / "c.bin")
        assert run.returncode == 0, run.stderr
    return root


def test_every_cell_is_text_and_matches_the_jsonl_export(exported):
    import json

    rows = sheet_rows(exported / "out" / "c.bin.xlsx")
    assert [v for v, _ in rows[0]] == ["file", "group", "record", "offset", "length", "text", "raw",
                                       "translation", "budget"]
    for row in rows:
        for value, data_type in row:
            assert data_type == "s", row
    lines = [json.loads(l) for l in (exported / "out" / "c.bin.jsonl").read_text(encoding="utf-8").splitlines()]
    cells = by_record(exported / "out" / "c.bin.xlsx")
    assert len(cells) == len(lines) == len(TEXTS)
    for line in lines:
        row = cells[line["record"]]
        assert row["text"] == line["text"]
        assert row["raw"] == line["raw"]
        assert row["offset"] == str(line["offset"])
        assert row["budget"] == row["length"] == str(line["length"])
        assert row["translation"] == ""
        assert row["file"] == "c.bin"
    wb = openpyxl.load_workbook(exported / "out" / "c.bin.xlsx")
    assert wb.worksheets[0].freeze_panes == "A2"
    assert wb.worksheets[0]["F2"].alignment.wrap_text
    # What a translator types into the translation column stays text.
    assert wb.worksheets[0]["H2"].number_format == "@"


def test_the_same_container_exports_the_same_bytes(exported, tmp_path):
    run = strkit("export", "--format", "xlsx", "-j", "1", "-o", tmp_path, exported / "c.bin")
    assert run.returncode == 0, run.stderr
    assert (tmp_path / "c.bin.xlsx").read_bytes() == (exported / "out" / "c.bin.xlsx").read_bytes()


def ssconvert(source, target, profile):
    return subprocess.run(["ssconvert", "--export-type=Gnumeric_Excel:xlsx2", str(source), str(target)],
                          capture_output=True, text=True)


def soffice(source, target, profile):
    # A profile of its own: runs side by side never share one.
    outdir = target.parent / "soffice-out"
    run = subprocess.run(["soffice", "-env:UserInstallation=" + profile.as_uri(), "--headless",
                          "--convert-to", "xlsx", "--outdir", str(outdir), str(source)],
                         capture_output=True, text=True, timeout=300)
    if run.returncode == 0:
        shutil.move(outdir / source.name, target)
    return run


SPREADSHEETS = {"ssconvert": ssconvert, "soffice": soffice}


@pytest.mark.parametrize("tool", sorted(SPREADSHEETS))
def test_a_spreadsheet_saves_the_texts_unchanged_and_they_apply_to_the_same_container(tool, exported, tmp_path):
    if shutil.which(tool) is None:
        pytest.skip(f"{tool} not found: apt-get install {'gnumeric' if tool == 'ssconvert' else 'libreoffice-calc-nogui'}")
    saved = tmp_path / "saved.xlsx"
    start = time.monotonic()
    run = SPREADSHEETS[tool](exported / "out" / "c.bin.xlsx", saved, tmp_path / "profile")
    print(f"{tool}: converted in {time.monotonic() - start:.2f} s")
    assert run.returncode == 0 and saved.exists(), run.stderr
    before, after = by_record(exported / "out" / "c.bin.xlsx"), by_record(saved)
    assert set(after) == set(before)
    for record, row in before.items():
        assert after[record]["text"] == row["text"], record
        assert after[record]["raw"] == row["raw"], record
    if tool == "soffice":
        # Still text, wrapped, and so is what is typed into the translation
        # column. (Gnumeric reads both, as the next test shows, but saves
        # neither.)
        sheet = openpyxl.load_workbook(saved).worksheets[0]
        assert sheet["F2"].number_format == "@" and sheet["F2"].alignment.wrap_text
        assert sheet.column_dimensions["H"].width == 50
    applied = tmp_path / "applied.bin"
    run = strkit("apply", exported / "c.bin", saved, "-o", applied)
    assert run.returncode == 0, run.stderr
    assert applied.read_bytes() == (exported / "c.bin").read_bytes()


def test_gnumeric_reads_every_cell_as_wrapped_text(exported, tmp_path):
    if shutil.which("ssconvert") is None:
        pytest.skip("ssconvert not found: apt-get install gnumeric")
    import gzip

    run = subprocess.run(["ssconvert", str(exported / "out" / "c.bin.xlsx"), str(tmp_path / "c.gnumeric")],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    styles = re.findall(r"<gnm:Style [^>]*>", gzip.open(tmp_path / "c.gnumeric").read().decode())
    assert any('WrapText="1"' in s and 'Format="@"' in s for s in styles)


def test_a_translation_typed_by_openpyxl_applies_as_in_po(exported, tmp_path):
    record = TEXTS.index(b"plain")
    wb = openpyxl.load_workbook(exported / "out" / "c.bin.xlsx")
    ws = wb.worksheets[0]
    names = [c.value for c in ws[1]]
    for row in ws.iter_rows(min_row=2):
        if row[names.index("record")].value == str(record):
            row[names.index("translation")].value = "Hello"
    typed = tmp_path / "typed.xlsx"
    wb.save(typed)
    run = strkit("export", "--format", "po", "-o", tmp_path / "po", exported / "c.bin")
    assert run.returncode == 0, run.stderr
    po = (tmp_path / "po" / "c.bin.po").read_text(encoding="utf-8")
    key = f'msgctxt "record:{record}"\nmsgid "plain"\nmsgstr ""'
    assert key in po
    (tmp_path / "c.po").write_text(po.replace(key, key[:-2] + '"Hello"'), encoding="utf-8")
    from_xlsx, from_po = tmp_path / "x.bin", tmp_path / "p.bin"
    run_x = strkit("apply", exported / "c.bin", typed, "-o", from_xlsx)
    run_p = strkit("apply", exported / "c.bin", tmp_path / "c.po", "-o", from_po)
    assert run_x.returncode == 0 and run_p.returncode == 0, run_x.stderr + run_p.stderr
    assert run_x.stdout == run_p.stdout
    assert "1 record changed" in run_x.stdout
    assert from_xlsx.read_bytes() == from_po.read_bytes()


def test_a_cell_made_a_number_is_refused_as_a_spreadsheets_change(exported, tmp_path):
    wb = openpyxl.load_workbook(exported / "out" / "c.bin.xlsx")
    ws = wb.worksheets[0]
    names = [c.value for c in ws[1]]
    for row in ws.iter_rows(min_row=2):
        if row[names.index("text")].value == "0001":
            row[names.index("text")].value = 1
        if row[names.index("text")].value == "plain":
            row[names.index("translation")].value = 7
    numbers = tmp_path / "numbers.xlsx"
    wb.save(numbers)
    run = strkit("apply", exported / "c.bin", numbers, "-o", tmp_path / "out.bin")
    assert run.returncode == 1
    assert 'the number "0001" came back as "1"' in run.stderr
    assert "its translation's cell holds a number" in run.stderr
    assert "changed by a spreadsheet" in run.stderr
    assert not (tmp_path / "out.bin").exists()

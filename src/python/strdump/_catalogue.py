"""Translation files read back for apply(): the PO, JSON Lines and CSV files
that export() and strkit write, as a translator or a tool filled them in,
read as `strkit apply` reads them. PO goes through the library's reader;
JSON Lines and CSV are read here, with the same rules."""

from __future__ import annotations

import csv as _csv
import io as _io
import json as _json
import os as _os
import re as _re
from dataclasses import dataclass as _dataclass
from typing import Any

from . import _strdump


@_dataclass(frozen=True)
class Entry:
    """One entry of a catalogue: a record, the source text it was made from,
    its translation; PO entries also their fuzzy mark and C format flag."""

    record: int
    source: str
    translation: str
    fuzzy: bool = False
    c_format: bool | None = None
    line: int = 0


class CatalogueError(ValueError):
    """A translation file that cannot be read, or an entry without a record
    key: "NAME: line 12: ..."."""


_KEY = _re.compile(r"record:([0-9]+)\Z")
_MAX_RECORD = 0xFFFFFFFF
# What export() writes, in its order: a CSV without a header row has these
# columns; an export that knows of shared strings adds "shared_with" last.
_CSV_COLUMNS = ["file", "group", "record", "offset", "length", "text", "raw", "translation"]


def record_of_key(key: str) -> int | None:
    """"record:12" -> 12; None for anything else."""
    match = _KEY.match(key)
    if match is None:
        return None
    number = int(match.group(1))
    return number if number <= _MAX_RECORD else None


def format_of(name: str) -> str | None:
    """The format by the file name's extension, as strkit decides it."""
    lower = name.lower()
    if lower.endswith((".po", ".pot")):
        return "po"
    if lower.endswith((".jsonl", ".json")):
        return "jsonl"
    if lower.endswith(".csv"):
        return "csv"
    return None


def read(path: Any) -> list[Entry]:
    """The entries of the translation file at `path` (str, bytes or
    os.PathLike), obsolete PO entries left out. Raises CatalogueError for a
    name of no translation format, a malformed file or an entry whose key
    is not a record's; OSError when it cannot be read."""
    name = _os.fsdecode(_os.fspath(path))
    kind = format_of(name)
    if kind is None:
        raise CatalogueError(f"{name}: not a translation file: its name ends in none of .po, .pot, .jsonl, .csv")
    with open(path, "rb") as file:
        data = file.read()
    readers = {"po": _read_po, "jsonl": _read_jsonl, "csv": _read_csv}
    try:
        return readers[kind](data)
    except CatalogueError as error:
        raise CatalogueError(f"{name}: {error}") from None


def _c_format_flag(flags: tuple[str, ...]) -> bool | None:
    for flag in flags:
        if flag == "c-format":
            return True
        if flag == "no-c-format":
            return False
    return None


def _read_po(data: bytes) -> list[Entry]:
    entries, error = _strdump.po_entries(data)
    if error:
        raise CatalogueError(error)
    out = []
    for context, source, translation, fuzzy, obsolete, flags, line in entries:
        if obsolete:
            continue
        record = None if context is None else record_of_key(context)
        if record is None:
            raise CatalogueError(f"line {line}: '{context or ''}' is not a record key")
        out.append(Entry(record, source, translation, fuzzy, _c_format_flag(flags), line))
    return out


def _without_bom(text: str) -> str:
    return text[1:] if text.startswith("\ufeff") else text


def _utf8(data: bytes) -> str:
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as error:
        line = data.count(b"\n", 0, error.start) + 1
        raise CatalogueError(f"line {line}: not UTF-8") from None


def _read_jsonl(data: bytes) -> list[Entry]:
    out = []
    # Lines end at LF alone, as strkit reads them: a CR or U+2028 inside a
    # string is part of it.
    for number, line in enumerate(_without_bom(_utf8(data)).split("\n"), 1):
        if not line.strip(" \t\r"):
            continue
        try:
            value = _json.loads(line)
        except ValueError as error:
            raise CatalogueError(f"line {number}: not valid JSON: {error}") from None
        if not isinstance(value, dict):
            raise CatalogueError(f"line {number}: not a JSON object, one per line, as exported")
        record = value.get("record")
        if "record" not in value:
            raise CatalogueError(f'line {number}: no "record" field')
        if isinstance(record, bool) or not isinstance(record, int) or not 0 <= record <= _MAX_RECORD:
            raise CatalogueError(f'line {number}: "record" is not a record number '
                                 f"(a whole number from 0 to {_MAX_RECORD})")
        # The source text is how an entry is checked against its container.
        if "text" not in value:
            raise CatalogueError(f'line {number}: no "text" field, the record\'s text as exported')
        texts = {}
        for field in ("text", "translation"):
            texts[field] = value.get(field, "")
            if not isinstance(texts[field], str):
                raise CatalogueError(f'line {number}: "{field}" is not a string')
        fuzzy = value.get("fuzzy") is True
        out.append(Entry(record, texts["text"], texts["translation"], fuzzy, None, number))
    return out


def _unguarded(cell: str) -> str:
    # The one "'" that the export puts before a text a spreadsheet would
    # evaluate.
    if len(cell) >= 2 and cell[0] == "'" and cell[1] in "=+-@\t\r'":
        return cell[1:]
    return cell


def _read_csv(data: bytes) -> list[Entry]:
    text = _without_bom(_utf8(data))
    reader = _csv.reader(_io.StringIO(text, newline=""), strict=True)
    rows: list[tuple[int, list[str]]] = []
    end = 0
    try:
        for row in reader:
            # A row starts on the line after the last one's end.
            rows.append((end + 1, row))
            end = reader.line_num
    except _csv.Error as error:
        raise CatalogueError(f"line {reader.line_num}: not RFC 4180 CSV: {error}") from None
    names = _CSV_COLUMNS
    first = 0
    if rows:
        top = rows[0][1]
        data_row = len(top) > 2 and top[2].isdigit() and top[2].isascii()
        if "record" in top or not data_row:
            names, first = top, 1
    missing = [name for name in ("record", "text", "translation") if name not in names]
    if missing:
        raise CatalogueError("line 1: the header row has no " + ", ".join(f'"{m}"' for m in missing) +
                             " column; the first row must name the columns, as the export's does (" +
                             ",".join(_CSV_COLUMNS) + ")")
    record_at, text_at, translation_at = (names.index(n) for n in ("record", "text", "translation"))
    shared_at = names.index("shared_with") if first and "shared_with" in names else None if first else 8
    out = []
    for number, row in rows[first:]:
        if row == [] or row == [""]:
            continue
        # A headerless file may carry the export's "shared_with" column last.
        expected = (len(names), len(names) + 1) if first == 0 else (len(names),)
        if len(row) not in expected:
            raise CatalogueError(f"line {number}: {len(row)} fields, where the "
                                 f"{'header row names' if first else 'export has'} {len(names)} columns; "
                                 f"a cell was deleted or added")
        digits = row[record_at]
        if not (digits.isascii() and digits.isdigit()) or int(digits) > _MAX_RECORD:
            raise CatalogueError(f'line {number}: {_json.dumps(digits, ensure_ascii=False)} in the "record" column '
                                 f"is not a record number (a whole number from 0 to {_MAX_RECORD})")
        # The export's keys, or nothing: text there is a translation typed
        # one column too far, which would otherwise be left out unseen.
        shared = row[shared_at] if shared_at is not None and shared_at < len(row) else ""
        if shared and not all(record_of_key(key) is not None for key in shared.split(" ")):
            raise CatalogueError(f'line {number}: {_json.dumps(shared, ensure_ascii=False)} in the "shared_with" '
                                 f'column is not a record key, as the export writes it; a translation goes in the '
                                 f'"translation" column')
        out.append(Entry(int(digits), _unguarded(row[text_at]), _unguarded(row[translation_at]), line=number))
    return out


def _number_of(cell: str) -> float | None:
    """The value of a cell that a spreadsheet reads as a number ("007",
    "1e3", "-2.50", "1,000"); None for any other text."""
    if not cell or any(c not in "0123456789+-.eE," for c in cell) or not any(c.isdigit() for c in cell):
        return None
    try:
        return float(cell.replace(",", ""))
    except ValueError:
        return None


def spreadsheet_change(cell: str, text: str) -> str:
    """How a spreadsheet that opened and saved a CSV made `cell` of the
    container's `text`, as strkit says it; "" when the difference is
    another."""
    lf = cell.replace("\r\n", "\n")
    crlf = lf != cell
    if crlf and lf == text:
        return "its line feeds came back as CR LF"

    def quoted(t: str) -> str:
        return _json.dumps(t, ensure_ascii=False)

    was, now = _number_of(text), _number_of(lf)
    if was is not None and now is not None and abs(was - now) <= 1e-5 * max(abs(was), abs(now)):
        change = f"the number {quoted(text)} came back as {quoted(lf)}"
    elif text[:1] and text[0] in "=+-@":
        change = f"the formula {quoted(text)} came back evaluated, as {quoted(lf)}"
    else:
        return ""
    return change + ", its line feeds as CR LF" if crlf else change

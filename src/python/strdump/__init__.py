"""The strings of string-table containers, as the strdump command lists them.

    import strdump
    contents = strdump.read("msg.bin")          # or the container's bytes
    for r in contents.records:
        print(r.group, r.offset, r.text)
    if contents.damage:
        print("damaged:", contents.damage)

What is a path and what is a container: read(), records(), listing() and
export() take either, and say which by keyword or by type, never by what
the value holds:

- ``path=``: a path as open() takes it, ``str``, ``bytes`` or
  ``os.PathLike``; ``data=``: the container's bytes, any C-contiguous buffer
  of bytes (``bytes``, ``bytearray``, ``memoryview``, ``array.array('B')``,
  ``mmap.mmap``) or a file opened in binary mode (read from where it
  stands).
- Given without a keyword, ``str`` and ``os.PathLike`` (``pathlib.Path``)
  are paths, and buffers and binary files are the container: ``bytes`` are
  always the container's bytes, never a path. A path held as ``bytes`` is
  given as ``path=``.

dump() takes a path alone, as open() does.

A damaged container does not raise: the records that could be read come back
with the damage beside them. A path that cannot be opened or loaded raises
OSError (FileNotFoundError, IsADirectoryError, ...) with the reason. The
walking and decoding run without the GIL, so threads can list containers
side by side, and a long call stops at Ctrl-C.

For translators: export() gives a container's PO, POT, JSON Lines or CSV
file as strkit writes it; encode() turns text (with notation=True, text in
the byte notation of those files) back into code page 932 bytes, and
apply() writes translations into a container.
"""

from __future__ import annotations

import collections.abc as _abc
import io as _io
import os as _os
import sys as _sys
from dataclasses import dataclass as _dataclass
import typing as _typing
from typing import TYPE_CHECKING, Any, overload

from . import _catalogue, _strdump
from ._strdump import Record, __version__

if TYPE_CHECKING:
    import array
    import mmap
    from typing import Callable as _Callable, Container as _Container, Iterable as _Iterable, Literal as _Literal, \
        Mapping as _Mapping, Sequence as _Sequence

    # What open() takes as a path.
    _Path = str | bytes | _os.PathLike[str] | _os.PathLike[bytes]
    # A container's bytes: a C-contiguous buffer of bytes.
    _Bytes = bytes | bytearray | memoryview | array.array[int] | mmap.mmap
    _File = _io.BufferedIOBase | _io.RawIOBase
    # Given without a keyword: a path as str or os.PathLike, the container
    # as a buffer (bytes included) or a binary file.
    _Source = str | _os.PathLike[str] | _os.PathLike[bytes] | _Bytes | _File
    _Format = _Literal["po", "pot", "jsonl", "csv"]
    # What apply() takes: a catalogue's path, or its entries with their
    # source texts; a plain {record: text} mapping with unchecked=True.
    _Translations = (str | _os.PathLike[str] | _Iterable[tuple[int, str, str] | _Mapping[str, Any]]
                     | _Mapping[int, str])

__all__ = ["Contents", "Damage", "DumpResult", "Record", "Records", "read", "records", "listing",
           "dump", "__version__", "apply", "diff", "ApplyError", "Change",
           "encode", "EncodeError", "to_notation", "export", "export_records", "Exported"]
__all__ += ["pseudo", "PseudoBuild", "wrap", "WrapError", "charset", "Charset", "lint", "LintEntry", "LintFile",
            "LintFinding", "LintProgress", "LintReport"]


@_dataclass(frozen=True)
class Damage:
    """What a damaged container cost: the facts of the command's message.

    ``str(damage)`` is the command's message without its ``strdump: PATH: ``
    prefix.
    """

    no_header: bool
    """The file is shorter than its 32-byte header."""
    table_cut: bool
    """The group table runs past the end of the file."""
    cut_at_group: int
    """The group table's first entry outside the file, when table_cut."""
    records_left_out: int
    """How many records have fields or strings outside the file."""
    first_record: int
    """The first record left out: its place in the record table."""
    first_position: int
    """The first record left out: its position in the file."""
    first_reason: str
    """The first record left out: what lies outside the file."""
    message: str
    """The command's message, without its 'strdump: PATH: ' prefix."""

    def __str__(self) -> str:
        return self.message


def _damage(facts: tuple[Any, ...] | None) -> Damage | None:
    return None if facts is None else Damage(*facts)


@_dataclass(frozen=True, repr=False)
class Contents:
    """What read() gives: the records, in walk order, and the damage (None
    for a sound container)."""

    records: tuple[Record, ...]
    damage: Damage | None

    def __repr__(self) -> str:
        count = len(self.records)
        return (f"Contents(records=<{count} record{'' if count == 1 else 's'}>, "
                f"damage={self.damage!r})")


class DumpResult(_typing.NamedTuple):
    """What dump() gives, as subprocess.run() gives a CompletedProcess: the
    exit status, and what the command wrote on standard output and standard
    error when they were captured (capture=True), else None."""

    status: int
    stdout: str | None
    stderr: str | None

    def __eq__(self, other: object) -> bool:
        if isinstance(other, int) and not isinstance(other, bool):
            # dump() gave the status itself before it gave a DumpResult.
            raise TypeError("dump() returns a DumpResult, not the status: compare dump(...).status")
        return tuple.__eq__(self, other)

    def __ne__(self, other: object) -> bool:
        return not self == other

    def __hash__(self) -> int:
        return tuple.__hash__(self)


class Records(_strdump.Walk):
    """The records of a container one at a time, in walk order; see records().
    ``damage`` is the container's damage once the iterator is exhausted."""

    __slots__ = ()

    def __new__(cls, *args: object, **kwargs: object) -> Records:
        # Made by records() alone, which checks what it is given.
        raise TypeError("strdump.Records cannot be made directly: call strdump.records(source)")

    @property
    def damage(self) -> Damage | None:
        """The damage met so far: the container's damage once exhausted, None
        for a sound container."""
        return _damage(self._damage_facts())


_GIVEN_NOTHING: Any = object()


def _path_bytes(function: str, path: Any) -> bytes:
    """The file system bytes of a path as open() takes it."""
    if not isinstance(path, (str, bytes, _os.PathLike)):
        raise TypeError(f"{function}(): path= takes a path (str, bytes or os.PathLike), "
                        f"not {type(path).__name__}")
    encoded = _os.fsencode(path)
    if b"\0" in encoded:
        raise ValueError(f"{function}(): embedded null byte in path")
    return encoded


def _file_data(function: str, source: Any) -> Any:
    """What a file opened in binary mode still has to give; other objects as
    they are."""
    if isinstance(source, _io.IOBase) or (hasattr(source, "read") and hasattr(source, "readable")):
        if isinstance(source, _io.TextIOBase):
            raise TypeError(f"{function}() takes a file opened in binary mode ('rb'), not text mode")
        data = source.read()
        if not isinstance(data, (bytes, bytearray)):
            raise TypeError(f"{function}() takes a file opened in binary mode ('rb'); its read() "
                            f"gave {type(data).__name__}")
        return data
    return source


def _source(function: str, source: Any, path: Any, data: Any) -> tuple[bytes | None, Any]:
    """(path bytes, shown) for a path, the bytes it is opened by and the path
    as given; (None, data) for the container's bytes."""
    given = [name for name, value in (("source", source), ("path=", path), ("data=", data))
             if value is not _GIVEN_NOTHING]
    if len(given) != 1:
        raise TypeError(f"{function}() takes one container: a source, path= or data=, "
                        f"not {' and '.join(given) or 'none'}")
    if path is not _GIVEN_NOTHING:
        return _path_bytes(function, path), _os.fspath(path)
    if data is not _GIVEN_NOTHING:
        if isinstance(data, (str, _os.PathLike)):
            raise TypeError(f"{function}(): data= takes the container's bytes, not a path "
                            f"({type(data).__name__}): pass path=")
        return None, _file_data(function, data)
    if isinstance(source, (str, _os.PathLike)):
        return _path_bytes(function, source), _os.fspath(source)
    return None, _file_data(function, source)


@overload
def read(source: _Source) -> Contents: ...
@overload
def read(*, path: _Path) -> Contents: ...
@overload
def read(*, data: _Bytes | _File) -> Contents: ...


def read(source: Any = _GIVEN_NOTHING, *, path: Any = _GIVEN_NOTHING, data: Any = _GIVEN_NOTHING) -> Contents:
    """The records of a container, and its damage.

    The container is `source`, a path (str or os.PathLike), the container's
    bytes (a C-contiguous buffer of bytes) or a file opened in binary mode;
    or `path`, a path as open() takes it (str, bytes or os.PathLike); or
    `data`, the container's bytes or a binary file. Returns a Contents:
    `records`, a tuple of Record in walk order, exactly the lines of the
    listing; `damage`, a Damage, or None for a sound container. Raises
    OSError when the path cannot be loaded, TypeError or BufferError for a
    source that is none of these, MemoryError when memory runs out.
    """
    opened, given = _source("read", source, path, data)
    if opened is None:
        records, facts = _strdump.read_bytes(given, "read")
    else:
        records, facts = _strdump.read_path(opened, given)
    return Contents(records, _damage(facts))


@overload
def records(source: _Source) -> Records: ...
@overload
def records(*, path: _Path) -> Records: ...
@overload
def records(*, data: _Bytes | _File) -> Records: ...


def records(source: Any = _GIVEN_NOTHING, *, path: Any = _GIVEN_NOTHING, data: Any = _GIVEN_NOTHING) -> Records:
    """The records of a container one at a time, as read() gives them, for
    containers whose records share or repeat large strings: only the record
    at hand is held. The container as for read(). The returned iterator's
    `damage` is the container's damage once it is exhausted."""
    opened, given = _source("records", source, path, data)
    walk: Records = _strdump.walk(Records, given, opened, "records")
    return walk


@overload
def listing(source: _Source) -> bytes: ...
@overload
def listing(*, path: _Path) -> bytes: ...
@overload
def listing(*, data: _Bytes | _File) -> bytes: ...


def listing(source: Any = _GIVEN_NOTHING, *, path: Any = _GIVEN_NOTHING, data: Any = _GIVEN_NOTHING) -> bytes:
    """The exact bytes of the listing the command writes for a container.

    The container as for read(). The listing is UTF-16LE with a byte-order
    mark and CR LF line ends. Raises OSError when the path cannot be loaded;
    a damaged container gives the listing of what could be read.
    """
    opened, given = _source("listing", source, path, data)
    if opened is None:
        return _strdump.listing_bytes(given, "listing")
    return _strdump.listing_path(opened, given)


def dump(path: _Path, *, capture: bool = False) -> DumpResult:
    """Does what `strdump PATH` does, in this process: writes PATH.txt.

    `path` is a path as open() takes it (str, bytes or os.PathLike). Returns
    a DumpResult: `status`, the command's exit status, 0 when the listing
    was written from a sound container, 1 otherwise (the path cannot be
    opened or loaded, the listing cannot be written, the container is
    damaged). Raises nothing for those: like the command, it reports them,
    on the process's standard output and standard error (file descriptors 1
    and 2, after flushing sys.stdout and sys.stderr), and `stdout` and
    `stderr` are None. With capture=True it prints nothing and they hold
    the messages as text.
    """
    if not isinstance(path, (str, bytes, _os.PathLike)):
        raise TypeError(f"dump() takes a path (str, bytes or os.PathLike), not {type(path).__name__}")
    encoded = _os.fsencode(path)
    if b"\0" in encoded:
        raise ValueError("dump(): embedded null byte in path")
    if capture:
        status, out, err = _strdump.dump_captured(encoded)
        return DumpResult(status, _os.fsdecode(out), _os.fsdecode(err))
    # The command writes to the descriptors themselves: what Python holds
    # for them goes first.
    for stream in (_sys.stdout, _sys.stderr):
        if stream is not None:
            stream.flush()
    return DumpResult(_strdump.dump(encoded), None, None)


# --- Translations back into a container, and two versions compared ---


class ApplyError(ValueError):
    """apply() refused translations. `refusals` holds every one of the run,
    as (record, message) pairs in record order; str() shows them all."""

    refusals: list[tuple[int, str]]

    def __init__(self, refusals: _Iterable[tuple[int, str]]) -> None:
        self.refusals = list(refusals)
        super().__init__("\n".join(message for _, message in self.refusals))


def apply(container: _Bytes, translations: _Translations, *, grow: bool = False, pad: int = 0,
          allow_code_changes: bool = False, fuzzy: bool = False, unchecked: bool = False) -> bytes:
    """The bytes of `container` (a bytes-like object) with `translations`
    written in, checked as `strkit apply` checks them.

    `translations` is a catalogue: the path (str or os.PathLike) of a PO,
    POT, JSON Lines or CSV file as export() or strkit writes it and a
    translator filled in, read as strkit reads it; or its entries, an
    iterable of (record, source, translation) tuples or of dicts with
    "record", "text" (the source; "source" is taken too), "translation" and
    optionally "fuzzy" and "c_format": the record's place in the record
    table, the record's text as the export wrote it and its translation,
    both UTF-8 text in the byte notation (U+27E6 hex U+27E7) for raw bytes.

    Each entry's source must still be its record's text: a catalogue of
    another version of the container is refused, entry by entry, rather
    than written over other strings. Fuzzy PO entries change nothing
    unless `fuzzy` (their sources are still checked); obsolete ones are
    left out. A plain {record: text} mapping has no sources and is refused
    with TypeError unless `unchecked` says that its texts belong to this
    version of the container.

    Each text is written over the record's own string, the rest of it filled
    with `pad`, and only its length field changes; with `grow`, what does
    not fit, or shares its bytes with what another record reads, is appended
    at the end, followed by a NUL that its length does not count, and only
    the record's offset and length change. An empty text, or the
    record's own text, changes nothing. Raises ApplyError, a ValueError,
    carrying every refusal; EncodeError for a text with a lone surrogate,
    which no bytes can stand for; ValueError for a `pad` that is not a byte
    (0 to 255) or a catalogue that cannot be read (a malformed file, a
    key that is no record's); OSError when its path cannot be read.

    A text that drops or adds a byte notation run of the record's text (a
    control code), or, when the text is C format (a PO entry's c-format
    flag, else a source in which every '%' starts a printf directive),
    changes its directives ("%d", "%5.2f", "%%") as a multiset, is refused
    unless `allow_code_changes`. A text with a different number of line
    feeds is applied with a UserWarning.
    """
    spreadsheet: list[tuple[int, str]] = []
    given: Any = translations
    if isinstance(translations, (str, _os.PathLike)):
        given = _catalogue.read(translations)
        if _catalogue.format_of(_os.fsdecode(_os.fspath(translations))) == "csv":
            given, spreadsheet = _spreadsheet_changes(container, given)
    entries = _translation_entries(given, bool(fuzzy), bool(unchecked))
    try:
        result, refusals, _ = _strdump.apply_bytes(container, entries, bool(grow), pad, bool(allow_code_changes))
    except UnicodeEncodeError:
        _refuse_lone_surrogate(entries)
        raise
    if result is None or spreadsheet:
        raise ApplyError(sorted(spreadsheet + [(record, message) for record, message in refusals]))
    data: bytes = result
    return data


_MAPPING_REFUSED = ("apply() takes translations with their source texts, so that a catalogue of another "
                    "version of the container is refused rather than written over other strings: a "
                    "catalogue's path (.po, .jsonl, .csv) or (record, source, translation) entries. A "
                    "{record: text} mapping is not checked against the container: pass unchecked=True "
                    "only when its texts are known to belong to this version")


def _spreadsheet_changes(container: Any, entries: list[_catalogue.Entry]
                         ) -> tuple[list[_catalogue.Entry], list[tuple[int, str]]]:
    """The entries of a CSV that a spreadsheet did not change, and a refusal
    for each that it did: a source that is the container's text as a
    spreadsheet rewrites it, said as such rather than as a new version."""
    listed = {r.record: to_notation(r.raw) for r in read(data=container).records}
    kept, refused = [], []
    for entry in entries:
        text = listed.get(entry.record)
        change = "" if text is None or text == entry.source else _catalogue.spreadsheet_change(entry.source, text)
        if change:
            refused.append((entry.record, f"line {entry.line}: record:{entry.record}: {change}; changed by a "
                                          f"spreadsheet, not by a new version of the container: export it again "
                                          f"and open it with every column as text"))
        else:
            kept.append(entry)
    return kept, refused


def _translation_entries(translations: Any, fuzzy: bool,
                         unchecked: bool) -> list[tuple[int, str, str | None, bool | None]]:
    """(record, text, source, c_format) for the core; a source of None is
    not checked."""
    if isinstance(translations, (str, _os.PathLike)):
        entries: Any = _catalogue.read(translations)
    elif isinstance(translations, _abc.Mapping):
        if not unchecked:
            raise TypeError(_MAPPING_REFUSED)
        return [(_record_number(record), _text(record, "translation", text), None, None)
                for record, text in translations.items()]
    elif isinstance(translations, (bytes, bytearray, memoryview)):
        raise TypeError("apply(): translations are a catalogue's path (str or os.PathLike) or its entries, "
                        "not bytes")
    else:
        entries = translations
    out: list[tuple[int, str, str | None, bool | None]] = []
    for entry in entries:
        if isinstance(entry, _catalogue.Entry):
            record, source, text, marked, c_format = (entry.record, entry.source, entry.translation,
                                                      entry.fuzzy, entry.c_format)
        elif isinstance(entry, _abc.Mapping):
            if "record" not in entry or ("text" not in entry and "source" not in entry):
                raise TypeError(f'apply(): an entry given as a dict has "record", "text" (its source text) and '
                                f'"translation"; {sorted(entry)!r} lacks '
                                f'{"record" if "record" not in entry else "text"}')
            record = entry["record"]
            source = entry["text"] if "text" in entry else entry["source"]
            text, marked, c_format = entry.get("translation", ""), bool(entry.get("fuzzy", False)), entry.get("c_format")
        elif isinstance(entry, (tuple, list)) and len(entry) == 3:
            record, source, text = entry
            marked, c_format = False, None
        else:
            raise TypeError(f"apply(): an entry is (record, source, translation) or a dict with \"record\", "
                            f"\"text\" and \"translation\", not {entry!r}; " + _MAPPING_REFUSED.split(": ", 1)[0])
        record = _record_number(record)
        source = _text(record, "source", source)
        text = _text(record, "translation", text)
        if c_format is not None and not isinstance(c_format, bool):
            raise TypeError(f"apply(): record {record}: c_format is True, False or None, not {c_format!r}")
        out.append((record, "" if marked and not fuzzy else text, source, c_format))
    return out


def _record_number(record: Any) -> int:
    if isinstance(record, bool) or not isinstance(record, int):
        raise TypeError(f"apply(): a record is its number in the record table (an int), not {record!r}")
    return record


def _text(record: int, name: str, text: Any) -> str:
    if not isinstance(text, str):
        raise TypeError(f"apply(): record {record}: the {name} is a str, not {type(text).__name__}")
    return text


def _refuse_lone_surrogate(entries: list[tuple[int, str, str | None, bool | None]]) -> None:
    # A lone surrogate is no character, so it has no bytes: refused as
    # encode() refuses it, naming the record.
    for record, text, source, _ in entries:
        for name, value in (("", text), (" source", source)):
            if value is None:
                continue
            try:
                value.encode("utf-8")
            except UnicodeEncodeError as error:
                at = error.start
                raise EncodeError(at + 1, value[at], f"U+{ord(value[at]):04X} is a lone surrogate, not a "
                                                     f"character (record {record}{name})") from None


class Change(_typing.NamedTuple):
    """One difference between two versions: kind is "edited", "added",
    "removed" or "moved"; the side a kind lacks has record None."""

    kind: str
    old_record: int | None
    new_record: int | None
    old_offset: int
    new_offset: int
    old_raw: bytes
    new_raw: bytes


def diff(old: _Bytes, new: _Bytes) -> list[Change]:
    """The listed records of two containers (bytes-like objects) compared: a
    list of Change, empty when they list the same strings at the same
    offsets."""
    return [Change(*entry) for entry in _strdump.diff_bytes(old, new)]


# --- Code page 932 text, and the translation files of a container ---


class EncodeError(ValueError):
    """encode() refused a character. `column` is its place in the text, from
    1, in characters (so ``text[column - 1]`` is `character`), and `reason`
    says why; str() shows both."""

    column: int
    character: str
    reason: str

    def __init__(self, column: int, character: str, reason: str) -> None:
        self.column = column
        self.character = character
        self.reason = reason
        super().__init__(f"column {column}: {reason}")


def encode(text: str, *, notation: bool = False) -> bytes:
    """`text` in code page 932 bytes, strictly, as the Windows table encodes
    it: a character that Windows maps only by best fit to another character
    is refused. Seven characters that input methods outside Windows type
    where Windows text has its own are taken as those (U+301C WAVE DASH as
    U+FF5E, U+2016 as U+2225, U+2212 as U+FF0D, U+00A2, U+00A3 and U+00AC
    as U+FFE0, U+FFE1 and U+FFE2, U+2014 as U+2015).

    With notation=True, `text` is read as export() and to_notation() write
    it: each U+27E6 hex U+27E7 run is the bytes it spells (either case), so
    that ``encode(to_notation(raw), notation=True) == raw`` for any raw
    bytes. Raises EncodeError, a ValueError, at the first character
    refused, or malformed notation (a lone bracket, an odd number of hex
    digits, a character that is no hex digit).
    """
    if not isinstance(text, str):
        raise TypeError(f"encode() takes a str, not {type(text).__name__}")
    try:
        result = _strdump.encode(text, bool(notation))
    except UnicodeEncodeError as error:
        # A lone surrogate: no character, so it has no bytes either.
        at = error.start
        raise EncodeError(at + 1, text[at], f"U+{ord(text[at]):04X} is a lone surrogate, not a "
                                            f"character") from None
    if isinstance(result, tuple):
        column, refused, reason = result
        raise EncodeError(column, chr(refused), reason)
    encoded: bytes = result
    return encoded


def to_notation(raw: _Bytes) -> str:
    """The lossless text of raw code page 932 bytes (a bytes-like object),
    as export() writes each entry's text: every character whose bytes
    decode and encode back to the same bytes is itself; every run of other
    bytes (invalid or undefined sequences, codes with two byte forms such
    as EE EF, NUL, the other control characters but tab and line feed) is
    written U+27E6, its bytes in upper-case hex, U+27E7: ``b"A\\0B"`` is
    ``"A\\u27e600\\u27e7B"``. Neither bracket is ever decoded text, so they
    need no escape. encode(..., notation=True) reverses it."""
    if isinstance(raw, str):
        raise TypeError("to_notation() takes the raw bytes (a bytes-like object), not str")
    return _strdump.to_notation(raw, "to_notation")


class Exported(_typing.NamedTuple):
    """What export() gives: the file's bytes and the container's damage
    (None for a sound container; the entries are those of the readable
    records)."""

    data: bytes
    damage: Damage | None


_FORMATS = ("po", "pot", "jsonl", "csv")


def _export_options(function: str, format: str, file: str | None, language: str,
                    date: str | None) -> tuple[str, str | None, str, str | None]:
    if format not in _FORMATS:
        raise ValueError(f"{function}(): format is 'po', 'pot', 'jsonl' or 'csv', not {format!r}")
    for name, value in (("file", file), ("language", language), ("date", date)):
        if value is not None and not isinstance(value, str):
            raise TypeError(f"{function}(): {name} is a str, not {type(value).__name__}")
    # A date of None is the library's, as strkit's: SOURCE_DATE_EPOCH for
    # reproducible files, else now.
    return format, file, language, date


def export(source: _Source = _GIVEN_NOTHING, format: _Format = "po", *, path: _Path = _GIVEN_NOTHING,
           data: _Bytes | _File = _GIVEN_NOTHING, file: str | None = None, language: str = "en",
           date: str | None = None) -> Exported:
    """The translation file of a container, as `strkit export` writes it:
    one entry per listed record, in walk order, keyed by its record number;
    each text lossless in the byte notation (see to_notation()) and its raw
    bytes in hex beside it. A string that another record reads too (listed
    or not) says so: "#. shared with record:N" in PO, "shared_with" in JSON
    Lines, the last CSV column.

    The container as for read(): `source`, `path` or `data`
    (``export(data=data, format="jsonl")``). `format` is "po", "pot" (a template: no
    language, no revision date), "jsonl" or "csv". `file` is the
    container's name as the entries and the PO header give it (by default
    the path's last part, or "" for bytes); `language` the PO file's
    language ("en"); `date` the PO header's date, "YYYY-MM-DD HH:MM+ZZZZ"
    (by default now in UTC, or SOURCE_DATE_EPOCH when set).

    Returns an Exported: `data`, the whole file's bytes, exactly what
    strkit writes (UTF-8 throughout; the CSV starts with a byte-order mark
    and its rows end in CR LF), and `damage`, as read() gives it. Bytes, not
    str: written with ``open(name, "wb")`` they are the file whatever the
    platform's line ends, and they take as little as half the memory of a
    str of the same text (one character beyond Latin-1 makes a str two
    bytes a character throughout). ``data.decode()`` gives the text for polib or csv. Raises as
    read() does, and ValueError for another format.
    """
    kind, file, language, date = _export_options("export", format, file, language, date)
    opened, given = _source("export", source, path, data)
    if opened is None:
        out, facts = _strdump.export_bytes(given, "export", kind, file or "", language, date)
    else:
        if file is None:
            # A name that is not UTF-8 shows its other bytes as U+FFFD, as strkit does.
            file = _os.path.basename(opened).decode("utf-8", "replace")
        out, facts = _strdump.export_path(opened, given, kind, file, language, date)
    return Exported(out, _damage(facts))


def export_records(records: _Iterable[Record], format: _Format = "po", *, file: str = "", language: str = "en",
                   date: str | None = None) -> bytes:
    """The translation file of some records (an iterable of Record, such as
    a selection of read()'s), in the order given, as export() writes it;
    returns its bytes. Of shared strings it knows those among the records
    given (by offset and length)."""
    kind, named, language, date = _export_options("export_records", format, file, language, date)
    return _strdump.export_records(records, kind, named or "", language, date)


# --- Test builds before translation ---


class PseudoBuild(_typing.NamedTuple):
    """What pseudo() gives: the test build's bytes, the records written (in
    record order), the records that kept their bytes with the reason, as
    (record, message) pairs, the bytes appended at the end (grow), and the
    container's damage (None for a sound container)."""

    data: bytes
    written: list[int]
    skipped: list[tuple[int, str]]
    grown_by: int
    damage: Damage | None


def pseudo(container: _Bytes, mode: str, *, keep_codes: bool = False) -> PseudoBuild:
    """A test build of `container` (a bytes-like object) before anyone
    translates it, as ``strkit pseudo`` writes it; every listed string is
    written as apply() writes a translation, and nothing else changes.

    `mode` is "id" (each string its record number in full-width digits,
    "＃０１２", padded with full-width spaces to its byte length, or
    shortened to "＃１２", "１２" and then cut when the string is shorter),
    "fill" (each string filled to its byte length with the full-width
    digits "１２３４５６７８９０" over and over) or "grow=P%" (each string
    P % longer, 1 to 1000, rounded up: the fill's digits after its text,
    before the control codes that end it, and the string moved to the end
    of the file). An odd byte left over is ASCII. With `keep_codes`, in id
    and fill, every byte notation run (a control code) keeps its bytes and
    its place. A record that apply() would refuse (its bytes shared with
    another record's) keeps its bytes and is named in `skipped`. Raises
    ValueError for any other mode.
    """
    if not isinstance(mode, str):
        raise TypeError(f"pseudo() takes the mode as a str, not {type(mode).__name__}")
    data, written, skipped, grown_by, facts = _strdump.pseudo_bytes(container, mode, bool(keep_codes))
    return PseudoBuild(data, written, skipped, grown_by, _damage(facts))


# --- Fitting translations to the game ---


class WrapError(ValueError):
    """wrap() could not fit the text: `reason` says why ("4 lines, at most
    3", "'Constantinople' is longer than a line"); str() shows it."""

    reason: str

    def __init__(self, reason: str) -> None:
        self.reason = reason
        super().__init__(reason)


def wrap(text: str, columns: int = 0, *, advance: _Callable[[str], float] | None = None, width: float = 0.0,
         max_lines: int = 0, count_codes: bool = False, map: _Mapping[str, str] | None = None) -> str:
    """`text` (UTF-8 text with the byte notation, as the translation files
    hold it) with line feeds inserted so that no line is wider than
    `columns` cells, as most code page 932 engines draw text: a character
    of one byte takes 1 cell, of two bytes 2, a byte notation run (a
    control code) none, or its bytes' cells with `count_codes`; 0 columns
    means any width. With `advance`, a callable that gives a character's
    advance in pixels, lines are measured by it instead, at most `width`
    pixels.

    Latin text breaks at spaces (the space becomes the line feed), Japanese
    text between any two characters but never before a closing mark (、。」
    ）！？ ...) nor after an opening one (「（ ...), and never inside a run;
    line feeds already there stay. With `map` ({character: replacement}, as
    apply's character map), a mapped character is measured as what is
    written in its place. Raises WrapError, a ValueError, when a piece is
    wider than a line or the text takes more than `max_lines` lines (0:
    any number).
    """
    if not isinstance(text, str):
        raise TypeError(f"wrap() takes a str, not {type(text).__name__}")
    if advance is None:
        if width:
            raise ValueError("wrap(): width is a line's pixels by advance; without advance give columns")
    else:
        if columns:
            raise ValueError("wrap(): give columns, or advance and width, not both")
        if not width > 0:
            raise ValueError("wrap(): with advance, width is a line's pixels, more than 0")
    ok, result = _strdump.wrap_text(text, columns, advance, float(width), max_lines, bool(count_codes),
                                    None if map is None else dict(map))
    if not ok:
        raise WrapError(result)
    return result


class Charset(_typing.NamedTuple):
    """What charset() gives: the characters that the translations need and
    code page 932 lacks, with how often the translations use each, by code
    point; and, when codes were asked for, the map that gives each a code
    ({character: its code in byte notation, "\u27e6F040\u27e7"}), else
    None."""

    needed: list[tuple[str, int]]
    map: dict[str, str] | None


def charset(translations: _Iterable[str], sources: _Iterable[str] = (), *, codes: str | None = None) -> Charset:
    """The characters that `translations` need beyond what code page 932
    and `sources` (the texts they translate, whose characters the game
    already draws) give: those without a strict code page 932 form, each
    with its count, by code point. Byte notation runs are left out.

    With `codes` ("F040-F9FC": double-byte codes, first to last, in hex;
    F040-F9FC is the user-defined area), each needed character is given a
    code of the range in code point order, the same characters making the
    same map, for a font that draws them there. Raises ValueError for
    codes that are no such range, or that hold too few codes.
    """
    if isinstance(translations, str) or isinstance(sources, str):
        raise TypeError("charset() takes iterables of texts, not one str")
    needed, mapping = _strdump.charset(translations, sources, codes)
    return Charset(needed, mapping)


# --- Translations checked against their containers ---


class LintEntry(_typing.NamedTuple):
    """One entry of a catalogue: its key ("record:12"), its source text and
    translation as export() writes them (UTF-8 text with the byte
    notation; an empty translation is untranslated), whether it is fuzzy,
    and a PO entry's c-format (True) or no-c-format (False) flag; None
    leaves it to the source text, as the export marks it."""

    key: str
    source: str
    translation: str = ""
    fuzzy: bool = False
    c_format: bool | None = None


class LintFile(_typing.NamedTuple):
    """A catalogue and the container (a bytes-like object) it was exported
    from; `file` names it in the findings, `language` is the language
    translated into ("fr"; empty: unknown)."""

    file: str
    container: _Bytes
    entries: _Sequence[LintEntry]
    language: str = ""


class LintFinding(_typing.NamedTuple):
    """One finding: the file, the entry's key (empty for the whole file),
    its class ("codes", "fit", "cells", "width", "characters",
    "consistency" or "leftover"), its severity ("error", "warning" or
    "note") and what was found."""

    file: str
    key: str
    kind: str
    severity: str
    detail: str


class LintProgress(_typing.NamedTuple):
    """A catalogue's entries by state."""

    translated: int
    fuzzy: int
    untranslated: int


class LintReport(_typing.NamedTuple):
    """What lint() gives: the findings (each file's in the order of the
    files, by entry, then the run's), each file's progress, and how many
    containers are damaged."""

    findings: list[LintFinding]
    progress: list[LintProgress]
    damaged_containers: int


def lint(files: _Iterable[LintFile], *, grow: bool = False, columns: int = 0, column_lines: int = 0,
         count_codes: bool = False, advance: _Callable[[str], float] | None = None, width: float = 0.0,
         width_lines: int = 0, charset: _Callable[[str], object] | _Container[str] | None = None,
         language: str = "") -> LintReport:
    """Translations checked against their containers, as ``strkit lint``
    checks them: control codes and printf directives kept (codes), apply's
    rule on every entry (fit; with `grow`, as apply(grow=True) judges),
    lines of at most `columns` cells and `column_lines` lines (cells), of
    at most `width` pixels by `advance`, a callable giving a character's
    advance, and `width_lines` lines (width), characters that no source of
    the run has, or, with `charset` (a set of characters, or a callable
    saying yes or no to one), characters outside it (characters), one
    source translated two ways (consistency), and kana or kanji left in a
    translation into a language written with neither (leftover; `language`
    overrides each file's). 0 turns a limit off.
    """
    given = []
    for f in files:
        if not isinstance(f, LintFile):
            raise TypeError(f"lint() takes LintFile items, not {type(f).__name__}")
        entries = []
        for e in f.entries:
            if not isinstance(e, LintEntry):
                raise TypeError(f"a LintFile's entries are LintEntry items, not {type(e).__name__}")
            entries.append((e.key, e.source, e.translation, bool(e.fuzzy),
                            None if e.c_format is None else bool(e.c_format)))
        given.append((f.file, f.container, entries, f.language))
    if advance is None and width:
        raise ValueError("lint(): width is a line's pixels by advance; give advance too")
    if advance is not None and not width > 0:
        raise ValueError("lint(): with advance, width is a line's pixels, more than 0")
    check: _Callable[[str], object] | None
    if charset is None or callable(charset):
        check = charset
    else:
        allowed = charset
        check = allowed.__contains__
    findings, progress, damaged = _strdump.lint_files(given, bool(grow), columns, column_lines, bool(count_codes),
                                                      advance, float(width), width_lines, check, language)
    return LintReport([LintFinding(*f) for f in findings], [LintProgress(*p) for p in progress], damaged)

"""The strings of string-table containers, as the strdump command lists them.

    import strdump
    contents = strdump.read("msg.bin")          # or the container's bytes
    for r in contents.records:
        print(r.group, r.offset, r.text)
    if contents.damage:
        print("damaged:", contents.damage)

What is a path and what is a container: ``str`` and ``os.PathLike`` objects
(``pathlib.Path``) are paths; ``bytes``, ``bytearray``, ``memoryview`` and any
other object with the buffer protocol are the container's bytes themselves.
A path held as ``bytes`` is therefore read as a container: pass
``os.fsdecode(path)`` instead.

A damaged container does not raise: the records that could be read come back
with the damage beside them. A path that cannot be opened or loaded raises
OSError (FileNotFoundError, IsADirectoryError, ...) with the reason. The
work itself runs without the GIL, so threads can list containers side by
side.
"""

import os as _os

from ._strdump import Contents, Damage, Record
from . import _strdump

__all__ = ["Contents", "Damage", "Record", "read", "listing", "dump",
           "apply", "diff", "ApplyError", "Change"]


def _path(source):
    """The file system bytes of a path, or None when `source` is content."""
    if isinstance(source, (str, _os.PathLike)):
        path = _os.fsencode(source)
        if b"\0" in path:
            raise ValueError("embedded null byte in path")
        return path
    return None


def read(source):
    """The records of a container, and its damage.

    `source` is a path (str or os.PathLike) or the container's bytes (any
    bytes-like object). Returns a Contents: `records`, a list of Record in
    walk order, exactly the lines of the listing; `damage`, a Damage, or None
    for a sound container. Raises OSError when the path cannot be loaded.
    """
    path = _path(source)
    if path is None:
        return _strdump.read_bytes(source)
    return _strdump.read_path(path, _os.fspath(source))


def listing(source):
    """The exact bytes of the listing the command writes for a container.

    `source` is a path or the container's bytes, as for read(). The listing
    is UTF-16LE with a byte-order mark and CR LF line ends. Raises OSError
    when the path cannot be loaded; a damaged container gives the listing of
    what could be read.
    """
    path = _path(source)
    if path is None:
        return _strdump.listing_bytes(source)
    return _strdump.listing_path(path, _os.fspath(source))


def dump(path):
    """Does what `strdump PATH` does, in this process: writes PATH.txt.

    Prints the command's messages on the process's standard output and
    standard error (file descriptors 1 and 2) and returns its exit status:
    0 when the listing was written from a sound container, 1 otherwise
    (the path cannot be opened or loaded, the listing cannot be written,
    the container is damaged). Raises nothing for those: like the command,
    it reports them.
    """
    encoded = _path(path)
    if encoded is None:
        raise TypeError(f"dump() takes a path (str or os.PathLike), not {type(path).__name__}")
    return _strdump.dump(encoded)


# --- Translations back into a container, and two versions compared ---

import collections as _collections


class ApplyError(ValueError):
    """apply() refused translations. `refusals` holds every one of the run,
    as (record, message) pairs in record order; str() shows them all."""

    def __init__(self, refusals):
        self.refusals = list(refusals)
        super().__init__("\n".join(message for _, message in self.refusals))


def apply(container, translations, grow=False, pad=0):
    """The bytes of `container` (a bytes-like object) with `translations`
    written in: {record: text}, the record's place in the record table and
    its text in UTF-8, with the byte notation (U+27E6 hex U+27E7) for raw
    bytes, as the export writes it.

    Each text is written over the record's own string, the rest of it filled
    with `pad`, and only its length field changes; with `grow`, what does
    not fit, or shares its bytes with another record, is appended at the end
    and only the record's offset and length change. An empty text, or the
    record's own text, changes nothing. Raises ApplyError, a ValueError,
    carrying every refusal.
    """
    result, refusals, _ = _strdump.apply_bytes(container, dict(translations), bool(grow), int(pad))
    if result is None:
        raise ApplyError([tuple(r) for r in refusals])
    return result


Change = _collections.namedtuple(
    "Change", "kind old_record new_record old_offset new_offset old_raw new_raw")
Change.__doc__ = """One difference between two versions: kind is "edited", "added",
"removed" or "moved"; the side a kind lacks has record None."""


def diff(old, new):
    """The listed records of two containers (bytes-like objects) compared: a
    list of Change, empty when they list the same strings at the same
    offsets."""
    return [Change(*entry) for entry in _strdump.diff_bytes(old, new)]

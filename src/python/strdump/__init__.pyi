import array
import io
import mmap
import os
from dataclasses import dataclass
from typing import Iterable, Iterator, Literal, Mapping, NamedTuple, Union, final, overload

# str and os.PathLike are paths; a C-contiguous buffer of bytes is the
# container itself, and so is a file opened in binary mode.
_Path = Union[str, os.PathLike[str], os.PathLike[bytes]]
_Bytes = Union[bytes, bytearray, memoryview, array.array[int], mmap.mmap]
_Source = Union[_Path, _Bytes, io.BufferedIOBase, io.RawIOBase]

__version__: str

@final
class Record:
    """One listed string, in walk order: one line of the listing."""
    def __new__(cls, group: int, record: int, offset: int, length: int, raw: bytes, text: str) -> Record: ...
    def __reduce__(self) -> tuple[type[Record], tuple[int, int, int, int, bytes, str]]: ...
    def __hash__(self) -> int: ...
    @property
    def group(self) -> int: ...
    @property
    def record(self) -> int: ...
    @property
    def offset(self) -> int: ...
    @property
    def length(self) -> int: ...
    @property
    def raw(self) -> bytes: ...
    @property
    def text(self) -> str: ...

@dataclass(frozen=True)
class Damage:
    """What a damaged container cost: the facts of the command's message."""
    no_header: bool
    table_cut: bool
    cut_at_group: int
    records_left_out: int
    first_record: int
    first_position: int
    first_reason: str
    message: str

@dataclass(frozen=True, repr=False)
class Contents:
    """What read() gives: the records and the damage."""
    records: tuple[Record, ...]
    damage: Damage | None

class DumpResult(NamedTuple):
    status: int
    stdout: str
    stderr: str

class Records(Iterator[Record]):
    """The records of a container one at a time."""
    def __init__(self, source: _Source, path: bytes | None, caller: str) -> None: ...
    def __next__(self) -> Record: ...
    @property
    def damage(self) -> Damage | None: ...

def read(source: _Source) -> Contents: ...
def records(source: _Source) -> Records: ...
def listing(source: _Source) -> bytes: ...
@overload
def dump(path: _Path, *, capture: Literal[False] = ...) -> int: ...
@overload
def dump(path: _Path, *, capture: Literal[True]) -> DumpResult: ...

class ApplyError(ValueError):
    refusals: list[tuple[int, str]]
    def __init__(self, refusals: Iterable[tuple[int, str]]) -> None: ...

def apply(container: _Bytes, translations: Mapping[int, str], *, grow: bool = ..., pad: int = ...,
          allow_code_changes: bool = ...) -> bytes: ...

class Change(NamedTuple):
    kind: str
    old_record: int | None
    new_record: int | None
    old_offset: int
    new_offset: int
    old_raw: bytes
    new_raw: bytes

def diff(old: _Bytes, new: _Bytes) -> list[Change]: ...

class EncodeError(ValueError):
    column: int
    character: str
    reason: str
    def __init__(self, column: int, character: str, reason: str) -> None: ...

def encode(text: str, *, notation: bool = ...) -> bytes: ...
def to_notation(raw: _Bytes) -> str: ...

_Format = Literal["po", "pot", "jsonl", "csv"]

class Exported(NamedTuple):
    data: bytes
    damage: Damage | None

def export(source: _Source, format: _Format = ..., *, file: str | None = ..., language: str = ...,
           date: str | None = ...) -> Exported: ...
def export_records(records: Iterable[Record], format: _Format = ..., *, file: str = ..., language: str = ...,
                   date: str | None = ...) -> bytes: ...

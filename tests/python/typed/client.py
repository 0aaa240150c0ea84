"""A small client of the strdump package for mypy --strict: what works at
run time type-checks, and what fails at run time is rejected (the ignores
below are checked: an ignore that is not needed fails the run)."""

import array
import mmap
import pathlib

import strdump


def texts(path: pathlib.Path) -> list[str]:
    contents: strdump.Contents = strdump.read(path)
    damage: strdump.Damage | None = contents.damage
    if damage is not None:
        print(damage.message, damage.records_left_out, damage.first_reason)
    return [r.text for r in contents.records if r.length > 0 and r.raw]


def sources(path: pathlib.Path) -> None:
    data = path.read_bytes()
    strdump.read(data)
    strdump.read(bytearray(data))
    strdump.read(memoryview(data))
    strdump.read(array.array("B", data))
    strdump.read(str(path))
    with open(path, "rb") as f:
        strdump.listing(f)
        with mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
            strdump.listing(mapped)
    walk = strdump.records(data)
    for record in walk:
        group: int = record.group
        print(group, record.offset)
    print(walk.damage)
    status: int = strdump.dump(path)
    result: strdump.DumpResult = strdump.dump(path, capture=True)
    print(status, result.status, result.stdout, result.stderr, strdump.__version__)


def refused() -> None:
    strdump.read(None)  # type: ignore[arg-type]
    strdump.read(42)  # type: ignore[arg-type]
    strdump.dump(b"a.bin")  # type: ignore[call-overload]
    strdump.listing([1, 2])  # type: ignore[arg-type]
    strdump.read("a.bin").records.append(None)  # type: ignore[attr-defined]

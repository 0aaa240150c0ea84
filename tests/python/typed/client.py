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
    strdump.read(path=bytes(path))
    strdump.listing(data=data)
    strdump.records(path=str(path))
    strdump.export(data=bytearray(data), format="csv")
    status: int = strdump.dump(bytes(path)).status
    result: strdump.DumpResult = strdump.dump(path, capture=True)
    out: str | None = result.stdout
    print(status, result.status, out, result.stderr, strdump.__version__)


def refused() -> None:
    strdump.read(None)  # type: ignore[call-overload]
    strdump.read(42)  # type: ignore[call-overload]
    strdump.dump(42)  # type: ignore[arg-type]
    strdump.read(path=42)  # type: ignore[call-overload]
    strdump.read(data="a.bin")  # type: ignore[call-overload]
    strdump.dump("a.bin").stdout.upper()  # type: ignore[union-attr]
    strdump.listing([1, 2])  # type: ignore[call-overload]
    strdump.read("a.bin").records.append(None)  # type: ignore[attr-defined]


def translated(path: pathlib.Path) -> None:
    exported: strdump.Exported = strdump.export(path, "po", language="fr")
    po: bytes = exported.data
    jsonl, damage = strdump.export(path.read_bytes(), "jsonl", file="a.bin", date="2024-01-01 00:00+0000")
    print(po.decode(), jsonl, damage)
    chosen = [r for r in strdump.read(path).records if r.raw]
    csv: bytes = strdump.export_records(chosen, "csv")
    raw: bytes = strdump.encode(strdump.to_notation(b"A\0"), notation=True) + csv
    try:
        strdump.encode("\u00e9")
    except strdump.EncodeError as error:
        column: int = error.column
        print(column, error.character, error.reason, raw)


def refused_translations(path: pathlib.Path) -> None:
    strdump.export(path, "xlsx")  # type: ignore[arg-type]
    strdump.export(path, "po", "fr")  # type: ignore[misc]
    strdump.encode(b"A")  # type: ignore[arg-type]
    strdump.to_notation("A")  # type: ignore[arg-type]
    strdump.export_records([1, 2])  # type: ignore[list-item]
    strdump.export(path).data.encode()  # type: ignore[attr-defined]


def translations_back(path: pathlib.Path, data: bytes) -> bytes:
    from_file: bytes = strdump.apply(data, path / "a.bin.po", grow=True)
    entries: bytes = strdump.apply(from_file, [(0, "Hello", "Hi")], fuzzy=True)
    mapping: bytes = strdump.apply(entries, {0: "Hi"}, unchecked=True)
    return strdump.apply(mapping, [{"record": 0, "text": "Hi", "translation": "Yo"}])
def test_builds(path: pathlib.Path) -> None:
    built: strdump.PseudoBuild = strdump.pseudo(path.read_bytes(), "grow=30%", keep_codes=True)
    data: bytes = built.data
    written: list[int] = built.written
    for record, reason in built.skipped:
        print(record + 1, reason.upper())
    print(data, written, built.grown_by + 1, built.damage)
    strdump.pseudo(path, "id")  # type: ignore[arg-type]
    strdump.pseudo(b"", "id", True)  # type: ignore[misc]


def fitted() -> None:
    lines: str = strdump.wrap("The quick brown fox", 10, max_lines=3)
    measured: str = strdump.wrap("ab cd", advance=lambda c: 7.5, width=20.0, map={"\u00e9": "e"})
    try:
        strdump.wrap("Constantinople", 4)
    except strdump.WrapError as error:
        print(error.reason.upper(), lines, measured)
    found: strdump.Charset = strdump.charset(["caf\u00e9"], ("cafe",), codes="F040-F9FC")
    for character, count in found.needed:
        print(character.upper(), count + 1)
    if found.map is not None:
        print(found.map["\u00e9"].upper())
    strdump.wrap("ab", advance=lambda c: "wide", width=2)  # type: ignore[arg-type, return-value]
    strdump.charset([b"caf\xe9"])  # type: ignore[list-item]
    strdump.charset(["a"], codes=0xF040)  # type: ignore[arg-type]


def linted(path: pathlib.Path) -> None:
    entries = [strdump.LintEntry("record:1", "\u306f\u3058\u3081\u308b", "Start", c_format=False),
               strdump.LintEntry("record:3", "Hi", "Salut", fuzzy=True)]
    files = [strdump.LintFile("a.po", path.read_bytes(), entries, "fr"),
             strdump.LintFile("b.po", bytearray(path.read_bytes()), [])]
    report: strdump.LintReport = strdump.lint(files, columns=20, column_lines=2, charset={"S", "t"},
                                              advance=lambda c: 8.0, width=160.0)
    for finding in report.findings:
        print(finding.file, finding.key.upper(), finding.kind, finding.severity, finding.detail)
    total: int = sum(p.translated + p.fuzzy + p.untranslated for p in report.progress) + report.damaged_containers
    print(total, strdump.lint(files, charset=lambda c: c.isascii(), language="de"))
    strdump.lint(files, columns="20")  # type: ignore[arg-type]
    strdump.lint([("a.po", b"", [], "fr")])  # type: ignore[list-item]
    strdump.LintEntry("record:1", b"x")  # type: ignore[arg-type]

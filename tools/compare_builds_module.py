"""The Python module's side of tools/compare_builds.py: calls each entry
point of `strdump` on one container and writes what it gives, one file a
call, into OUT_DIR, for the comparison of two builds' files.

Usage (the build's package on PYTHONPATH): python3 compare_builds_module.py CONTAINER OUT_DIR

Only calls whose behaviour stays are made: paths as str, containers as
bytes. Results are written field by field, not by repr, so that a class
declared elsewhere still compares.
"""

import shutil
import sys
from pathlib import Path

import strdump

sys.path.insert(0, str(Path(__file__).resolve().parent))
from compare_builds import translate  # noqa: E402 - the same translations as the command's


def fields(obj, names):
    return "\t".join(f"{n}={getattr(obj, n)!r}" for n in names)


RECORD = ("group", "record", "offset", "length", "raw", "text")
DAMAGE = ("no_header", "table_cut", "cut_at_group", "records_left_out", "first_record", "first_position",
          "first_reason", "message")
CHANGE = ("kind", "old_record", "new_record", "old_offset", "new_offset", "old_raw", "new_raw")


def damage(d):
    return "damage: none" if d is None else "damage: " + fields(d, DAMAGE)


def failure(e):
    out = f"raised {type(e).__name__}: {e}"
    for extra in ("refusals", "column", "character", "reason", "errno"):
        if hasattr(e, extra):
            out += f"\n{extra}={getattr(e, extra)!r}"
    return out


def main():
    name, out = sys.argv[1], Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)

    def put(label, call):
        try:
            value = call()
        except Exception as e:  # noqa: BLE001 - what it raises is compared too
            value = failure(e)
        if isinstance(value, str):
            value = value.encode("utf-8", "surrogateescape")
        (out / label).write_bytes(value)

    data = Path(name).read_bytes()
    contents = None

    def read(source):
        nonlocal contents
        c = strdump.read(source)
        contents = c
        return "\n".join([damage(c.damage)] + [fields(r, RECORD) for r in c.records])

    put("read-path", lambda: read(name))
    put("read-bytes", lambda: read(data))
    put("read-bytearray", lambda: read(bytearray(data)))

    def walk():
        it = strdump.records(name)
        lines = [fields(r, RECORD) for r in it]
        return "\n".join([damage(it.damage)] + lines)

    put("records", walk)
    put("listing-path", lambda: strdump.listing(name))
    put("listing-bytes", lambda: strdump.listing(data))
    with open(name, "rb") as f:
        put("listing-file", lambda: strdump.listing(f))

    copy = out / "dumped.bin"
    shutil.copyfile(name, copy)

    def dump():
        r = strdump.dump(str(copy), capture=True)
        return "\n".join(f"{n}={getattr(r, n)!r}" for n in ("status", "stdout", "stderr"))

    put("dump", dump)
    for fmt in ("po", "pot", "jsonl", "csv"):
        def export(fmt=fmt):
            e = strdump.export(name, fmt)
            return e.data + b"\n" + damage(e.damage).encode()
        put(f"export-{fmt}", export)
        put(f"export-bytes-{fmt}", lambda fmt=fmt: strdump.export(data, fmt, file="x.bin", language="fr",
                                                                  date="2001-02-03 04:05+0000").data)
        if contents is not None:
            put(f"export-records-{fmt}", lambda fmt=fmt: strdump.export_records(
                list(reversed(contents.records))[::2], fmt, file="y.bin"))
    if contents is None:
        return
    records = contents.records

    def notation():
        lines = []
        for r in records:
            n = strdump.to_notation(r.raw)
            line = [repr(n)]
            for call in (lambda: strdump.encode(n, notation=True), lambda: strdump.encode(r.text),
                         lambda: strdump.encode(n)):
                try:
                    line.append(repr(call()))
                except Exception as e:  # noqa: BLE001
                    line.append(failure(e).replace("\n", " "))
            lines.append("\t".join(line))
        return "\n".join(lines)

    put("notation", notation)

    def translations(variant):
        table = {}
        for i, r in enumerate(records):
            t = translate(strdump.to_notation(r.raw), variant, i)
            if t is not None:
                table[r.record] = t
        return table

    def apply_table(table, **options):
        # The texts are this container's own: a build whose apply() checks
        # source texts takes the mapping with unchecked=True, an older one
        # without it.
        try:
            return strdump.apply(data, table, unchecked=True, **options)
        except TypeError as error:
            if "unchecked" not in str(error):
                raise
            return strdump.apply(data, table, **options)

    for variant, grow in (("fit", False), ("fit", True), ("grow", False), ("grow", True)):
        label = f"apply-{variant}-{'grow' if grow else 'fit'}"
        result = {}

        def apply(variant=variant, grow=grow, result=result):
            new = apply_table(translations(variant), grow=grow, pad=0x20 if grow else 0,
                              allow_code_changes=True)
            result["new"] = new
            return new

        put(label, apply)
        if "new" in result:
            put(label + "-diff", lambda new=result["new"]: "\n".join(fields(c, CHANGE) for c in
                                                                     strdump.diff(data, new)))
    put("apply-strict", lambda: apply_table(translations("codes")))
    put("apply-bad", lambda: apply_table(translations("bad"), grow=True))
    put("diff-itself", lambda: repr(strdump.diff(data, data)))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Runs two builds of strdump and strkit on the same inputs and compares
everything they do, byte for byte: the exit status, standard output and
standard error of every command, and every file that a command creates or
changes. For a change of the code that must not change behaviour.

Usage: tools/compare_builds.py [-j N] [--keep] OLD_DIR NEW_DIR [WORK_DIR]

Each DIR holds `strdump` and `strkit`, and may hold the Python package
(`python/strdump/`, with its `_strdump*.so`); the module is compared when
both builds have it (run by --python, /usr/bin/python3 by default).
tools/stage_build.sh builds a source tree into such a folder.

The inputs: examples/sample.bin; every file of fuzz/corpus (the containers
of listing, apply and the byte strings of decode and notation as
containers, the container inside each apply seed too; the PO, JSON Lines and
CSV seeds as the translations of apply and update); containers generated
here (many records of every kind of text, damaged ones, one of more than
8 MiB for the export's threaded path, a folder of many small ones); the
sample cut at every length and with seeded byte changes. Translated copies
of the exports are made here too, from the build's own JSON Lines export.

Everything runs in WORK_DIR (a fresh temporary folder by default) in copies
of the inputs: WORK_DIR/old/CASE and WORK_DIR/new/CASE hold the same files
under the same relative names, so that paths in messages are the same. It
prints `N cases, N identical, N different` and the first differences, and
exits with 1 when anything differs (2 on a usage error). WORK_DIR is removed
when all is identical, unless --keep.
"""

import argparse
import concurrent.futures
import csv
import io
import json
import os
import random
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
MODULE_DRIVER = Path(__file__).resolve().parent / "compare_builds_module.py"
EPOCH = "1700000000"
TIMEOUT = 300


# ---------------------------------------------------------------------------
# Builds


class Build:
    def __init__(self, directory):
        self.dir = Path(directory).resolve()
        self.strdump = self.dir / "strdump"
        self.strkit = self.dir / "strkit"
        self.python_path = None
        for package in sorted(self.dir.glob("*/strdump/__init__.py")):
            if list(package.parent.glob("_strdump*.so")) or list(package.parent.glob("_strdump*.pyd")):
                self.python_path = package.parent.parent
                break

    def problems(self):
        return [f"{p}: missing or not executable" for p in (self.strdump, self.strkit)
                if not (p.is_file() and os.access(p, os.X_OK))]


# ---------------------------------------------------------------------------
# Containers made here


def container(groups, pool, *, group_count=None, group_table_size=None, record_table_size=None,
              filler=0xA5):
    """groups: a list of lists of (length, offset); pool: bytes. Byte 1 of a
    group entry is its record count, a record is 12 bytes: a word not read,
    length, offset."""
    group_table = b"".join(bytes([0, min(len(g), 255), 0, 0]) for g in groups)
    records = b"".join(struct.pack("<IiI", 0, length, offset & 0xFFFFFFFF)
                       for g in groups for length, offset in g)
    header = bytearray([filler]) * 32
    struct.pack_into("<iII", header, 8,
                     len(groups) if group_count is None else group_count,
                     len(group_table) if group_table_size is None else group_table_size,
                     len(records) if record_table_size is None else record_table_size)
    return bytes(header) + group_table + records + pool


# Pieces of text of every kind that the exports, the notation, the check and
# apply treat apart.
PIECES = [
    "こんにちは".encode("cp932"), "世界".encode("cp932"), "設定".encode("cp932"),
    b"Hello", b"OK", b" ", b"HP", b"%d", b"%5.2f", b"%%", b"%s", b"100%", b"=SUM(A1)",
    b"+1", b"-x", b"@a", b"'q", b"\t", b"\n", b"\r\n", b'"', b"\\", b"\x00", b"\x1b[31m",
    b"\x7f", b"\x80", b"\xa0", b"\xfd", b"\xb1\xb2\xb3", b"\x87\x40", b"\xfa\x40", b"\xee\xef",
    b"\x83\x5c", b"\x82", b"\x82\x35", "①～③".encode("cp932"), b"\xf0\x40", b"007", b"1e3",
    b",", b"#", b"msgid", b"\xe2\x9f\xa6",
]


def random_text(rng, pieces=PIECES, most=6):
    return b"".join(rng.choice(pieces) for _ in range(rng.randint(1, most)))


def generated_many(seed, groups_wanted, damaged=False):
    rng = random.Random(seed)
    pool = bytearray(b"\x00")
    groups = []
    strings = []
    for g in range(groups_wanted):
        kind = rng.random()
        if strings and kind < 0.05:
            # A string another group reads as well.
            offset, length = rng.choice(strings)
        elif kind < 0.07:
            offset, length = 0, 1  # the 1-byte string at 0: left out
        elif kind < 0.09:
            text = b"ab\x00cd"  # third byte 0: left out
            offset, length = len(pool), len(text)
            pool += text + b"\x00"
        elif kind < 0.10:
            offset, length = len(pool), rng.choice([0, -1, -5])
        elif kind < 0.11:
            text = random_text(rng, most=400)  # a long one
            offset, length = len(pool), len(text)
            pool += text + b"\x00"
        elif strings and kind < 0.13:
            # Inside another string.
            o, l = rng.choice(strings)
            cut = rng.randint(0, max(0, l - 1))
            offset, length = o + cut, max(1, l - cut)
        else:
            text = random_text(rng)
            offset, length = len(pool), len(text)
            pool += text + b"\x00"
        if length > 0:
            strings.append((offset, length))
        more = rng.choice([0, 0, 0, 1, 2])
        group = [(length, offset)] + [(rng.randint(0, 20), rng.randint(0, len(pool))) for _ in range(more)]
        groups.append(group)
    if damaged:
        groups[len(groups) // 2][0] = (40, len(pool) - 10)       # past the end
        groups[len(groups) // 3][0] = (8, 0xFFFFFFF0)            # wraps around
        groups[-1] = [(5, 1)] * 3
        return container(groups, bytes(pool), group_count=len(groups) + 7)
    return container(groups, bytes(pool))


def generated_edges():
    """Small containers, each one shape that the walk treats apart."""
    out = {}
    pool = b"\x00" + b"abc\x00" + "あいう".encode("cp932") + b"\x00" + b"%d%%\n\x00"
    out["plain"] = container([[(3, 1)], [(6, 5)], [(5, 12)]], pool)
    out["no_groups"] = container([], pool)
    out["header_only"] = container([], b"")[:32]
    out["short_header"] = container([], b"")[:20]
    out["count_255"] = container([[(3, 1)] + [(0, 0)] * 254, [(6, 5)]], pool)
    # A group count beyond the table: the walk reads records from the pool.
    out["past_table"] = container([[(3, 1)], [(6, 5)]], pool + struct.pack("<IiI", 0, 3, 1) * 4,
                                  group_count=6)
    out["negative_count"] = container([[(3, 1)]], pool, group_count=-3)
    out["huge_sizes"] = container([[(3, 1)]], pool, group_table_size=0xFFFFFFF0)
    out["slack_table"] = container([[(3, 1)], [(6, 5)]], pool, group_table_size=64)
    out["offset_wrap"] = container([[(4, 0xFFFFFFFF)], [(3, 1)]], pool)
    out["length_huge"] = container([[(0x7FFFFFFF, 1)], [(3, 1)]], pool)
    out["shared"] = container([[(3, 1)], [(3, 1)], [(2, 2)], [(6, 5)]], pool)
    out["into_tables"] = container([[(8, -20)], [(12, -12)], [(3, 1)]], pool)
    out["no_nul_end"] = container([[(3, 1)], [(4, 12)]], pool[:-1])
    out["long_string"] = container([[(60000, 1)]], b"\x00" + ("長い文字列" * 6000).encode("cp932") + b"\x00")
    return out


def generated_big(strings):
    """A container of more than 8 MiB, where the export makes its entries
    on two threads."""
    rng = random.Random(7)
    texts = [random_text(rng, most=4) for _ in range(997)]
    pool = bytearray(b"\x00")
    groups = []
    for i in range(strings):
        t = texts[(i * 31) % len(texts)] + b"%06d" % i
        groups.append([(len(t), len(pool))])
        pool += t + b"\x00"
    return container(groups, bytes(pool))


def mutations(sample, count, seed):
    rng = random.Random(seed)
    out = {}
    fields = [(8, "<i", [0, 1, 2, 15, 17, 255, 0x7FFFFFFF, -1, -0x80000000]),
              (12, "<I", [0, 4, 60, 68, 0xFFFFFFFF, 0x80000000, len(sample)]),
              (16, "<I", [0, 12, 200, 228, 0xFFFFFFFF, 0xFFFFFFF4, len(sample)])]
    for at, form, values in fields:
        for value in values:
            b = bytearray(sample)
            struct.pack_into(form, b, at, value)
            out[f"field{at}_{value & 0xFFFFFFFF:08x}"] = bytes(b)
    for n in range(count):
        b = bytearray(sample)
        for _ in range(rng.randint(1, 4)):
            at = rng.randrange(len(b))
            b[at] = rng.choice([0, 0xFF, 0x80, 0x0A, rng.randrange(256)])
        out[f"flip{n:03d}"] = bytes(b)
    return out


def apply_seed_container(data):
    """The container inside an apply seed: after the options, the pad byte
    and the translations."""
    if len(data) < 2:
        return data
    at = 2
    for _ in range(((data[0] >> 1) & 3) + 1):
        if at + 2 > len(data):
            break
        at += 2 + min(data[at + 1], len(data) - at - 2)
    return data[at:]


# ---------------------------------------------------------------------------
# Translated copies of an export, made from the JSON Lines export of the tree

PROTECTED = re.compile(
    r"(⟦[^⟧]*⟧|%[-+ #0']*(?:\*|\d+)?(?:\.(?:\*|\d+))?(?:hh|h|ll|l|L|q|j|z|Z|t)?[diouxXeEfFgGaAcspnm%]|\n)")


def translate(text, variant, i):
    """A translation of `text` that keeps its byte notation, printf
    directives and line feeds (but in the `codes` variant), or None."""
    if i % 3 == 2:
        return None
    parts = PROTECTED.split(text)
    out = []
    for k, part in enumerate(parts):
        if k % 2:
            if variant == "codes" and part.startswith("⟦"):
                continue
            out.append(part)
        elif part:
            # After a run of bytes, which may end in a lead byte, a byte that
            # cannot be a trail byte, so that the run stays as it was.
            lead = "0" if k and parts[k - 1].startswith("⟦") else ""
            if variant == "grow" and i % 2 == 0:
                out.append(lead + part + "よ")
            elif variant == "bad" and i % 4 == 1:
                out.append(lead + "café")
            else:
                out.append(lead + "x")
    return "".join(out)


def read_jsonl(path):
    entries = []
    for line in path.read_bytes().decode("utf-8").splitlines():
        if line.strip():
            entries.append(json.loads(line))
    return entries


def po_quote(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\t", "\\t") + '"'


def make_translations(tree, jsonl, po, csv_file, prefix, variants=("fit", "grow", "bad", "codes")):
    """Writes PREFIX-VARIANT.jsonl, .po and .csv beside the exports."""
    jsonl, po, csv_file = tree / jsonl, tree / po, tree / csv_file
    if not jsonl.is_file():
        return
    entries = read_jsonl(jsonl)
    for variant in variants:
        table = {}
        for i, e in enumerate(entries):
            t = translate(e["text"], variant, i)
            if t is not None:
                table[e["record"]] = t
        lines = []
        for e in entries:
            e = dict(e)
            e["translation"] = table.get(e["record"], "")
            lines.append(json.dumps(e, ensure_ascii=False, separators=(",", ":")))
        (tree / f"{prefix}-{variant}.jsonl").write_bytes(("\n".join(lines) + "\n").encode("utf-8"))
        if po.is_file():
            out = []
            record = None
            fuzzy_too = variant == "fit"
            fuzzy = []
            for line in po.read_bytes().decode("utf-8").split("\n"):
                m = re.match(r'msgctxt "record:(\d+)"$', line)
                if m:
                    record = int(m.group(1))
                    if fuzzy_too and record % 5 == 0:
                        fuzzy.append(len(out))
                if line == 'msgstr ""' and record is not None:
                    if record in table:
                        line = "msgstr " + po_quote(table[record])
                    record = None
                out.append(line)
            (tree / f"{prefix}-{variant}.po").write_bytes("\n".join(out).encode("utf-8"))
            if fuzzy_too:
                for at in reversed(fuzzy):
                    out.insert(at, "#, fuzzy")
                (tree / f"{prefix}-fuzzy.po").write_bytes("\n".join(out).encode("utf-8"))
        if csv_file.is_file():
            rows = list(csv.reader(io.StringIO(csv_file.read_bytes().decode("utf-8-sig"), newline="")))
            if rows:
                head = rows[0]
                if "translation" in head and "record" in head:
                    t_at, r_at = head.index("translation"), head.index("record")
                    for row in rows[1:]:
                        if len(row) == len(head) and row[r_at].isdigit():
                            row[t_at] = table.get(int(row[r_at]), "")
                s = io.StringIO(newline="")
                csv.writer(s, lineterminator="\r\n").writerows(rows)
                (tree / f"{prefix}-{variant}.csv").write_bytes(b"\xef\xbb\xbf" + s.getvalue().encode("utf-8"))


# ---------------------------------------------------------------------------
# Cases: the files each starts with and its steps. A step is a command
# (a list whose words may hold {strdump}, {strkit}, {python}), with an
# optional environment, or a Python function of the tree, which prepares
# files and is not compared itself.


class Command:
    """now=True: the step may write the current date ("YYYY-MM-DD HH:MM+0000"),
    which is masked in both builds' outputs before they are compared."""

    def __init__(self, label, argv, env=None, module=False, tty=False, now=False):
        self.label, self.argv, self.env, self.module, self.tty = label, argv, env or {}, module, tty
        self.now = now


class Prepare:
    def __init__(self, function):
        self.function = function


def rm(*names):
    def remove(tree):
        for n in names:
            p = tree / n
            if p.is_dir():
                shutil.rmtree(p)
            elif p.exists() or p.is_symlink():
                p.unlink()
    return Prepare(remove)


FORMATS = ("po", "pot", "jsonl", "csv", "csv-raw")


def full_steps(x):
    s = [Command("strdump", ["{strdump}", x]),
         rm(x + ".txt"),
         Command("strkit dump", ["{strkit}", "dump", x]),
         rm(x + ".txt"),
         Command("strkit (no subcommand)", ["{strkit}", x]),
         Command("strkit dump -j 1, replacing", ["{strkit}", "dump", "-j", "1", x])]
    for f in ("text", "jsonl", "csv", "csv-raw"):
        s.append(Command(f"list --format {f}", ["{strkit}", "list", "--format", f, x]))
    s += [Command("list on a terminal", ["{strkit}", "list", x], tty=True),
          Command("list jsonl on a terminal", ["{strkit}", "list", "--format", "jsonl", x], tty=True),
          Command("check on a terminal", ["{strkit}", "check", x], tty=True)]
    s.append(Command("list -o", ["{strkit}", "list", x, "-o", "listed.txt"]))
    for f in FORMATS:
        s.append(Command(f"export {f}", ["{strkit}", "export", "--format", f, "-o", f"exp-{f}", x]))
    s += [Command("export po --language fr", ["{strkit}", "export", "--language", "fr", "-o", "exp-fr", x]),
          Command("export po again (exists)", ["{strkit}", "export", "-o", "exp-po", x]),
          Command("export po --force", ["{strkit}", "export", "--force", "-o", "exp-po", x],
                  env={"SOURCE_DATE_EPOCH": "1800000000"}),
          Command("check", ["{strkit}", "check", x]),
          Command("check --strict", ["{strkit}", "check", "--strict", x]),
          Prepare(lambda t: make_translations(t, f"exp-jsonl/{x}.jsonl", f"exp-fr/{x}.po",
                                              f"exp-csv/{x}.csv", "tr"))]
    for f, path in (("po", f"exp-po/{x}.po"), ("pot", f"exp-pot/{x}.pot"), ("jsonl", f"exp-jsonl/{x}.jsonl"),
                    ("csv", f"exp-csv/{x}.csv"), ("csv-raw", f"exp-csv-raw/{x}.csv")):
        s.append(Command(f"apply its {f} export", ["{strkit}", "apply", x, path, "-o", f"same-{f}.bin"]))
    for f in ("po", "jsonl", "csv"):
        s += [Command(f"apply fit {f}", ["{strkit}", "apply", x, f"tr-fit.{f}", "-o", f"fit-{f}.bin"]),
              Command(f"apply grow {f} --grow", ["{strkit}", "apply", "--grow", x, f"tr-grow.{f}", "-o",
                                                 f"grow-{f}.bin"]),
              Command(f"apply grow {f} (fit)", ["{strkit}", "apply", x, f"tr-grow.{f}", "-o", f"nogrow-{f}.bin"]),
              Command(f"apply bad {f}", ["{strkit}", "apply", "--grow", x, f"tr-bad.{f}", "-o", f"bad-{f}.bin"]),
              Command(f"apply codes {f}", ["{strkit}", "apply", x, f"tr-codes.{f}", "-o", f"codes-{f}.bin"])]
    s += [Command("apply codes --allow-code-changes", ["{strkit}", "apply", "--allow-code-changes", "--grow", x,
                                                      "tr-codes.po", "-o", "allowed.bin"]),
          Command("apply --dry-run", ["{strkit}", "apply", "--dry-run", "--grow", x, "tr-grow.po", "-o", "dry.bin"]),
          Command("apply --pad 0x20", ["{strkit}", "apply", "--pad", "0x20", x, "tr-fit.po", "-o", "pad.bin"]),
          Command("apply fuzzy", ["{strkit}", "apply", x, "tr-fuzzy.po", "-o", "fuzzy.bin"]),
          Command("apply fuzzy --fuzzy", ["{strkit}", "apply", "--fuzzy", x, "tr-fuzzy.po", "-o", "fuzzy2.bin"]),
          Command("apply onto its input", ["{strkit}", "apply", x, "tr-fit.po", "-o", x]),
          Command("diff fit", ["{strkit}", "diff", x, "fit-po.bin"]),
          Command("diff grow jsonl", ["{strkit}", "diff", "--format", "jsonl", x, "grow-jsonl.bin"]),
          Command("diff grow", ["{strkit}", "diff", "grow-po.bin", x]),
          Command("diff itself", ["{strkit}", "diff", x, x]),
          Command("update onto grown", ["{strkit}", "update", "tr-fit.po", "grow-po.bin", "-o", "upd-grow.po"]),
          Command("update onto itself", ["{strkit}", "update", "tr-grow.po", x, "-o", "upd-same.po"]),
          Command("update --moved-fuzzy", ["{strkit}", "update", "--moved-fuzzy", "tr-fuzzy.po", "fit-po.bin",
                                           "-o", "upd-moved.po"]),
          Command("dump the applied", ["{strdump}", "grow-po.bin"]),
          Command("list the applied", ["{strkit}", "list", "--format", "jsonl", "fit-csv.bin", "grow-jsonl.bin"])]
    return s


def lite_steps(x):
    return [Command("strdump", ["{strdump}", x]),
            Command("list jsonl", ["{strkit}", "list", "--format", "jsonl", x]),
            Command("export jsonl", ["{strkit}", "export", "--format", "jsonl", "-o", "e", x]),
            Command("export po", ["{strkit}", "export", "-o", "e", x]),
            Command("check", ["{strkit}", "check", x]),
            Prepare(lambda t: make_translations(t, f"e/{x}.jsonl", f"e/{x}.po", "-", "tr", ("fit", "grow"))),
            Command("apply fit", ["{strkit}", "apply", x, "tr-fit.po", "-o", "fit.bin"]),
            Command("apply grow --grow", ["{strkit}", "apply", "--grow", x, "tr-grow.jsonl", "-o", "grow.bin"]),
            Command("diff grow", ["{strkit}", "diff", x, "grow.bin"])]


def module_steps(inputs):
    """The Python module's calls on each input, written to files by the
    driver; one process per input, so that a crash names its input."""
    steps = []
    for n in inputs:
        steps += [Command(f"module on {n}", ["{python}", str(MODULE_DRIVER), n, f"module-{n}"], module=True),
                  rm(n + ".txt"),
                  Command(f"python -m strdump {n}", ["{python}", "-m", "strdump", n], module=True)]
    return steps


def cases(build_python):
    """(name, files, steps): files maps a relative path to bytes."""
    sample = (ROOT / "examples" / "sample.bin").read_bytes()
    out = []
    out.append(("sample", {"sample.bin": sample}, full_steps("sample.bin") + [
        Command("strdump, no argument", ["{strdump}"]),
        Command("strdump, two arguments", ["{strdump}", "sample.bin", "sample.bin"]),
        Command("strdump --help", ["{strdump}", "--help"]),
    ] + (module_steps(["sample.bin"]) if build_python else [])))

    corpus = ROOT / "fuzz" / "corpus"
    containers = {}
    for folder in ("listing", "apply", "decode", "notation"):
        for f in sorted((corpus / folder).glob("*")):
            if f.is_file():
                data = f.read_bytes()
                containers[f"{folder}_{f.name}.bin"] = data
                if folder == "apply":
                    containers[f"{folder}_{f.name}.inner.bin"] = apply_seed_container(data)
    for name, data in containers.items():
        out.append(("corpus/" + name, {name: data},
                    full_steps(name) + (module_steps([name]) if build_python else [])))

    # The translation files of the corpus, applied to the sample and brought
    # to it by update.
    extension = {"po": "po", "jsonl": "jsonl", "csv": "csv"}
    for folder, ext in extension.items():
        for f in sorted((corpus / folder).glob("*")):
            if not f.is_file():
                continue
            t = f"t_{f.name}.{ext}"
            steps = [Command("apply", ["{strkit}", "apply", "sample.bin", t, "-o", "out.bin"]),
                     Command("apply --grow", ["{strkit}", "apply", "--grow", "sample.bin", t, "-o", "grow.bin"]),
                     Command("apply --grow --fuzzy --allow-code-changes",
                             ["{strkit}", "apply", "--grow", "--fuzzy", "--allow-code-changes", "sample.bin", t,
                              "-o", "all.bin"]),
                     Command("apply --dry-run", ["{strkit}", "apply", "--dry-run", "sample.bin", t, "-o", "d.bin"]),
                     Command("diff", ["{strkit}", "diff", "sample.bin", "grow.bin"]),
                     Command("diff jsonl", ["{strkit}", "diff", "--format", "jsonl", "sample.bin", "all.bin"])]
            if ext == "po":
                steps += [Command("update", ["{strkit}", "update", t, "sample.bin", "-o", "u.po"]),
                          Command("update --moved-fuzzy", ["{strkit}", "update", "--moved-fuzzy", t, "sample.bin",
                                                           "-o", "u2.po"])]
            out.append((f"translations/{folder}_{f.name}", {"sample.bin": sample, t: f.read_bytes()}, steps))

    for name, data in generated_edges().items():
        n = f"edge_{name}.bin"
        out.append(("generated/" + n, {n: data}, full_steps(n) + (module_steps([n]) if build_python else [])))
    for name, data in (("many", generated_many(1, 3000)), ("many_damaged", generated_many(2, 3000, True)),
                       ("many_multi", generated_many(3, 800))):
        n = f"{name}.bin"
        out.append(("generated/" + n, {n: data}, full_steps(n) + (module_steps([n]) if build_python else [])))
    big = generated_big(330000)
    out.append(("generated/big.bin", {"big.bin": big}, [
        Command("strdump", ["{strdump}", "big.bin"]),
        Command("strkit dump", ["{strkit}", "dump", "big.bin"]),
        Command("list -o", ["{strkit}", "list", "big.bin", "-o", "l.txt"]),
        Command("list jsonl -o", ["{strkit}", "list", "--format", "jsonl", "big.bin", "-o", "l.jsonl"]),
        Command("export jsonl", ["{strkit}", "export", "--format", "jsonl", "-o", "e", "big.bin"]),
        Command("export po", ["{strkit}", "export", "--format", "po", "-o", "e", "big.bin"]),
        Command("export csv", ["{strkit}", "export", "--format", "csv", "-o", "e", "big.bin"]),
        Command("export pot -j 1", ["{strkit}", "export", "-j", "1", "--format", "pot", "-o", "e", "big.bin"]),
        Command("check", ["{strkit}", "check", "big.bin"]),
        Prepare(lambda t: make_translations(t, "e/big.bin.jsonl", "-", "-", "tr", ("fit", "grow"))),
        Command("apply fit", ["{strkit}", "apply", "big.bin", "tr-fit.jsonl", "-o", "fit.bin"]),
        Command("apply grow", ["{strkit}", "apply", "--grow", "big.bin", "tr-grow.jsonl", "-o", "grow.bin"]),
        Command("diff jsonl", ["{strkit}", "diff", "--format", "jsonl", "big.bin", "grow.bin"]),
    ] + (module_steps(["big.bin"]) if build_python else [])))

    # Folders: the search, the order, the summary, the threads.
    folder = {"d/sample.bin": sample, "d/lone.txt": sample[:100], "d/sample.bin.txt": b"old listing",
              "d/sub/b.bin": generated_many(4, 50), "d/sub/a.bin": sample[:200], "d/sub/zz/x.dat": sample,
              "d/sub/a.bin.po": b"not a container", "d/.hidden.bin": sample}
    rng = random.Random(11)
    for i in range(60):
        folder[f"d/many/c{i:03d}.bin"] = generated_many(100 + i, rng.randint(1, 120), damaged=(i % 17 == 5))
    out.append(("folders", folder, [
        Command("dump folder", ["{strkit}", "dump", "d"]),
        Command("dump folder again", ["{strkit}", "dump", "d"]),
        Command("list folder", ["{strkit}", "list", "d"]),
        Command("list folder jsonl -j 1", ["{strkit}", "list", "-j", "1", "--format", "jsonl", "d"]),
        Command("list --name", ["{strkit}", "list", "--name", "*.bin", "d"]),
        Command("list -o inside", ["{strkit}", "list", "d", "-o", "d/listed.txt"]),
        Command("export folder", ["{strkit}", "export", "-o", "out", "d"]),
        Command("export folder inside", ["{strkit}", "export", "--format", "csv", "-o", "d/exp", "d"]),
        Command("export folder again", ["{strkit}", "export", "--format", "csv", "-o", "d/exp", "d"]),
        Command("export two names", ["{strkit}", "export", "-o", "twice", "d/sample.bin", "d/sub/zz/../../sample.bin"]),
        Command("export --name jsonl", ["{strkit}", "export", "--name", "c0*.bin", "--format", "jsonl", "-o", "j",
                                        "d"]),
        Command("check folder", ["{strkit}", "check", "d"]),
        Command("check folder --strict -j 1", ["{strkit}", "check", "--strict", "-j", "1", "d"]),
        Command("dump missing and present", ["{strkit}", "dump", "d/sample.bin", "missing.bin", "d/sub"]),
        Command("list missing", ["{strkit}", "list", "missing.bin", "d/many/c000.bin"]),
    ]))

    errors = {"s.bin": sample, "dir/x.bin": sample, "t.po": b'msgid ""\nmsgstr ""\n', "t.txt": b"x",
              "empty.bin": b""}
    epoch_steps = []
    # The PO header's date: SOURCE_DATE_EPOCH, or now (masked) when unset.
    show_date = ("import strdump, sys\n"
                 "try:\n    print(strdump.export('s.bin')[0].decode().split('X-Generator')[0])\n"
                 "except Exception as e:\n    print(type(e).__name__, e)\n")
    for value in ("0", "1", "86399", "-86400", "abc", "12abc", " 5", "99999999999999999999", "1e9", ""):
        env = {"SOURCE_DATE_EPOCH": value}
        epoch_steps.append(Command(f"export po, SOURCE_DATE_EPOCH={value!r}",
                                   ["{strkit}", "export", "--force", "-o", "epoch", "s.bin"], env=env, now=True))
        epoch_steps.append(Command(f"update, SOURCE_DATE_EPOCH={value!r}",
                                   ["{strkit}", "update", "epoch/s.bin.po", "s.bin", "-o", "epoch-u.po"], env=env,
                                   now=True))
        epoch_steps.append(rm("epoch-u.po"))
        if build_python:
            epoch_steps.append(Command(f"module export, SOURCE_DATE_EPOCH={value!r}", ["{python}", "-c", show_date],
                                       env=env, module=True, now=True))
    out.append(("errors", errors, [
        Command("strdump missing", ["{strdump}", "missing.bin"]),
        Command("strdump folder", ["{strdump}", "dir"]),
        Command("strdump empty path", ["{strdump}", ""]),
        Command("strdump empty file", ["{strdump}", "empty.bin"]),
        Command("strdump /dev/null", ["{strdump}", "/dev/null"]),
        Command("strkit", ["{strkit}"]),
        Command("strkit --help", ["{strkit}", "--help"]),
        Command("strkit --version", ["{strkit}", "--version"]),
        Command("strkit bogus option", ["{strkit}", "--bogus"]),
        Command("strkit missing", ["{strkit}", "missing.bin"]),
        Command("strkit /dev/null", ["{strkit}", "list", "/dev/null"]),
        Command("list empty file", ["{strkit}", "list", "empty.bin"]),
        Command("list --format xml", ["{strkit}", "list", "--format", "xml", "s.bin"]),
        Command("export without -o", ["{strkit}", "export", "s.bin"]),
        Command("export --format txt", ["{strkit}", "export", "--format", "txt", "-o", "o", "s.bin"]),
        Command("export --language control", ["{strkit}", "export", "--language", "fr\nX: y", "-o", "o", "s.bin"]),
        Command("export onto a file", ["{strkit}", "export", "-o", "s.bin", "s.bin"]),
        Command("export -j 0", ["{strkit}", "export", "-j", "0", "-o", "o", "s.bin"]),
        Command("export -j x", ["{strkit}", "export", "-j", "x", "-o", "o", "s.bin"]),
        Command("apply --pad 256", ["{strkit}", "apply", "--pad", "256", "s.bin", "t.po", "-o", "o.bin"]),
        Command("apply --pad 010", ["{strkit}", "apply", "--pad", "010", "s.bin", "t.po", "-o", "o1.bin"]),
        Command("apply --pad 0x1FF", ["{strkit}", "apply", "--pad", "0x1FF", "s.bin", "t.po", "-o", "o.bin"]),
        Command("apply --pad -1", ["{strkit}", "apply", "--pad", "-1", "s.bin", "t.po", "-o", "o.bin"]),
        Command("apply without -o", ["{strkit}", "apply", "s.bin", "t.po"]),
        Command("apply .txt", ["{strkit}", "apply", "s.bin", "t.txt", "-o", "o.bin"]),
        Command("apply missing translations", ["{strkit}", "apply", "s.bin", "none.po", "-o", "o.bin"]),
        Command("apply missing container", ["{strkit}", "apply", "none.bin", "t.po", "-o", "o.bin"]),
        Command("apply empty po", ["{strkit}", "apply", "s.bin", "t.po", "-o", "o2.bin"]),
        Command("apply onto its input", ["{strkit}", "apply", "s.bin", "t.po", "-o", "s.bin"]),
        Command("apply into a folder", ["{strkit}", "apply", "s.bin", "t.po", "-o", "dir"]),
        Command("diff missing", ["{strkit}", "diff", "s.bin", "none.bin"]),
        Command("diff one argument", ["{strkit}", "diff", "s.bin"]),
        Command("diff --format csv", ["{strkit}", "diff", "--format", "csv", "s.bin", "s.bin"]),
        Command("diff empty", ["{strkit}", "diff", "empty.bin", "s.bin"]),
        Command("update missing", ["{strkit}", "update", "none.po", "s.bin", "-o", "u.po"]),
        Command("update without -o", ["{strkit}", "update", "t.po", "s.bin"]),
        Command("update from a .txt", ["{strkit}", "update", "t.txt", "s.bin", "-o", "u.po"]),
        Command("update onto its input", ["{strkit}", "update", "t.po", "s.bin", "-o", "t.po"]),
        Command("check missing", ["{strkit}", "check", "none.bin"]),
        Command("check --strict folder", ["{strkit}", "check", "--strict", "dir"]),
        # A file whose size says 0 and that holds more: it grew while read.
        Command("strdump /proc/self/status", ["{strdump}", "/proc/self/status"]),
        Command("strkit list /proc/self/status", ["{strkit}", "list", "/proc/self/status"]),
        Command("strkit dump /proc/self/status", ["{strkit}", "dump", "/proc/self/status"]),
        # Outputs that are the input through a link.
        Prepare(lambda t: (os.symlink("s.bin", t / "s.bin.txt"), os.link(t / "dir" / "x.bin", t / "dir" / "x.bin.txt"),
                           os.symlink("../s.bin", t / "dir" / "y.bin"))),
        Command("strdump, its listing a symbolic link to it", ["{strdump}", "s.bin"]),
        Command("strkit dump, its listing a symbolic link to it", ["{strkit}", "dump", "s.bin"]),
        Command("strdump, its listing a hard link to it", ["{strdump}", "dir/x.bin"]),
        Command("strkit dump, its listing a hard link to it", ["{strkit}", "dump", "dir/x.bin"]),
        Command("strkit list -o the input by a link", ["{strkit}", "list", "s.bin", "-o", "dir/y.bin"]),
        Command("apply -o the input by a link", ["{strkit}", "apply", "s.bin", "t.po", "-o", "s.bin.txt"]),
        Command("strkit dump, a container by a link", ["{strkit}", "dump", "dir/y.bin"]),
        Command("strkit list, a folder with links", ["{strkit}", "list", "--format", "jsonl", "dir"]),
    ] + epoch_steps))

    # The sample cut at every length, and changed byte by byte: the walk's
    # every bound.
    for length in range(len(sample)):
        n = f"cut{length:04d}.bin"
        out.append((f"cut/{n}", {n: sample[:length]}, lite_steps(n)))
    for name, data in mutations(sample, 150, 5).items():
        n = f"{name}.bin"
        out.append((f"mutated/{n}", {n: data}, lite_steps(n)))
    many = generated_many(6, 300)
    for length in sorted(set(random.Random(9).randrange(len(many)) for _ in range(40))):
        n = f"many_cut{length:06d}.bin"
        out.append((f"cut/{n}", {n: many[:length]}, lite_steps(n)))
    if build_python:
        cuts = {f"cut{length:04d}.bin": sample[:length] for length in range(0, len(sample), 23)}
        out.append(("module/cuts", cuts, module_steps(sorted(cuts))))
    return out


# ---------------------------------------------------------------------------
# Running and comparing


def snapshot(tree):
    files = {}
    for dirpath, dirnames, filenames in os.walk(tree):
        for name in filenames + [d for d in dirnames if os.path.islink(os.path.join(dirpath, d))]:
            p = os.path.join(dirpath, name)
            st = os.lstat(p)
            files[os.path.relpath(p, tree)] = (st.st_size, st.st_mtime_ns, st.st_ctime_ns, st.st_ino,
                                               st.st_mode)
    return files


def run_command(step, build, tree, python):
    argv = [w.format(strdump=build.strdump, strkit=build.strkit, python=python) for w in step.argv]
    env = {"PATH": "/usr/bin:/bin", "HOME": str(tree), "LC_ALL": "C.UTF-8", "TZ": "UTC",
           "SOURCE_DATE_EPOCH": EPOCH}
    if step.module:
        env["PYTHONPATH"] = str(build.python_path)
        env["PYTHONDONTWRITEBYTECODE"] = "1"
        env["PYTHONHASHSEED"] = "0"
    env.update(step.env)
    if step.tty:
        return run_on_terminal(argv, tree, env)
    try:
        p = subprocess.run(argv, cwd=tree, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=TIMEOUT)
        return str(p.returncode), p.stdout, p.stderr
    except subprocess.TimeoutExpired as e:
        return "timeout", e.stdout or b"", e.stderr or b""


def run_on_terminal(argv, tree, env):
    """The command with its standard output on a pseudo-terminal, where
    strkit shows control characters in the byte notation."""
    import pty
    import threading
    master, slave = pty.openpty()
    chunks = []

    def read():
        while True:
            try:
                chunk = os.read(master, 1 << 16)
            except OSError:
                break
            if not chunk:
                break
            chunks.append(chunk)

    try:
        p = subprocess.Popen(argv, cwd=tree, env=env, stdin=subprocess.DEVNULL, stdout=slave,
                             stderr=subprocess.PIPE)
    finally:
        os.close(slave)
    reader = threading.Thread(target=read)
    reader.start()
    try:
        _, err = p.communicate(timeout=TIMEOUT)
        status = str(p.returncode)
    except subprocess.TimeoutExpired:
        p.kill()
        _, err = p.communicate()
        status = "timeout"
    reader.join()
    os.close(master)
    return status, b"".join(chunks), err


DATE = re.compile(rb"\d{4}-\d\d-\d\d \d\d:\d\d\+0000")


def mask_now(data, started, ended):
    """The dates of the minutes from `started` to `ended` (seconds since
    the epoch), a minute either side, as <now>."""
    minutes = {time.strftime("%Y-%m-%d %H:%M+0000", time.gmtime(t)).encode()
               for t in range(int(started) - 60, int(ended) + 120, 60)}
    return DATE.sub(lambda m: b"<now>" if m.group(0) in minutes else m.group(0), data)


def first_difference(a, b, what):
    at = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
    lo = max(0, at - 40)
    return (f"{what}: {len(a)} bytes against {len(b)}, first difference at byte {at}\n"
            f"      old: {a[lo:at + 60]!r}\n      new: {b[lo:at + 60]!r}")


def compare_files(rel, old_tree, new_tree, mask=None):
    po, pn = old_tree / rel, new_tree / rel
    eo, en = po.exists() or po.is_symlink(), pn.exists() or pn.is_symlink()
    if not eo or not en:
        return f"file {rel}: {'present' if eo else 'absent'} in old, {'present' if en else 'absent'} in new"
    so, sn = po.lstat(), pn.lstat()
    if stat.S_IFMT(so.st_mode) != stat.S_IFMT(sn.st_mode) or (so.st_mode & 0o7777) != (sn.st_mode & 0o7777):
        return f"file {rel}: mode {so.st_mode:o} in old, {sn.st_mode:o} in new"
    if stat.S_ISLNK(so.st_mode):
        a, b = os.readlink(po).encode(), os.readlink(pn).encode()
    elif stat.S_ISREG(so.st_mode):
        if so.st_size == sn.st_size and so.st_size > (1 << 20):
            with open(po, "rb") as fa, open(pn, "rb") as fb:
                while True:
                    x, y = fa.read(1 << 20), fb.read(1 << 20)
                    if x != y:
                        break
                    if not x:
                        return None
            a, b = po.read_bytes(), pn.read_bytes()
        else:
            a, b = po.read_bytes(), pn.read_bytes()
    else:
        return None
    if mask and a != b:
        a, b = mask(a), mask(b)
    return None if a == b else first_difference(a, b, f"file {rel}")


def run_case(index, case, old, new, work, python, keep):
    name, files, steps = case
    slug = re.sub(r"[^A-Za-z0-9._-]+", "_", name)
    trees = (work / "old" / f"{index:04d}_{slug}", work / "new" / f"{index:04d}_{slug}")
    for tree in trees:
        tree.mkdir(parents=True)
        for rel, data in files.items():
            (tree / rel).parent.mkdir(parents=True, exist_ok=True)
            (tree / rel).write_bytes(data)
    results = []  # (label, [differences], the old build's exit status)
    case_started = time.time()
    for step in steps:
        if isinstance(step, Prepare):
            for tree in trees:
                step.function(tree)
            continue
        seen = []
        started = time.time()
        for build, tree in zip((old, new), trees):
            before = snapshot(tree)
            status, out, err = run_command(step, build, tree, python)
            after = snapshot(tree)
            changed = {r for r in after if before.get(r) != after[r]} | {r for r in before if r not in after}
            seen.append((status, out, err, changed))
        mask = None
        if step.now:
            ended = time.time()
            mask = lambda data: mask_now(data, started, ended)  # noqa: E731
            seen = [(st, mask(o), mask(e), c) for st, o, e, c in seen]
        differences = []
        (so, oo, eo, co), (sn, on, en, cn) = seen
        if so != sn:
            differences.append(f"exit status {so} in old, {sn} in new")
        if oo != on:
            differences.append(first_difference(oo, on, "stdout"))
        if eo != en:
            differences.append(first_difference(eo, en, "stderr"))
        for rel in sorted(co | cn):
            d = compare_files(rel, *trees, mask)
            if d:
                differences.append(d)
        results.append((f"{name}: {step.label}", differences, so))
    # Whatever a step left behind, once more as a whole (a date of now that
    # a step may have written masked as that step's).
    old_files, new_files = snapshot(trees[0]), snapshot(trees[1])
    ended = time.time()
    mask = (lambda data: mask_now(data, case_started, ended)) if any(
        isinstance(step, Command) and step.now for step in steps) else None
    differences = [d for rel in sorted(set(old_files) | set(new_files))
                   for d in [compare_files(rel, *trees, mask)] if d]
    results.append((f"{name}: the folder at the end", differences, None))
    if not keep and not any(d for _, d, _ in results):
        for tree in trees:
            shutil.rmtree(tree, ignore_errors=True)
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("work", nargs="?")
    parser.add_argument("-j", "--jobs", type=int, default=2)
    parser.add_argument("--keep", action="store_true", help="keep every case's folders, also when identical")
    parser.add_argument("--python", default="/usr/bin/python3", help="the interpreter of the module's builds")
    parser.add_argument("--show", type=int, default=10, help="how many differing cases to describe")
    parser.add_argument("--only", help="run only the cases whose name holds this text")
    parser.add_argument("-v", "--verbose", action="store_true", help="print every case with its exit status")
    args = parser.parse_intermixed_args()

    old, new = Build(args.old), Build(args.new)
    problems = old.problems() + new.problems()
    if problems:
        for p in problems:
            print(f"compare_builds: {p}", file=sys.stderr)
        return 2
    module = old.python_path is not None and new.python_path is not None
    if args.work:
        work = Path(args.work).resolve()
        if work.exists() and any(work.iterdir()):
            print(f"compare_builds: {work}: not empty", file=sys.stderr)
            return 2
        work.mkdir(parents=True, exist_ok=True)
        own = False
    else:
        work = Path(tempfile.mkdtemp(prefix="compare_builds."))
        own = True

    started = time.monotonic()
    print(f"old: {old.dir} (module: {old.python_path or 'none'})")
    print(f"new: {new.dir} (module: {new.python_path or 'none'})")
    if not module:
        print("the Python module is compared only when both builds have it: not compared")
    all_cases = cases(module)
    if args.only:
        all_cases = [c for c in all_cases if args.only in c[0]]
    with concurrent.futures.ThreadPoolExecutor(max(1, args.jobs)) as pool:
        futures = [pool.submit(run_case, i, c, old, new, work, args.python, args.keep) for i, c in enumerate(all_cases)]
        results = [r for f in futures for r in f.result()]

    if args.verbose:
        for label, d, status in results:
            print(f"{'DIFFERENT' if d else 'identical'} [{status if status is not None else '-'}] {label}")
    different = [(label, d) for label, d, _ in results if d]
    statuses = {}
    for _, _, status in results:
        if status is not None:
            statuses[status] = statuses.get(status, 0) + 1
    print(f"{len(results)} cases, {len(results) - len(different)} identical, {len(different)} different "
          f"({len(all_cases)} inputs, {time.monotonic() - started:.0f} s)")
    print("exit statuses of the old build: " + ", ".join(f"{k}: {v}" for k, v in sorted(statuses.items())))
    for label, d in different[:args.show]:
        print(f"- {label}")
        for line in d[:4]:
            print(f"    {line}")
    if len(different) > args.show:
        print(f"... and {len(different) - args.show} more")
    if different:
        print(f"the differing cases' folders are kept in {work}/old and {work}/new")
        return 1
    if own and not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

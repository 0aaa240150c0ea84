"""strkit lint beside translate-toolkit's pofilter on one catalogue: a
dropped control code, an added one, a lost line feed, and a sound entry.
pofilter's checks of placeholders and markup (variables, printf, xmltags,
brackets, escapes) see none of the three: the byte notation's runs are no
syntax it knows. Its default run flags the lost line feed (newlines) and,
incidentally, the digits inside a dropped run (numbers) and a capital
letter behind one (startcaps). strkit lint reports each of the three as a
code finding at its key, and no error or warning at the sound entry.

STRKIT_BINARY names the built strkit."""

import json
import os
import subprocess

import polib

from containers import container

STRKIT = os.environ["STRKIT_BINARY"]

ENTRIES = [  # raw bytes, msgid, msgstr
    (b"\x01Hello world", "\u27e601\u27e7Hello world", "Bonjour"),
    (b"Hello world", "Hello world", "\u27e602\u27e7Bonjour"),
    (b"Hello\nworld", "Hello\nworld", "Salut monde"),
    (b"Fine \x01 here", "Fine \u27e601\u27e7 here", "Bien \u27e601\u27e7 ici"),
]


def catalogue(tmp_path):
    (tmp_path / "g.bin").write_bytes(container([raw for raw, _, _ in ENTRIES]))
    po = polib.POFile()
    po.metadata = {"Content-Type": "text/plain; charset=UTF-8", "Language": "fr"}
    for k, (_, source, translation) in enumerate(ENTRIES):
        po.append(polib.POEntry(msgctxt=f"record:{k}", msgid=source, msgstr=translation))
    po.save(str(tmp_path / "g.bin.po"))
    return tmp_path / "g.bin.po"


def pofilter(po, out, tests=()):
    """pofilter's findings by key: {key: {test names}}."""
    args = ["pofilter", "--progress=none"]
    for t in tests:
        args += ["-t", t]
    subprocess.run(args + [str(po), str(out)], check=True, capture_output=True)
    if not out.exists():  # nothing failed: pofilter writes no file
        return {}
    found = {}
    for entry in polib.pofile(str(out)):
        names = {line.split(")", 1)[1].split(":", 1)[0].strip()
                 for line in entry.tcomment.splitlines() if line.startswith("(pofilter)")}
        if names:
            found[entry.msgctxt] = names
    return found


def lint(tmp_path):
    run = subprocess.run([STRKIT, "lint", "--format", "jsonl", "g.bin", "g.bin.po"], cwd=tmp_path,
                         capture_output=True, text=True)
    lines = [json.loads(line) for line in run.stdout.splitlines()]
    return run.returncode, [line for line in lines if line["type"] == "finding"]


def test_pofilter_sees_no_code_change_that_lint_reports(tmp_path):
    po = catalogue(tmp_path)
    placeholders = pofilter(po, tmp_path / "placeholders.po",
                            ("variables", "printf", "xmltags", "brackets", "escapes"))
    assert placeholders == {}
    default = pofilter(po, tmp_path / "default.po")
    # What pofilter says of each, recorded: nothing about the codes themselves.
    assert "newlines" in default.get("record:2", set())
    for key in ("record:0", "record:1"):
        assert not default.get(key, set()) & {"variables", "printf", "xmltags", "brackets", "escapes"}
    assert "record:3" not in default

    status, findings = lint(tmp_path)
    assert status == 1
    codes = [(f["key"], f["severity"]) for f in findings if f["class"] == "codes"]
    assert codes == [("record:0", "error"), ("record:1", "error"), ("record:2", "warning")]
    assert "drops" in findings[0]["detail"] and "\u27e601\u27e7" in findings[0]["detail"]
    # The sound entry: at most a note (its letters may be new to the run's sources).
    assert all(f["severity"] == "note" for f in findings if f["key"] == "record:3")

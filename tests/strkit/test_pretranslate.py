"""strkit pretranslate with stand-in translation programs (mock_translators/):
what it accepts, what it refuses and why, how it stops a program that fails
or hangs, and how a stopped run carries on. Also its exact matches from
earlier catalogues.

STRKIT_BINARY names the built strkit."""

import json
import os
import pathlib
import subprocess
import sys
import time

import polib
import pytest

from containers import container

STRKIT = os.environ["STRKIT_BINARY"]
MOCK = pathlib.Path(__file__).parent / "mock_translators" / "mock_translator.py"

# A code in the middle, two lines, Japanese, a C format text, a text whose
# characters a shell would act on.
STRINGS = [
    b"hello",
    b"a\x01b",
    b"line one\nline two",
    b"\x82\xb1\x82\xf1",
    b"HP %d",
    b"$(touch pwned); `touch pwned` > pwned",
    b"bye",
    b"ok",
]


def strkit(*args, cwd):
    return subprocess.run([STRKIT, *map(str, args)], capture_output=True, text=True, cwd=cwd,
                          env=dict(os.environ, SOURCE_DATE_EPOCH="1700000000"))


def mock(*args):
    return "'%s' %s" % (MOCK, " ".join(args))


@pytest.fixture
def work(tmp_path):
    (tmp_path / "game.bin").write_bytes(container(STRINGS))
    for fmt in ("po", "jsonl", "csv"):
        run = strkit("export", "--format", fmt, "-o", "ex", "game.bin", cwd=tmp_path)
        assert run.returncode == 0, run.stderr
    return tmp_path


def translations(path):
    """{key: (translation, fuzzy, comment)} of a PO or JSON Lines file."""
    if str(path).endswith(".po"):
        return {e.msgctxt: (e.msgstr, "fuzzy" in e.flags, e.tcomment) for e in polib.pofile(str(path))}
    out = {}
    for line in open(path, encoding="utf-8"):
        e = json.loads(line)
        out["record:%d" % e["record"]] = (e["translation"], e.get("fuzzy", False), e.get("comment", ""))
    return out


@pytest.mark.parametrize("fmt", ["po", "jsonl"])
def test_every_entry_is_filled_fuzzy_and_apply_skips_them(work, fmt):
    run = strkit("pretranslate", "ex/game.bin." + fmt, "-o", "out." + fmt, "--command", mock("upper"), cwd=work)
    assert run.returncode == 1, run.stderr  # one refused
    got = translations(work / ("out." + fmt))
    assert got == {
        "record:0": ("HELLO", True, "pretranslated by mock_translator.py"),
        "record:1": ("A\u27e601\u27e7B", True, "pretranslated by mock_translator.py"),
        "record:2": ("LINE ONE\nLINE TWO", True, "pretranslated by mock_translator.py"),
        "record:3": ("\u3053\u3093", True, "pretranslated by mock_translator.py"),
        "record:4": ("", False, ""),
        "record:5": ("$(TOUCH PWNED); `TOUCH PWNED` > PWNED", True, "pretranslated by mock_translator.py"),
        "record:6": ("BYE", True, "pretranslated by mock_translator.py"),
        "record:7": ("OK", True, "pretranslated by mock_translator.py"),
    }
    # "%D" is no directive: the draft of the C format text is refused.
    assert "record:4: refused: its format directives (%) are not its text's (%d)" in run.stderr
    assert not (work / "pwned").exists()
    # Unreviewed: apply leaves them out until the flag is cleared.
    applied = strkit("apply", "game.bin", "out." + fmt, "-o", "new.bin", cwd=work)
    assert applied.returncode == 0, applied.stderr
    assert "0 records changed" in applied.stdout and "7 fuzzy entries skipped" in applied.stdout
    applied = strkit("apply", "--fuzzy", "game.bin", "out." + fmt, "-o", "new.bin", cwd=work)
    assert applied.returncode == 0, applied.stderr
    listed = strkit("list", "--format", "jsonl", "new.bin", cwd=work)
    assert [json.loads(line)["text"] for line in listed.stdout.splitlines()] == [
        "HELLO", "A\u27e601\u27e7B", "LINE ONE\nLINE TWO", "\u3053\u3093", "HP %d",
        "$(TOUCH PWNED); `TOUCH PWNED` > PWNED", "BYE", "OK"]


@pytest.mark.parametrize("mode, key, reason", [
    ("drop-token", "record:1", "its codes differ: it drops \u27ea1\u27eb"),
    ("merge-lines", "record:2", "0 line feeds, its text has 1"),
])
def test_an_answer_that_breaks_its_entry_is_refused_with_its_key(work, mode, key, reason):
    run = strkit("pretranslate", "ex/game.bin.po", "-o", "out.po", "--command", mock(mode), cwd=work)
    assert run.returncode == 1
    assert "strkit: ex/game.bin.po: %s: refused: %s\n" % (key, reason) in run.stderr
    got = translations(work / "out.po")
    assert got[key] == ("", False, "")
    assert got["record:0"] == ("HELLO", True, "pretranslated by mock_translator.py")


def test_a_failing_program_stops_the_run_which_a_rerun_finishes(work):
    state = work / "answered"
    run = strkit("pretranslate", "ex/game.bin.po", "-o", "out.po", "--batch", "1", "--max-failures", "3",
                 "--command", mock("fail-after", "3", str(state)), cwd=work)
    assert run.returncode == 1
    assert run.stderr.count("exited with status 1") == 3
    assert "3 failed batches (--max-failures): the run stops" in run.stderr
    got = translations(work / "out.po")
    # Three batches answered; three failed; two never sent.
    assert [k for k, v in got.items() if v[0]] == ["record:0", "record:1", "record:2"]
    assert "3 from the program" in run.stdout and "left untranslated" in run.stdout

    log = work / "keys"
    rerun = strkit("pretranslate", "out.po", "-o", "out.po", "--command", mock("upper", "--log", str(log)), cwd=work)
    assert rerun.returncode == 1, rerun.stderr  # record:4's draft is refused, as above
    assert log.read_text().split() == ["record:3", "record:4", "record:5", "record:6", "record:7"]
    got = translations(work / "out.po")
    assert got["record:3"][0] == "\u3053\u3093" and got["record:5"][0].startswith("$(TOUCH")


def test_malformed_output_is_a_failure_that_keeps_the_good_answers(work):
    run = strkit("pretranslate", "ex/game.bin.jsonl", "-o", "out.jsonl", "--batch", "3", "--command",
                 mock("garbage"), cwd=work)
    assert run.returncode == 1
    assert "batch 1 (record:0 to record:2): line 2 of its output: not JSON" in run.stderr
    assert "mock: gave up\n" in run.stderr  # its standard error is strkit's
    got = translations(work / "out.jsonl")
    assert [k for k, v in got.items() if v[0]] == ["record:0", "record:3", "record:6"]


def test_answers_in_any_order_and_spelling_are_taken_but_not_twice(work):
    run = strkit("pretranslate", "ex/game.bin.po", "-o", "out.po", "--command", mock("disorder"), cwd=work)
    assert run.returncode == 1
    assert ("batch 1 (record:0 to record:7): line 9 of its output: \"record:7\" is no key of the batch, "
            "or was answered before\n") in run.stderr
    assert "batch 1 (record:0 to record:7): 1 more line not answers\n" in run.stderr
    got = translations(work / "out.po")
    assert got["record:7"] == ("OK", True, "pretranslated by mock_translator.py")
    assert got["record:3"] == ("\u3053\u3093", True, "pretranslated by mock_translator.py")
    assert [k for k, v in got.items() if not v[0]] == ["record:4"]  # its C format draft refused


def test_a_program_that_hangs_is_stopped_with_what_it_started(work):
    pids = work / "pids"
    started = time.monotonic()
    run = strkit("pretranslate", "ex/game.bin.po", "-o", "out.po", "--timeout", "1", "--max-failures", "1",
                 "--command", mock("sleep-with-child", "60", str(pids)), cwd=work)
    assert time.monotonic() - started < 20
    assert run.returncode == 1
    assert "batch 1 (record:0 to record:7): stopped after 1 seconds (--timeout)" in run.stderr
    for pid in map(int, pids.read_text().split()):
        # Killed, and reaped by its parent or by init.
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                break
            with open("/proc/%d/stat" % pid) as f:
                if f.read().split(") ")[1].startswith("Z"):
                    break
            time.sleep(0.05)
        else:
            pytest.fail("process %d outlived the timeout" % pid)


def test_the_command_is_split_into_words_without_a_shell(work):
    args = work / "args"
    run = strkit("pretranslate", "ex/game.bin.po", "-o", "out.po", "--command",
                 mock("args", "'%s'" % args, "'a b'", "\"c'd\"", "e\"f g\"h", "$HOME", "*"), cwd=work)
    assert run.returncode == 1  # it answers nothing
    assert json.loads(args.read_text()) == ["a b", "c'd", "ef gh", "$HOME", "*"]
    # Nothing answered, nothing changed: the catalogue comes back byte for byte.
    assert (work / "out.po").read_bytes() == (work / "ex" / "game.bin.po").read_bytes()
    for bad, why in [("'unclosed", "the single quote at column 1 is not closed"), ("  ", "no program named")]:
        run = strkit("pretranslate", "ex/game.bin.po", "-o", "out.po", "--command", bad, cwd=work)
        assert (run.returncode, run.stderr) == (2, "strkit: --command: %s\n" % why)
    run = strkit("pretranslate", "ex/game.bin.po", "-o", "new.po", "--command", "no-such-program-here x", cwd=work)
    assert run.returncode == 2 and "strkit: no-such-program-here: cannot run: " in run.stderr
    assert not (work / "new.po").exists()


def test_earlier_catalogues_fill_exact_matches_only(work):
    old = polib.POFile()
    old.metadata = {"Content-Type": "text/plain; charset=UTF-8"}
    long = "a translation far longer than the forty bytes of its text"
    for source, translation, flags in [
        ("hello", "salut", []),
        ("a\u27e601\u27e7b", "\u27e601\u27e7ab", []),
        ("line one\nline two ", "near, not the same", []),
        ("\u3053\u3093", "draft", ["fuzzy"]),  # not reviewed: no match
        ("HP %d", "PV %d", []),
        ("$(touch pwned); `touch pwned` > pwned", long, []),
    ]:
        old.append(polib.POEntry(msgctxt="record:9", msgid=source, msgstr=translation, flags=flags))
    old.save(str(work / "old.po"))
    run = strkit("pretranslate", "ex/game.bin.po", "-o", "out.po", "--tm", "old.po", cwd=work)
    assert run.returncode == 1  # five entries left
    got = translations(work / "out.po")
    note = "pretranslated from old.po (the same text)"
    assert "record:5: the match in old.po refused: needs 57 bytes, its budget is 37" in run.stderr
    assert {k: v for k, v in got.items() if v[0]} == {
        "record:0": ("salut", True, note),
        "record:1": ("\u27e601\u27e7ab", True, note),
        "record:4": ("PV %d", True, note),
    }
    run = strkit("pretranslate", "ex/game.bin.po", "-o", "out.po", "--tm", "old.po", "--trust-tm", "--grow", cwd=work)
    got = translations(work / "out.po")
    assert got["record:5"] == (long, False, note + "\nneeds 57 bytes, its budget is 37: apply it with --grow")
    assert got["record:0"][1] is False and got["record:2"][0] == "" and got["record:3"][0] == ""
    assert "8 untranslated entries: 4 from earlier catalogues, 0 from the program" in run.stdout


def test_catalogues_without_a_fuzzy_mark_are_refused(work):
    run = strkit("pretranslate", "ex/game.bin.csv", "-o", "out.csv", "--command", mock("upper"), cwd=work)
    assert run.returncode == 2 and "a CSV file has no place to mark an entry fuzzy" in run.stderr
    run = strkit("pretranslate", "ex/game.bin.po", "-o", "out.jsonl", "--command", mock("upper"), cwd=work)
    assert run.returncode == 2 and "not of the catalogue's format" in run.stderr
    assert not (work / "out.csv").exists() and not (work / "out.jsonl").exists()

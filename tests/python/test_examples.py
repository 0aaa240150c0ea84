"""The translator's scripts in examples/ on a directory of containers."""

import gettext
import json
import shutil
import subprocess
import sys

import pytest

import strdump
from conftest import HAND_POOL_CONTAINER, ROOT, SAMPLE

EXAMPLES = ROOT / "examples"


@pytest.fixture
def containers(tmp_path):
    shutil.copy(SAMPLE, tmp_path / "a.bin")
    (tmp_path / "b.bin").write_bytes(HAND_POOL_CONTAINER)
    (tmp_path / "cut.bin").write_bytes(SAMPLE.read_bytes()[:400])
    (tmp_path / "ignored.dat").write_bytes(SAMPLE.read_bytes())
    return tmp_path


def run_example(script, directory):
    return subprocess.run([sys.executable, str(EXAMPLES / script), str(directory)],
                          capture_output=True, text=True)


def test_jsonl_holds_every_record_of_every_container(containers):
    done = run_example("to_jsonl.py", containers)
    assert done.returncode == 1  # cut.bin is damaged
    damage = strdump.read(containers / "cut.bin").damage
    assert done.stderr == f"to_jsonl: {containers / 'cut.bin'}: {damage}\n"
    expected = [{"file": name, "group": r.group, "record": r.record, "offset": r.offset,
                 "length": r.length, "text": r.text, "raw": r.raw.hex()}
                for name in ("a.bin", "b.bin", "cut.bin")
                for r in strdump.read(containers / name).records]
    assert [json.loads(line) for line in done.stdout.splitlines()] == expected


def test_po_compiles_to_every_nonempty_text_under_its_context(containers, tmp_path_factory):
    if shutil.which("msgfmt") is None or shutil.which("msgen") is None:
        pytest.skip("gettext's msgfmt and msgen are not installed (apt-get install gettext)")
    done = run_example("to_po.py", containers)
    assert done.returncode == 1
    work = tmp_path_factory.mktemp("mo")
    for name in ("a.bin", "b.bin", "cut.bin"):
        # msgfmt leaves untranslated entries out: fill each msgstr with its
        # msgid first, then read the compiled catalogue back.
        filled, compiled = work / f"{name}.po", work / f"{name}.mo"
        subprocess.run(["msgen", "-o", str(filled), f"{containers / name}.po"], check=True)
        subprocess.run(["msgfmt", "--check", "-o", str(compiled), str(filled)], check=True)
        with open(compiled, "rb") as mo:
            catalogue = gettext.GNUTranslations(mo)._catalog
        catalogue.pop("", None)  # the header
        expected = {f"{r.group}/0x{r.offset:08X}\x04{r.text}": r.text
                    for r in strdump.read(containers / name).records if r.text}
        assert catalogue == expected, name
    assert not (containers / "ignored.dat.po").exists()

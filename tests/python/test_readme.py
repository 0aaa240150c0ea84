"""The README's Python examples, run as they are written, so that they
cannot go out of date: each ```python block runs in a folder of its own
where msg.bin is the sample container. A line whose comment is a Python
value (``expr  # 'OK'``) must give that value; one whose comment names an
error (``expr  # EncodeError: column 4: ...``) must raise it, with a
message that starts so."""

import ast
import builtins
import re
import shutil

import pytest

import strdump
from conftest import ROOT, SAMPLE

BLOCK = re.compile(r"^( *)```python\n(.*?)^\1```$", re.S | re.M)
ERROR = re.compile(r"([A-Z]\w*Error): (.*)")


def readme_blocks():
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    blocks = []
    for match in BLOCK.finditer(text):
        indent = len(match.group(1))
        line = text.count("\n", 0, match.start()) + 1
        blocks.append((line, "\n".join(row[indent:] for row in match.group(2).splitlines())))
    return blocks


def expression(code):
    try:
        ast.parse(code.strip(), mode="eval")
    except SyntaxError:
        return False
    return True


def checked(block):
    """The block with each line of a stated result made a check of it."""
    out = []
    for row in block.splitlines():
        code, _, comment = row.partition("  # ")
        indent = code[:len(code) - len(code.lstrip())]
        comment = comment.strip()
        error = ERROR.fullmatch(comment)
        if comment and expression(code) and error:
            kind = error.group(1)
            out.append(f"{indent}with pytest.raises({kind if hasattr(builtins, kind) else 'strdump.' + kind}, "
                       f"match={'^' + re.escape(error.group(2))!r}):")
            out.append(f"{indent}    {code.strip()}")
            continue
        if comment and expression(code):
            try:
                value = ast.literal_eval(comment)
            except (ValueError, SyntaxError):
                out.append(row)
                continue
            out.append(f"{indent}assert ({code.strip()}) == {value!r}, {code.strip()!r}")
            continue
        out.append(row)
    return "\n".join(out)


BLOCKS = readme_blocks()


def test_the_readme_has_its_python_examples_and_their_results_are_checked():
    joined = "\n".join(block for _, block in BLOCKS)
    for call in ("strdump.read(", "strdump.export(", "strdump.encode(", "strdump.apply(", "strdump.diff("):
        assert call in joined, call
    # A stated result that the code does not give fails, as does an error
    # that is not raised; a comment that is prose is left alone.
    for wrong in ("1 + 1  # 3", "int('1')  # ValueError: invalid literal", "[1][0]  # IndexError: x",
                  "x = 1  # 2\nx  # 2"):
        with pytest.raises((AssertionError, pytest.fail.Exception)):
            exec(checked(wrong), {"pytest": pytest, "strdump": strdump})
    exec(checked("x = 2  # not a value\nx + 1  # 3\nint('a')  # ValueError: invalid literal"),
         {"pytest": pytest, "strdump": strdump})


@pytest.mark.parametrize("line, block", BLOCKS, ids=[f"README.md:{line}" for line, _ in BLOCKS])
def test_a_readme_example_runs_and_gives_what_it_says(tmp_path, monkeypatch, line, block):
    shutil.copy(SAMPLE, tmp_path / "msg.bin")
    monkeypatch.chdir(tmp_path)
    code = compile(checked(block), f"README.md:{line}", "exec")
    exec(code, {"strdump": strdump, "pytest": pytest, "print": lambda *a, **k: None})

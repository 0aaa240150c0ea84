"""The module against the command: the same listing byte for byte, records
that are exactly its lines, the same damage and the same failures."""

import errno
import os
import pathlib
import subprocess
import sys
import threading

import pytest

import strdump
from conftest import CORPUS, HAND_POOL_CONTAINER, SAMPLE, container, run_tool


def lines_of(records):
    """The listing that `records` stand for, built from their fields alone."""
    text = "".join(f"0x{r.offset:08X}, {r.length:3d}, {r.text.replace(chr(10), chr(13) + chr(10))}\r\n"
                   for r in records)
    return b"\xff\xfe" + text.encode("utf-16-le")


HAND = HAND_POOL_CONTAINER


def cases():
    yield "sample", SAMPLE.read_bytes()
    yield "hand_built", HAND
    for path in sorted(CORPUS.iterdir()):
        yield f"corpus_{path.name}", path.read_bytes()
    yield "empty", b""
    # Texts whose widest character is ASCII, below U+0100, and above it.
    yield "each_width_of_text", container([1, 1, 1, 1], [(2, 1), (3, 3), (3, 6), (2, 9)],
                                          b"?ab" + b"\x80a\x7f" + b"a\x82\xa0" + b"\xa0\xb1")
    yield "string_past_the_end", container([1, 1], [(3, 0), (4, 2)], b"abcde")
    yield "group_table_cut", container([1, 1], [(3, 0)], b"abc", group_table_size=0)[:36]


CASES = list(cases())


@pytest.mark.parametrize("name,data", CASES, ids=[name for name, _ in CASES])
def test_agrees_with_the_command(tool, tmp_path, capfd, name, data):
    check_agrees(tool, tmp_path / name, data, capfd)


def test_agrees_with_the_command_on_every_prefix_of_the_sample(tool, tmp_path, capfd):
    data = SAMPLE.read_bytes()
    for size in range(len(data)):
        check_agrees(tool, tmp_path / f"prefix_{size}", data[:size], capfd)


def check_agrees(tool, path, data, capfd):
    path.write_bytes(data)
    status, out, err, expected = run_tool(tool, path)
    assert out == b""
    assert strdump.listing(data) == expected, path
    assert strdump.listing(path) == expected, path

    contents = strdump.read(data)
    assert lines_of(contents.records) == expected, path
    from_path = strdump.read(path)
    assert from_path.records == contents.records
    for source in (data, path):
        walk = strdump.records(source)
        assert tuple(walk) == contents.records, path
        assert walk.damage == contents.damage, path
    if contents.damage is None:
        assert (status, err, from_path.damage) == (0, b"", None), path
    else:
        assert status == 1
        assert err.decode() == f"strdump: {path}: {contents.damage.message}\n"
        assert str(from_path.damage) == contents.damage.message

    os.remove(f"{path}.txt")
    capfd.readouterr()
    assert strdump.dump(str(path)).status == status
    assert capfd.readouterr() == (out.decode(), err.decode())
    assert pathlib.Path(f"{path}.txt").read_bytes() == expected

    os.remove(f"{path}.txt")
    assert strdump.dump(path, capture=True) == (status, out.decode(), err.decode())
    assert capfd.readouterr() == ("", "")
    assert pathlib.Path(f"{path}.txt").read_bytes() == expected


def test_records_carry_their_place_raw_bytes_and_cut_text():
    records = strdump.read(HAND).records
    assert [(r.group, r.record, r.offset, r.length, r.raw, r.text) for r in records] == [
        (1, 0, 1, 8, b"line\none", "line\none"),
        (2, 2, 9, 6, b"abc\0de", "abc"),
        (4, 6, 15, 5, b"\x82\xa0\r\n\x82", "\u3042\r\n\ufffd"),
        (6, 8, 20, 3, b"\0xy", ""),
        (7, 9, 23, 5, b'"q"\\\t', '"q"\\\t'),
    ]


@pytest.mark.parametrize("data,facts", [
    (b"", dict(no_header=True, table_cut=False, records_left_out=0)),
    # Record 1's string, 4 bytes at pool offset 2, ends past the 5-byte pool.
    (container([1, 1], [(3, 0), (4, 2)], b"abcde"),
     dict(no_header=False, table_cut=False, records_left_out=1, first_record=1,
          first_position=32 + 8 + 12)),
    # Two group entries announced, the file ends after the first.
    (container([1, 1], [(3, 0)], b"abc", group_table_size=0)[:36],
     dict(no_header=False, table_cut=True, cut_at_group=1)),
], ids=["no_header", "string_past_the_end", "group_table_cut"])
def test_damage_gives_the_facts_and_the_readable_records(data, facts):
    contents = strdump.read(data)
    damage = contents.damage
    assert damage is not None
    assert {key: getattr(damage, key) for key in facts} == facts
    if damage.records_left_out:
        assert damage.first_reason and damage.first_reason in damage.message
    if facts.get("records_left_out") == 1:
        assert [r.text for r in contents.records] == ["abc"]


class Fspath:
    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


def test_paths_and_bytes_like_sources_agree(tmp_path):
    data = SAMPLE.read_bytes()
    expected = strdump.read(data).records
    for source in (bytearray(data), memoryview(data), str(SAMPLE), SAMPLE, Fspath(str(SAMPLE)),
                   Fspath(os.fsencode(SAMPLE))):
        assert strdump.read(source).records == expected, type(source)
        assert strdump.listing(source) == strdump.listing(data), type(source)


def test_bytes_are_always_content_never_a_path():
    # A path's bytes read as a container: far too short for a header.
    contents = strdump.read(os.fsencode(SAMPLE)[:31])
    assert contents.records == () and contents.damage.no_header


CALLS = [
    ("read", lambda **given: strdump.read(**given).records),
    ("records", lambda **given: tuple(strdump.records(**given))),
    ("listing", lambda **given: strdump.listing(**given)),
    ("export", lambda **given: strdump.export(**given, format="jsonl", file="x.bin").data),
]


@pytest.mark.parametrize("name,call", CALLS, ids=[n for n, _ in CALLS])
def test_path_and_data_say_which_by_keyword(name, call):
    data = SAMPLE.read_bytes()
    expected = call(data=data)
    # A path as open() takes it, bytes included; the container's bytes as
    # any buffer, or a binary file.
    for path in (str(SAMPLE), os.fsencode(SAMPLE), SAMPLE, Fspath(os.fsencode(SAMPLE))):
        assert call(path=path) == expected, path
    for buffer in (bytearray(data), memoryview(data)):
        assert call(data=buffer) == expected
    with open(SAMPLE, "rb") as f:
        assert call(data=f) == expected
    # Bytes given without a keyword are the container, as they always were.
    assert call(source=data) == expected
    refused = [
        (dict(), TypeError, rf"^{name}\(\) takes one container: a source, path= or data=, not none$"),
        (dict(source=data, data=data), TypeError, r"not source and data=$"),
        (dict(path=SAMPLE, data=data), TypeError, r"not path= and data=$"),
        (dict(path=data[:8] + b"\0"), ValueError, rf"^{name}\(\): embedded null byte in path$"),
        (dict(path=bytearray(b"a.bin")), TypeError, r"path= takes a path \(str, bytes or os.PathLike\), not bytearray$"),
        (dict(data=str(SAMPLE)), TypeError, r"data= takes the container's bytes, not a path \(str\): pass path=$"),
        (dict(data=SAMPLE), TypeError, r"not a path \(PosixPath\): pass path=$"),
    ]
    for given, kind, message in refused:
        with pytest.raises(kind, match=message):
            call(**given)


def test_dump_takes_a_path_as_open_does_and_gives_one_type(tmp_path, capfd):
    path = tmp_path / "sample.bin"
    path.write_bytes(SAMPLE.read_bytes())
    for given in (str(path), os.fsencode(path), path):
        result = strdump.dump(given)
        assert type(result) is strdump.DumpResult and result == (0, None, None), given
        assert strdump.dump(given, capture=True) == (0, "", "")
    # The status alone was dump()'s result before: comparing with it says so.
    with pytest.raises(TypeError, match=r"^dump\(\) returns a DumpResult, not the status: compare dump\(...\)\.status$"):
        assert strdump.dump(path) == 0
    capfd.readouterr()


@pytest.mark.parametrize("bad", [42, None, 1.5])
def test_other_sources_are_refused(bad):
    with pytest.raises(TypeError):
        strdump.read(bad)
    with pytest.raises(TypeError):
        strdump.dump(bad)


def test_a_path_with_a_null_byte_is_refused():
    with pytest.raises(ValueError):
        strdump.read("examples\0sample.bin")


def unopenable(tmp_path):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    return [
        (tmp_path / "missing.bin", FileNotFoundError, errno.ENOENT),
        (tmp_path, IsADirectoryError, errno.EISDIR),
        ("", FileNotFoundError, errno.ENOENT),
        (fifo, OSError, None),
    ]


def test_unopenable_paths_raise_oserror_with_the_reason(tmp_path):
    for path, kind, number in unopenable(tmp_path):
        for function in (strdump.read, strdump.listing):
            with pytest.raises(kind) as raised:
                function(path)
            assert raised.value.errno == number, path
            if number is None:
                assert "not a regular file" in str(raised.value)
            else:
                assert raised.value.strerror == os.strerror(number)
                assert raised.value.filename == os.fspath(path)


def test_dump_of_an_unopenable_path_reports_as_the_command(tool, tmp_path, capfd):
    for path, _, _ in unopenable(tmp_path):
        status, out, err, listing = run_tool(tool, path)
        capfd.readouterr()
        assert strdump.dump(path).status == status == 1
        assert capfd.readouterr() == (out.decode(), err.decode())
        assert strdump.dump(path, capture=True) == (1, out.decode(), err.decode())
        assert listing is None or path == tmp_path


def test_threads_read_side_by_side():
    expected = strdump.read(SAMPLE).records
    results = []

    def work():
        for _ in range(200):
            results.append(strdump.read(SAMPLE).records == expected)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [True] * 800


def test_the_installed_version_is_the_projects():
    # One version for the package, the zip, the man page and the module.
    import importlib.metadata
    import re

    cmake = (SAMPLE.parents[1] / "CMakeLists.txt").read_text()
    assert importlib.metadata.version("strdump") == re.search(r"project\(strdump VERSION ([0-9.]+)", cmake).group(1)


def test_each_module_object_has_its_own_types():
    # Multi-phase initialisation: a second module object made from the same
    # extension shares no type with the first, and makes records of its own.
    import importlib.util
    from strdump import _strdump

    spec = importlib.util.find_spec("strdump._strdump")
    other = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(other)
    assert other.Record is not _strdump.Record and other.Walk is not _strdump.Walk
    data = SAMPLE.read_bytes()
    records, _ = other.read_bytes(data, "read")
    assert type(records[0]) is other.Record
    walk = other.walk(other.Walk, data, None, "records")
    assert type(next(walk)) is other.Record
    del other, records, walk


def test_walks_and_records_iterators_are_made_by_records_alone():
    from strdump import _strdump

    with pytest.raises(TypeError):
        _strdump.Walk()
    with pytest.raises(TypeError, match=r"call strdump\.records\(source\)"):
        strdump.Records(SAMPLE.read_bytes(), None, "records")
    with pytest.raises(TypeError):
        _strdump.walk(int, SAMPLE.read_bytes(), None, "records")


# The peak resident set of this process alone: ru_maxrss keeps the parent's
# peak across fork and exec, VmHWM starts afresh at exec.
LISTING_PEAK_SCRIPT = """
import sys, strdump
def peak():
    with open('/proc/self/status') as status:
        return next(int(line.split()[1]) for line in status if line.startswith('VmHWM:')) * 1024
data = open(sys.argv[1], 'rb').read()
before = peak()
listing = strdump.listing(data)
print(peak() - before, len(listing))
"""


@pytest.mark.skipif(not os.path.exists("/proc/self/status"), reason="needs Linux's /proc/self/status")
def test_listing_holds_the_input_and_the_listing_and_little_more(tmp_path):
    # A listing larger than its container (text of two-byte characters,
    # every record listed): growing the listing as it went held a copy of
    # most of it at its peak.
    text = "".join(chr(0x3041 + i % 80) for i in range(200)).encode("cp932")
    count = 300_000
    pool = text[:94] * count
    data = container([1] * count, [(94, 94 * k) for k in range(count)], pool)
    path = tmp_path / "wide.bin"
    path.write_bytes(data)
    done = subprocess.run([sys.executable, "-c", LISTING_PEAK_SCRIPT, str(path)], capture_output=True,
                          text=True, check=True)
    grown, size = map(int, done.stdout.split())
    assert size > len(data)
    assert grown <= size + (8 << 20), (grown, size, len(data))

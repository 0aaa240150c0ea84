"""What users of a compiled Python package expect of it: buffers taken only
as they are laid out, values that pickle and compare, errors that name the
call, messages kept on request, MemoryError out of memory, Ctrl-C heard,
the iterator, the version and the command line."""

import _thread
import array
import concurrent.futures
import copy
import importlib.metadata
import mmap
import os
import pickle
import re
import signal
import struct
import subprocess
import sys
import threading
import time

import pytest

import strdump
from conftest import HAND_POOL_CONTAINER, ROOT, SAMPLE, container, run_tool

HAND = HAND_POOL_CONTAINER


def many_records(count, text=b"abcdefghijklmnopqrst"):
    """A container of `count` groups of one record, every record the same string."""
    groups = struct.pack("<BBH", 0, 1, 0) * count
    records = struct.pack("<IiI", 0, len(text), 0) * count
    header = struct.pack("<8siII12s", b"", count, len(groups), len(records), b"")
    return header + groups + records + text


FUNCTIONS = [
    ("read", lambda s: strdump.read(s).records),
    ("listing", strdump.listing),
    ("records", lambda s: tuple(strdump.records(s))),
    ("export", lambda s: strdump.export(s, "jsonl", file="x.bin").data),
]


# ---- buffers ----

@pytest.mark.parametrize("name,function", FUNCTIONS, ids=[n for n, _ in FUNCTIONS])
def test_only_contiguous_buffers_of_bytes_are_taken(name, function):
    doubled = bytes(b for b in HAND for _ in range(2))
    refused = [
        (BufferError, memoryview(HAND)[::-1]),  # read forward it ran past its end
        (BufferError, memoryview(doubled)[::2]),  # its items are HAND, but strided
        (TypeError, memoryview(HAND[:len(HAND) // 4 * 4]).cast("I")),
        (TypeError, array.array("H", HAND[:len(HAND) // 2 * 2])),
    ]
    for kind, source in refused:
        with pytest.raises(kind, match=rf"^{name}\(\)"):
            function(source)
    expected = function(HAND)
    for source in (array.array("B", HAND), memoryview(HAND).cast("b"), memoryview(HAND).cast("c"),
                   memoryview(doubled)[::2].tobytes()):
        assert function(source) == expected, source
    # Two dimensions, laid out in one C-contiguous run.
    assert function(memoryview(HAND[:200]).cast("B", (20, 10))) == function(HAND[:200])


def test_an_mmap_is_read_as_the_container(tmp_path):
    path = tmp_path / "a.bin"
    path.write_bytes(SAMPLE.read_bytes())
    with open(path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
        assert strdump.read(mapped) == strdump.read(path)
        assert strdump.listing(mapped) == strdump.listing(path)


def test_a_buffer_too_large_for_a_container_is_refused_as_the_command_refuses_its_file(tool, tmp_path):
    # A sparse file: mapped, its 4 GiB are never read.
    path = tmp_path / "huge.bin"
    with open(path, "wb") as f:
        f.truncate((1 << 32) + 1)
    status, _, err, _ = run_tool(tool, path)
    reason = err.decode().rstrip("\n").split(": ", 2)[2]
    assert status == 1 and reason
    with open(path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
        for name, function in FUNCTIONS:
            with pytest.raises(ValueError) as raised:
                function(mapped)
            assert str(raised.value) == f"{name}(): {reason}"
    with pytest.raises(OSError, match=re.escape(reason)):
        strdump.read(path)


# ---- values ----

def test_records_damage_and_contents_pickle_copy_and_compare_by_value():
    for data in (HAND, SAMPLE.read_bytes()[:400]):
        contents = strdump.read(data)
        again = strdump.read(bytes(data))
        assert contents == again and contents is not again
        for value in (contents, contents.records[0], contents.damage):
            for made in (pickle.loads(pickle.dumps(value)), copy.copy(value), copy.deepcopy(value)):
                assert made == value and type(made) is type(value)
    records = strdump.read(HAND).records
    assert records[0] != records[1] and records[0] != tuple(records[0].__reduce__()[1])
    assert len({*records, *strdump.read(HAND).records}) == len(records)
    assert strdump.Record(*records[0].__reduce__()[1]) == records[0]
    assert strdump.read(HAND).damage != strdump.read(b"").damage


def test_a_text_made_when_first_asked_for_is_the_text_given_or_compared():
    # read() and records() decode a record's text at its first use, and hold
    # its raw bytes in the record until a bytes object is asked for; an
    # untouched record must still compare, hash and pickle by both.
    texts = texts_of(HAND)
    given = [strdump.Record(r.group, r.record, r.offset, r.length, r.raw, text)
             for r, text in zip(strdump.read(HAND).records, texts)]
    for fresh in (lambda: strdump.read(HAND).records, lambda: tuple(strdump.records(HAND))):
        assert list(fresh()) == given and given == list(fresh())
        assert [hash(r) for r in fresh()] == [hash(r) for r in given]
        assert [pickle.loads(pickle.dumps(r)).text for r in fresh()] == texts
        wrong = [strdump.Record(r.group, r.record, r.offset, r.length, r.raw, r.text + "x") for r in given]
        assert all(a != b and b != a for a, b in zip(fresh(), wrong))
        assert [repr(r) for r in fresh()] == [repr(r) for r in given]
        record = fresh()[0]
        assert record.text is record.text and record.raw is record.raw
        assert [r.raw for r in fresh()] == [r.raw for r in given]
        for other_raw in (lambda raw: raw[:-1] + bytes([raw[-1] ^ 1]), lambda raw: bytes([raw[0] ^ 1]) + raw[1:]):
            other = [strdump.Record(r.group, r.record, r.offset, r.length, other_raw(r.raw), r.text) for r in given]
            assert all(a != b and b != a for a, b in zip(fresh(), other))


def test_a_record_whose_length_is_not_its_bytes_is_refused():
    # The export writes the length as the count of raw's bytes: -5 would
    # have been 18446744073709551611.
    for length in (-5, 1, 3, -2**31):
        with pytest.raises(ValueError, match=rf"^Record\(\): length {length} is not the 2 bytes of raw$"):
            strdump.Record(0, 3, 0, length, b"ab", "ab")
    made = strdump.Record(0, 3, 0, 2, b"ab", "ab")
    assert made.length == 2 and pickle.loads(pickle.dumps(made)) == made


def test_reprs_say_what_they_hold():
    contents = strdump.read(container([1, 1], [(3, 0), (4, 2)], b"abcde"))
    assert repr(contents.records[0]) == "Record(group=0, record=0, offset=0x00000000, length=3, text='abc')"
    assert repr(contents).startswith("Contents(records=<1 record>, damage=Damage(no_header=False,")
    assert "records_left_out=1" in repr(contents.damage)
    assert str(contents.damage) == contents.damage.message
    assert repr(strdump.read(HAND)) == "Contents(records=<5 records>, damage=None)"


def test_contents_cannot_be_changed_in_place():
    contents = strdump.read(HAND)
    assert isinstance(contents.records, tuple)
    with pytest.raises(AttributeError):
        contents.records.append(contents)
    with pytest.raises(AttributeError):
        contents.records = []
    with pytest.raises(AttributeError):
        contents.records[0].text = "x"


def texts_of(data):
    return [r.text for r in strdump.read(data).records]


def test_records_cross_a_process_boundary():
    datas = [HAND, SAMPLE.read_bytes(), SAMPLE.read_bytes()[:400]]
    with concurrent.futures.ProcessPoolExecutor(2) as pool:
        assert list(pool.map(strdump.read, datas)) == [strdump.read(d) for d in datas]
        assert list(pool.map(texts_of, datas)) == [texts_of(d) for d in datas]


# ---- errors and files ----

@pytest.mark.parametrize("name,function", FUNCTIONS, ids=[n for n, _ in FUNCTIONS])
def test_errors_name_the_call_and_what_it_takes(name, function):
    for bad in (None, 42, 1.5, [1, 2]):
        with pytest.raises(TypeError) as raised:
            function(bad)
        assert str(raised.value) == (
            f"{name}() takes a path (str or os.PathLike), a bytes-like container or a file "
            f"opened in binary mode, not {type(bad).__name__}")
    with pytest.raises(TypeError, match=r"^dump\(\) takes a path \(str, bytes or os.PathLike\), not NoneType$"):
        strdump.dump(None)


@pytest.mark.parametrize("name,function", FUNCTIONS, ids=[n for n, _ in FUNCTIONS])
def test_a_file_opened_in_binary_mode_is_read_from_where_it_stands(name, function):
    with open(SAMPLE, "rb") as f:
        assert function(f) == function(SAMPLE)
    with open(SAMPLE, "rb", buffering=0) as f:
        f.read(10)
        assert function(f) == function(SAMPLE.read_bytes()[10:])
    with open(SAMPLE, encoding="latin-1") as f, pytest.raises(TypeError, match=r"binary mode \('rb'\)"):
        function(f)


# ---- dump ----

def test_dump_prints_after_what_python_printed_before(tmp_path):
    # Python's buffered output goes first, even into a pipe.
    script = ("import sys, strdump\n"
              "print('before')\n"
              "sys.stderr.write('err before\\n')\n"
              f"status = strdump.dump({str(tmp_path / 'missing.bin')!r}).status\n"
              f"status += strdump.dump({str(tmp_path / 'cut.bin')!r}).status\n"
              "print('after', status)\n")
    (tmp_path / "cut.bin").write_bytes(SAMPLE.read_bytes()[:400])
    buffered = {k: v for k, v in os.environ.items() if k != "PYTHONUNBUFFERED"}
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=buffered)
    assert done.stdout == "before\ncannot open infile\nafter 2\n"
    assert done.stderr.startswith("err before\nstrdump: ")


def test_dump_keeps_its_messages_on_request(tool, tmp_path, capfd):
    path = tmp_path / "cut.bin"
    path.write_bytes(SAMPLE.read_bytes()[:400])
    status, out, err, listing = run_tool(tool, path)
    os.remove(f"{path}.txt")
    capfd.readouterr()
    result = strdump.dump(path, capture=True)
    assert capfd.readouterr() == ("", "")
    assert isinstance(result, strdump.DumpResult)
    assert (result.status, result.stdout, result.stderr) == (status, out.decode(), err.decode()) != (1, "", "")
    assert (tmp_path / "cut.bin.txt").read_bytes() == listing


# ---- out of memory ----

OOM_SCRIPT = """
import resource, sys, strdump
data = open(sys.argv[1], 'rb').read()
# What the calls are given is made before the limit, which is then what
# the interpreter holds and sys.argv[2] bytes more: the calls run short.
translations = {k: '\\u3044' * 40 for k in range(len(strdump.read(data).records))}
records = strdump.read(data).records[:20000]
text = data[-80:].decode('cp932') * 20000
limit = int(open('/proc/self/statm').read().split()[0]) * resource.getpagesize() + int(sys.argv[2])
function = {'read': strdump.read, 'listing': strdump.listing,
            'records': lambda s: list(strdump.records(s)),
            'export': lambda s: strdump.export(s, 'po', date='2024-01-01 00:00+0000'),
            'apply': lambda s: strdump.apply(s, translations, grow=True, unchecked=True),
            'diff': lambda s: strdump.diff(s, strdump.apply(s, translations, grow=True, unchecked=True)),
            'export_records': lambda s: strdump.export_records(records, 'po', date='2024-01-01 00:00+0000'),
            'encode': lambda s: strdump.encode(text),
            'to_notation': lambda s: strdump.encode(strdump.to_notation(s), notation=True),
            }[sys.argv[3]]
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (limit, hard))
try:
    function(data if sys.argv[4] == 'bytes' else sys.argv[1])
    print('done')
except MemoryError:
    print('MemoryError')
resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
print(len(strdump.read(data).records))
"""


def test_out_of_memory_raises_memory_error_and_the_interpreter_goes_on(tmp_path):
    count = 100_000
    path = tmp_path / "big.bin"
    path.write_bytes(many_records(count, b"\x82\xa0" * 40))
    # The limit from what the interpreter holds with the container loaded
    # up to what the whole call needs; every call, each entry point of the
    # module.
    outcomes = []
    for function, kind in (("read", "bytes"), ("read", "path"), ("listing", "bytes"), ("records", "bytes"),
                           ("export", "bytes"), ("apply", "bytes"), ("diff", "bytes"), ("export_records", "bytes"),
                           ("encode", "bytes"), ("to_notation", "bytes")):
        for extra_mib in (1, 4, 8, 16, 32, 128):
            done = subprocess.run([sys.executable, "-c", OOM_SCRIPT, str(path), str(extra_mib << 20),
                                   function, kind], capture_output=True, text=True)
            assert (done.returncode, done.stderr) == (0, ""), (function, kind, extra_mib)
            first, last = done.stdout.split()
            assert first in ("done", "MemoryError") and last == str(count)
            outcomes.append((function, first))
    for function in {function for function, _ in outcomes}:
        assert (function, "MemoryError") in outcomes and (function, "done") in outcomes, function


# ---- large inputs ----

def test_a_huge_string_is_decoded_only_up_to_its_first_zero_byte(tmp_path):
    # 192 MiB of string, 5 characters of text: its raw bytes are held, its
    # text is never decoded past them, within a limit that a whole decoding
    # (two bytes a byte) would pass.
    size = 192 << 20
    data = container([1], [(size, 0)], b"hello\0" + b"\x82\xa0" * (size // 2))
    path = tmp_path / "huge.bin"
    path.write_bytes(data)
    del data
    script = ("import resource, sys, strdump\n"
              "data = open(sys.argv[1], 'rb').read()\n"
              "limit = int(open('/proc/self/statm').read().split()[0]) * resource.getpagesize()"
              f" + {size + (64 << 20)}\n"
              "resource.setrlimit(resource.RLIMIT_AS, (limit, resource.RLIM_INFINITY))\n"
              "r = strdump.read(data).records[0]\n"
              "print(r.text, len(r.raw))\n")
    done = subprocess.run([sys.executable, "-c", script, str(path)], capture_output=True, text=True)
    assert (done.returncode, done.stdout, done.stderr) == (0, f"hello {size}\n", "")


@pytest.fixture
def ctrl_c_raises():
    # A run started in the background of a shell inherits SIGINT ignored, and
    # Python then takes no Ctrl-C at all: Python's own handler for the test.
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    yield
    signal.signal(signal.SIGINT, previous)


@pytest.mark.parametrize("name,function", [FUNCTIONS[k] for k in (0, 1, 3)], ids=["read", "listing", "export"])
def test_ctrl_c_stops_a_long_call(name, function, ctrl_c_raises):
    data = many_records(1_000_000)
    start = time.perf_counter()
    function(data)
    whole = time.perf_counter() - start
    timer = threading.Timer(0.02, _thread.interrupt_main)
    start = time.perf_counter()
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        function(data)
        time.sleep(5)  # without a check inside the call, the interrupt lands here
    stopped = time.perf_counter() - start
    timer.join()
    assert stopped < whole / 2, (stopped, whole)


def test_the_iterator_holds_one_record_at_a_time():
    # 2,000 records of one 1 MiB string: read() holds 2 GiB of raw bytes,
    # the iterator one record's.
    text = b"x" * (1 << 20)
    data = many_records(2000, text)
    walk = strdump.records(data)
    seen = 0
    for record in walk:
        assert record.raw == text
        seen += 1
    assert seen == 2000 and walk.damage is None
    cut = many_records(3)[:-25]
    walk = strdump.records(cut)
    assert list(walk) == [] and walk.damage == strdump.read(cut).damage


# ---- metadata and the command line ----

def test_version_license_and_summary():
    cmake = (ROOT / "CMakeLists.txt").read_text()
    version = re.search(r"project\(strdump VERSION ([0-9.]+)", cmake).group(1)
    assert strdump.__version__ == importlib.metadata.version("strdump") == version
    metadata = importlib.metadata.metadata("strdump")
    assert metadata["License"] == "MIT"
    assert "string-table containers" in metadata["Summary"]


def test_python_m_strdump_does_the_commands_job_on_each_path(tool, tmp_path):
    good, cut, missing = tmp_path / "good.bin", tmp_path / "cut.bin", tmp_path / "missing.bin"
    good.write_bytes(SAMPLE.read_bytes())
    cut.write_bytes(SAMPLE.read_bytes()[:400])
    expected = {}
    for path in (good, cut, missing):
        expected[path] = run_tool(tool, path)
        if expected[path][3] is not None:
            os.remove(f"{path}.txt")

    def run(*args):
        return subprocess.run([sys.executable, "-m", "strdump", *map(str, args)], capture_output=True)

    done = run(good)
    assert (done.returncode, done.stdout, done.stderr) == (0, b"", b"")
    assert (tmp_path / "good.bin.txt").read_bytes() == expected[good][3]
    done = run(cut, missing, good)
    assert done.returncode == 1
    assert done.stdout == expected[missing][1]
    assert done.stderr == expected[cut][2]
    assert (tmp_path / "cut.bin.txt").read_bytes() == expected[cut][3]
    done = run("--help")
    assert done.returncode == 0 and b"PATH" in done.stdout and b"Exit status" in done.stdout
    done = run()
    assert done.returncode == 2 and b"usage:" in done.stderr

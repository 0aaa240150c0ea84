"""What the module does when memory runs out: a call of the module on a
container, each run in a fresh interpreter under an address-space limit
(as ulimit -v sets it), the limits spread evenly from what the interpreter
holds with the container and the call's arguments ready up to what the
whole call needs. Each run ends in one of: done, MemoryError (and the
interpreter then goes on to read a small container), another exception, or
the process killed by a signal (an abort, a segmentation fault). Prints the
count of each outcome, for each call.

Usage: python3 bench/python_out_of_memory.py CONTAINER [RUNS] [CALL...]
CALL is one of read (the default), listing, records, export,
export_records, apply, diff, encode, to_notation, dump, Record, or all:
every entry point of the module. apply writes a translation of the
container's own length into every listed record, with grow.
"""

import collections
import signal
import subprocess
import sys

CALLS = ["read", "listing", "records", "export", "export_records", "apply", "diff", "encode",
         "to_notation", "dump", "Record"]

CHILD = """
import os, resource, sys, tempfile, strdump
data = open(sys.argv[1], 'rb').read()
# The arguments are made before the limit: the call alone runs short.
records = strdump.read(data).records
translations = [(r.record, strdump.to_notation(r.raw), '\\u3044' * max(1, r.length // 2)) for r in records]
text = ''.join(r.text for r in records[:20000])
path = os.path.join(tempfile.mkdtemp(), 'c.bin')
with open(path, 'wb') as f:
    f.write(data)
call = {'read': lambda: strdump.read(data),
        'listing': lambda: strdump.listing(data),
        'records': lambda: list(strdump.records(data)),
        'export': lambda: strdump.export(data, 'po', date='2024-01-01 00:00+0000'),
        'export_records': lambda: strdump.export_records(records, 'po', date='2024-01-01 00:00+0000'),
        'apply': lambda: strdump.apply(data, translations, grow=True),
        'diff': lambda: strdump.diff(data, data[:len(data) // 2]),
        'encode': lambda: strdump.encode(text),
        'to_notation': lambda: strdump.to_notation(data),
        'dump': lambda: strdump.dump(path, capture=True),
        'Record': lambda: [strdump.Record(r.group, r.record, r.offset, r.length, r.raw, r.text)
                           for r in records]}[sys.argv[3]]
if sys.argv[2] == 'measure':
    page = resource.getpagesize()
    before = int(open('/proc/self/statm').read().split()[0]) * page
    call()
    print(before, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024)
    sys.exit()
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (int(sys.argv[2]), hard))
try:
    call()
    outcome = 'done'
except MemoryError:
    outcome = 'MemoryError'
except BaseException as e:
    outcome = type(e).__name__
resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
strdump.read(data[:4096])
print(outcome)
"""


def run_call(path, runs, call):
    measured = subprocess.run([sys.executable, "-c", CHILD, path, "measure", call],
                              capture_output=True, text=True, check=True).stdout.split()
    low, peak = int(measured[0]), int(measured[1])
    # The peak is resident memory; address space runs ahead of it, so the
    # limits go a quarter past it.
    high = low + (peak * 5 // 4 - low if peak > low else 256 << 20)
    outcomes = collections.Counter()
    for k in range(runs):
        limit = low + (high - low) * k // max(runs - 1, 1)
        done = subprocess.run([sys.executable, "-c", CHILD, path, str(limit), call],
                              capture_output=True, text=True)
        if done.returncode < 0:
            outcome = f"killed by {signal.Signals(-done.returncode).name}"
        elif done.returncode != 0:
            last = done.stderr.strip().splitlines()[-1:] or [f"status {done.returncode}"]
            outcome = f"failed: {last[0][:80]}"
        else:
            outcome = done.stdout.strip()
        outcomes[outcome] += 1
    print(f"{call}() of {path}: {runs} runs, limits {low >> 20} to {high >> 20} MiB")
    for outcome, count in outcomes.most_common():
        print(f"{count:5d}  {outcome}")
    return outcomes


def main():
    path = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 70
    calls = sys.argv[3:] or ["read"]
    if calls == ["all"]:
        calls = CALLS
    for call in calls:
        if call not in CALLS:
            sys.exit(f"python_out_of_memory.py: {call}: not a call; one of {', '.join(CALLS)} or all")
    total = collections.Counter()
    for call in calls:
        total.update(run_call(path, runs, call))
    if len(calls) > 1:
        print(f"all {len(calls)} calls: {sum(total.values())} runs")
        for outcome, count in total.most_common():
            print(f"{count:5d}  {outcome}")


if __name__ == "__main__":
    main()

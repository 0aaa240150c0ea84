"""The Python module's calls on one large container, side by side in one run:
dump() (the command's job, the floor), listing(), read(), read() with every
text asked for, iterating records(), and export() as JSON Lines. Each call
runs ROUNDS times, each time in a fresh interpreter, the calls taking turns;
the figures are the median wall time of the call alone and the median peak
resident set of the whole interpreter, with the interpreter's own start
(import strdump, nothing read) given apart.

Usage: python3 bench/python_module.py CONTAINER [ROUNDS]
(bench/python_module.sh makes the container and runs this with the module
installed in build/venv.)
"""

import os
import statistics
import subprocess
import sys

CALLS = {
    "start": "pass",
    "dump": "strdump.dump(path)",
    "listing": "strdump.listing(path)",
    "read": "strdump.read(path)",
    # Records decode their text when it is first asked for: the cost of
    # read() for a caller who looks at every text.
    "read+text": "for r in strdump.read(path).records: r.text",
    "records": "for r in strdump.records(path): pass",
    "export": "strdump.export(path, 'jsonl')",
}

CHILD = """
import resource, sys, time, strdump
path = sys.argv[1]
start = time.perf_counter()
{call}
took = time.perf_counter() - start
print(took, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
"""


def run(call, path):
    done = subprocess.run([sys.executable, "-c", CHILD.format(call=call), path],
                          capture_output=True, text=True, check=True)
    seconds, kib = done.stdout.split()
    return float(seconds), int(kib) / 1024


def main():
    path = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    size = os.path.getsize(path) / (1 << 20)
    results = {name: [] for name in CALLS}
    for _ in range(rounds):
        for name, call in CALLS.items():
            results[name].append(run(call, path))
    listing_mib = os.path.getsize(path + ".txt") / (1 << 20)
    print(f"container {size:.1f} MiB, listing {listing_mib:.1f} MiB, {rounds} rounds, medians")
    print(f"{'call':10} {'time s':>8} {'x dump':>7} {'peak MiB':>9} {'x input':>8}")
    dump_time = statistics.median(t for t, _ in results["dump"])
    for name in CALLS:
        seconds = statistics.median(t for t, _ in results[name])
        peak = statistics.median(m for _, m in results[name])
        ratio = f"{seconds / dump_time:7.2f}" if name != "start" else f"{'':7}"
        print(f"{name:10} {seconds:8.3f} {ratio} {peak:9.1f} {peak / size:8.2f}")


if __name__ == "__main__":
    main()

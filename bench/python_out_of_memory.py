"""What the module does when memory runs out: read() (or another call) of a
container, each run in a fresh interpreter under an address-space limit
(as ulimit -v sets it), the limits spread evenly from what the interpreter
holds with the container loaded up to what the whole call needs. Each run
ends in one of: done, MemoryError (and the interpreter then goes on to read
a small container), another exception, or the process killed by a signal
(an abort, a segmentation fault). Prints the count of each outcome.

Usage: python3 bench/python_out_of_memory.py CONTAINER [RUNS] [CALL]
CALL is read (the default), listing or records.
"""

import collections
import signal
import subprocess
import sys

CHILD = """
import resource, sys, strdump
data = open(sys.argv[1], 'rb').read()
call = {'read': strdump.read, 'listing': strdump.listing,
        'records': lambda s: list(strdump.records(s))}[sys.argv[3]]
if sys.argv[2] == 'measure':
    page = resource.getpagesize()
    before = int(open('/proc/self/statm').read().split()[0]) * page
    call(data)
    print(before, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024)
    sys.exit()
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (int(sys.argv[2]), hard))
try:
    call(data)
    outcome = 'done'
except MemoryError:
    outcome = 'MemoryError'
except BaseException as e:
    outcome = type(e).__name__
resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
strdump.read(data[:4096])
print(outcome)
"""


def main():
    path = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 70
    call = sys.argv[3] if len(sys.argv) > 3 else "read"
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


if __name__ == "__main__":
    main()

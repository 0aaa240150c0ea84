#!/usr/bin/python3
"""A stand-in for a translation program, as strkit pretranslate runs one:
JSON Lines {"key", "text"} on standard input, {"key", "translation"} on
standard output. The first argument says how it behaves:

  upper                 every text in upper case
  drop-token            upper case, without the token ⟪1⟫
  merge-lines           upper case, each line feed a space
  fail-after N STATE    answers N entries in all (counted across runs in the
                        file STATE), then exits with status 1
  sleep SECONDS         upper case after sleeping, once for each run
  garbage               one good answer, then a line that is not JSON, and
                        a complaint on standard error
  sleep-with-child SECONDS PIDS
                        starts a process that sleeps, writes its own and
                        that process's ids to PIDS, and sleeps
  args FILE ARGS...     writes ARGS to FILE as a JSON list, answers nothing

--log FILE (last) appends every key received to FILE."""

import json
import os
import sys
import time

args = sys.argv[1:]
log = None
if len(args) >= 2 and args[-2] == "--log":
    log = args[-1]
    args = args[:-2]
mode = args[0]
entries = [json.loads(line) for line in sys.stdin if line.strip()]
if log:
    with open(log, "a", encoding="utf-8") as f:
        for e in entries:
            f.write(e["key"] + "\n")


def answer(key, translation):
    sys.stdout.write(json.dumps({"key": key, "translation": translation}, ensure_ascii=False) + "\n")
    sys.stdout.flush()


if mode == "args":
    with open(args[1], "w", encoding="utf-8") as f:
        json.dump(args[2:], f)
    sys.exit(0)
if mode == "sleep-with-child":
    import subprocess
    child = subprocess.Popen(["sleep", args[1]])
    with open(args[2], "w") as f:
        f.write("%d %d\n" % (os.getpid(), child.pid))
    time.sleep(float(args[1]))
if mode == "sleep":
    time.sleep(float(args[1]))
if mode == "fail-after":
    limit, state = int(args[1]), args[2]
    done = int(open(state).read()) if os.path.exists(state) else 0
    for e in entries:
        if done == limit:
            sys.exit(1)
        answer(e["key"], e["text"].upper())
        done += 1
        with open(state, "w") as f:
            f.write(str(done))
    sys.exit(0)
if mode == "disorder":
    # Last entry first, in JSON spelt several ways (escaped or not, a member
    # of another kind), then one key again and one not in the batch.
    for n, e in enumerate(reversed(entries)):
        obj = {"translation": e["text"].upper(), "key": e["key"]}
        if n % 3 == 2:
            obj["score"] = 0.5
        sys.stdout.write(json.dumps(obj, ensure_ascii=n % 2 == 1) + "\n")
    answer(entries[-1]["key"], "AGAIN")
    answer("record:99", "STRAY")
    sys.exit(0)
for n, e in enumerate(entries):
    text = e["text"].upper()
    if mode == "drop-token":
        text = text.replace("\u27ea1\u27eb", "")
    elif mode == "merge-lines":
        text = text.replace("\n", " ")
    elif mode == "garbage" and n == 1:
        sys.stdout.write("this is not an answer\n")
        sys.stderr.write("mock: gave up\n")
        sys.exit(0)
    answer(e["key"], text)

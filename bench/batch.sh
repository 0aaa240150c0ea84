#!/usr/bin/env bash
# Many small files: FILES containers of about 20 KiB (1,000 by default, made
# by the seeded generator, 385 strings each), listed side by side (hyperfine,
# medians):
#   - module: the Python module in one process, strdump.dump per path
#     (bench/batch_module.py);
#   - python: a plain Python script with the built-in cp932 codec doing the
#     same job in one process (bench/batch_cp932.py);
#   - strdump: the command once per file, started by xargs -n1;
#   - cp: `cp FILE FILE.copy` once per file, started by xargs (-I, which runs
#     one command per line as -n1 does): a process per file that does next
#     to nothing, the floor for one process per file;
#   - copy: a Python loop that reads each file and writes its bytes to
#     FILE.copy in one process (bench/batch_copy.py): the file system's
#     share of the one-process runs, the floor for them.
# The last line prints the ratios.
#
# Usage: bench/batch.sh   (ROUNDS=3 RUNS=2 FILES=1000 by default)
# The commands take turns, ROUNDS rounds of RUNS runs each, as in run.sh.
# The containers go to build/bench-data/batch; the command is the release
# preset's build/release/strdump, the module is installed with pip into
# build/bench-venv.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
rounds=${ROUNDS:-3}
runs=${RUNS:-2}
files=${FILES:-1000}
python=/usr/bin/python3

need=()
for p in hyperfine libbenchmark-dev python3-dev python3-venv python3-pip python3-setuptools \
         python3-wheel; do
  dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done
if ((${#need[@]})); then
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${need[@]}"
fi

cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
cmake --preset bench >/dev/null
cmake --build --preset bench --target make_bench_container >/dev/null
tool=$root/build/release/strdump
venv=$root/build/bench-venv
if [[ ! -x $venv/bin/python ]]; then
  "$python" -m venv --system-site-packages "$venv"
fi
"$venv/bin/pip" install -q --no-index --no-build-isolation "$root" >/dev/null

data=$root/build/bench-data/batch
mkdir -p "$data"
cd "$data"
rm -f list
for i in $(seq -f %04g "$files"); do
  # Seeded, so the files made once stay valid.
  [[ -s c$i.bin ]] || "$root/build/bench/bench/make_bench_container" "c$i.bin" 385 "$((10#$i))" >/dev/null
  echo "c$i.bin" >>list
done
total=$(cat $(cat list) | wc -c)

# What the module writes is what the command writes.
xargs -n1 "$tool" <list
for f in $(cat list); do mv "$f.txt" "$f.expected"; done
"$venv/bin/python" "$root/bench/batch_module.py" list
same=yes
for f in $(cat list); do cmp -s "$f.txt" "$f.expected" || same=no; done

# Every timed run creates its outputs afresh, as a first extraction does.
# Rewriting the last run's files instead would time the disk: ext4 flushes
# a file that is truncated and written again when it is closed, and the next
# truncation waits for that write to finish.
clear_listings="rm -f c*.bin.txt"
clear_copies="rm -f c*.bin.copy"
echo "machine: $(nproc) cores, $(uname -r), load: $(cut -d' ' -f1-3 /proc/loadavg)"
rm -f batch_*.json
for round in $(seq "$rounds"); do
  hyperfine --style none --warmup 1 --runs "$runs" --export-json "batch_$round.json" \
    --prepare "$clear_listings" --prepare "$clear_listings" --prepare "$clear_listings" \
    --prepare "$clear_copies" --prepare "$clear_copies" \
    -n module "$venv/bin/python $root/bench/batch_module.py list" \
    -n python "$python $root/bench/batch_cp932.py list" \
    -n strdump "xargs -n1 $tool < list" \
    -n cp "xargs -I{} cp {} {}.copy < list" \
    -n copy "$python $root/bench/batch_copy.py list" >/dev/null 2>&1
done

"$python" - "$files" "$total" "$same" batch_*.json <<'PY'
import json, statistics, sys

files, total, same, paths = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4:]
times, user, system = {}, {}, {}
for path in paths:
    for r in json.load(open(path))["results"]:
        times.setdefault(r["command"], []).extend(r["times"])
        user.setdefault(r["command"], []).append(r["user"])
        system.setdefault(r["command"], []).append(r["system"])
median = {name: 1000 * statistics.median(t) for name, t in times.items()}
rows = [("module", "strdump.dump per path, one Python process"),
        ("python", "plain Python script, cp932 codec, one process"),
        ("strdump", "strdump once per file (xargs -n1)"),
        ("cp", "cp FILE FILE.copy once per file (xargs)"),
        ("copy", "read and write each file, one Python process")]
print(f"{files} containers, {total / files / 1024:.1f} KiB on average; "
      f"module listings identical to strdump's: {same}")
print()
print("| command | median | CPU, user + sys (mean) | per file |")
print("|---|---|---|---|")
for name, what in rows:
    print(f"| {what} | {median[name]:.1f} ms | {1000 * statistics.mean(user[name]):.1f} + "
          f"{1000 * statistics.mean(system[name]):.1f} ms | {1000 * median[name] / files:.1f} us |")
print()
print(f"ratios: python / module = {median['python'] / median['module']:.1f} (target >= 10), "
      f"strdump per file / module = {median['strdump'] / median['module']:.1f} (target >= 20), "
      f"strdump per file / cp per file = {median['strdump'] / median['cp']:.2f}, "
      f"module / copy in one process = {median['module'] / median['copy']:.2f}")
PY

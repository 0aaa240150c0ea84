#!/usr/bin/env bash
# Times builds as tools/compare_builds.py takes them (DIR/strdump,
# DIR/strkit, DIR/python/strdump) side by side on the container of
# bench/run.sh: strdump, `strkit list -o FILE`, `strkit export` as JSON Lines
# and as PO, and the module's listing() when DIR has it; and on the FILES
# small containers of bench/strkit.sh, `strkit export` and `strkit dump` of
# their folder. The builds'
# commands take turns within each hyperfine run (ROUNDS rounds of RUNS runs),
# so that a busy spell on a shared machine falls on all of them; it prints
# each command's median wall time, mean user + system time and peak memory
# (GNU time, median of three runs).
#
# Usage: tools/compare_bench.sh DIR [DIR...]   (ROUNDS=3 RUNS=3 STRINGS=2000000 FILES=1000 by default)
# The container is made with the bench preset's generator (seed 1, as
# bench/run.sh makes it) in BENCH_DATA (build/bench-data by default).
set -euo pipefail
if (($# < 1)); then
  echo "usage: $0 DIR [DIR...]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
dirs=()
for d in "$@"; do dirs+=("$(cd "$d" && pwd)"); done
rounds=${ROUNDS:-3}
runs=${RUNS:-3}
strings=${STRINGS:-2000000}
files=${FILES:-1000}
python=${PYTHON:-/usr/bin/python3}
data=${BENCH_DATA:-$root/build/bench-data}

command -v hyperfine >/dev/null && [[ -x /usr/bin/time ]] || {
  echo "$0: needs hyperfine and GNU time (apt-get install -y hyperfine time)" >&2
  exit 1
}
make_container=$root/build/bench/bench/make_bench_container
if [[ ! -x $make_container ]]; then
  (cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench --target make_bench_container >/dev/null)
fi
mkdir -p "$data"
cd "$data"
input=c$strings.bin
[[ -s $input ]] || "$make_container" "$input" "$strings" 1 >/dev/null
mkdir -p batch
for i in $(seq -f %04g "$files"); do
  # Seeded as bench/batch.sh and bench/strkit.sh seed them, so the files are shared.
  [[ -s batch/c$i.bin ]] || "$make_container" "batch/c$i.bin" 385 "$((10#$i))" >/dev/null
done

commands=()
names=()
for i in "${!dirs[@]}"; do
  d=${dirs[$i]}
  names+=("$i:strdump") && commands+=("$d/strdump $input")
  names+=("$i:list") && commands+=("$d/strkit list $input -o out-$i-list.txt")
  names+=("$i:export-jsonl") && commands+=("$d/strkit export --format jsonl -o out-$i-jsonl $input")
  names+=("$i:export-po") && commands+=("$d/strkit export --format po -o out-$i-po $input")
  names+=("$i:batch-export") && commands+=("$d/strkit export --name 'c*.bin' -o out-$i-batch batch")
  names+=("$i:batch-dump") && commands+=("$d/strkit dump --name 'c*.bin' batch")
  if compgen -G "$d/python/strdump/_strdump*" >/dev/null; then
    names+=("$i:module-listing")
    commands+=("env PYTHONPATH=$d/python $python -c 'import strdump, sys; strdump.listing(sys.argv[1])' $input")
  fi
done
args=()
for k in "${!commands[@]}"; do args+=(-n "${names[$k]}" "${commands[$k]}"); done

echo "machine: $(nproc) cores, load before: $(cut -d' ' -f1-3 /proc/loadavg); $strings strings, $(stat -c %s "$input") bytes; $files small containers"
for i in "${!dirs[@]}"; do echo "$i: ${dirs[$i]} $(cat "${dirs[$i]}/COMMIT" 2>/dev/null || true)"; done
rm -f compare_bench_*.json
for round in $(seq "$rounds"); do
  hyperfine --style none --warmup 1 --runs "$runs" --export-json "compare_bench_$round.json" \
    --prepare "rm -rf out-* batch/*.txt" "${args[@]}" >/dev/null 2>&1
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

# Peak resident memory in KiB, the median of three runs.
peak() {
  for _ in 1 2 3; do
    rm -rf out-* batch/*.txt
    /usr/bin/time -f '%M' bash -c "$1" 2>&1 >/dev/null | tail -n 1
  done | sort -n | sed -n 2p
}
echo
echo "| build:command | median | mean user + sys | runs | peak RSS |"
echo "|---|---|---|---|---|"
for k in "${!commands[@]}"; do
  rss=$(peak "${commands[$k]}")
  "$python" - "${names[$k]}" "$rss" compare_bench_*.json <<'PY'
import json, statistics, sys
name, rss, files = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
times, user, system = [], [], []
for f in files:
    for r in json.load(open(f))["results"]:
        if r["command"] == name:
            times += r["times"]
            user.append(r["user"])
            system.append(r["system"])
print("| %s | %.1f ms | %.1f + %.1f ms | %d | %.1f MiB |" % (
    name, 1000 * statistics.median(times), 1000 * statistics.mean(user), 1000 * statistics.mean(system),
    len(times), rss / 1024))
PY
done
rm -rf out-* batch/*.txt

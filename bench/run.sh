#!/usr/bin/env bash
# End-to-end figures for strdump, side by side with what bounds them:
#   1. on a container of 2,000,000 strings (hyperfine, medians):
#      - strdump on the container;
#      - the I/O floor: cat CONTAINER > /dev/null, then dd writing as many
#        bytes as the listing has, in 1 MiB blocks, to a file in the same
#        directory as the listing (a file, not /dev/null: strdump stores its
#        listing in the page cache of that disk, so the floor does too);
#      - iconv -f CP932 -t UTF-16LE over the container's string pool alone
#        (extracted beforehand), its output also to a file there;
#      and the ratios, and strdump's peak resident memory against the input;
#   2. the scaling of time and memory at 0.5, 1, 2 and 4 million strings;
#   3. the micro-benchmarks (Google Benchmark) of decoding and line writing.
#
# The timed runs come in ROUNDS rounds of RUNS runs of each command, the
# commands taking turns, so that a busy spell on a shared machine falls on
# all of them rather than on one; medians are over all runs.
#
# Usage: bench/run.sh            (ROUNDS=5 RUNS=3 by default)
# Containers and outputs go to build/bench-data; the tool is built with the
# bench preset into build/bench.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
rounds=${ROUNDS:-5}
runs=${RUNS:-3}

need=()
command -v hyperfine >/dev/null || need+=(hyperfine)
[[ -x /usr/bin/time ]] || need+=(time)
dpkg -s libbenchmark-dev >/dev/null 2>&1 || need+=(libbenchmark-dev)
if ((${#need[@]})); then
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${need[@]}"
fi

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
tool=$root/build/bench/strdump
make_container=$root/build/bench/bench/make_bench_container

data=$root/build/bench-data
mkdir -p "$data"
cd "$data"

# Seeded, so a container made once stays valid.
container() {
  local strings=$1 file=c$1.bin
  [[ -s $file ]] || "$make_container" "$file" "$strings" 1 >/dev/null
  echo "$file"
}

# Peak resident set of one run, in KiB (median of three).
peak_rss() {
  for _ in 1 2 3; do
    /usr/bin/time -v "$tool" "$1" 2>&1 >/dev/null | awk -F: '/Maximum resident/ {print $2 + 0}'
  done | sort -n | sed -n 2p
}

# Median wall time and mean user and system time, in ms, of command NAME over
# the hyperfine JSON files given: "median user system".
summary() {
  python3 - "$@" <<'EOF'
import json, statistics, sys
name, files = sys.argv[1], sys.argv[2:]
times, user, system = [], [], []
for f in files:
    for r in json.load(open(f))["results"]:
        if r["command"] == name:
            times += r["times"]
            user.append(r["user"])
            system.append(r["system"])
print("%.1f %.1f %.1f" % (1000 * statistics.median(times), 1000 * statistics.mean(user),
                          1000 * statistics.mean(system)))
EOF
}

ratio() { python3 -c "print('%.2f' % ($1 / $2))"; }

echo "machine: $(nproc) cores, $(uname -r), huge pages: $(cat /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null || echo n/a), load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "timed runs: $rounds rounds of $runs runs of each command"

# 1. Side by side on 2,000,000 strings.
main=$(container 2000000)
"$tool" "$main"
listing_size=$(stat -c %s "$main.txt")
read -r group_bytes record_bytes < <(od -An -tu4 -j12 -N8 "$main")
pool_start=$((32 + group_bytes + record_bytes))
tail -c +$((pool_start + 1)) "$main" >pool.bin
input_size=$(stat -c %s "$main")
# The same bytes with group_count 0: strdump loads them all and lists nothing.
cp "$main" load_only.bin
printf '\0\0\0\0' | dd of=load_only.bin bs=1 seek=8 conv=notrunc status=none

rm -f side_*.json
for round in $(seq "$rounds"); do
  hyperfine --style none --warmup 1 --runs "$runs" --export-json "side_$round.json" \
    -n strdump "$tool $main" \
    -n floor "cat $main > /dev/null && dd if=/dev/zero of=floor.out bs=1M count=$listing_size iflag=count_bytes status=none" \
    -n iconv "iconv -f CP932 -t UTF-16LE pool.bin > pool.u16" \
    -n load "$tool load_only.bin" \
    -n cat "cat $main > /dev/null" \
    -n dd "dd if=/dev/zero of=floor.out bs=1M count=$listing_size iflag=count_bytes status=none" >/dev/null 2>&1
done
read -r t_tool u_tool s_tool < <(summary strdump side_*.json)
read -r t_floor u_floor s_floor < <(summary floor side_*.json)
read -r t_iconv u_iconv s_iconv < <(summary iconv side_*.json)
read -r t_load u_load s_load < <(summary load side_*.json)
read -r t_cat u_cat s_cat < <(summary cat side_*.json)
read -r t_dd u_dd s_dd < <(summary dd side_*.json)
rss=$(peak_rss "$main")

echo
echo "## 2,000,000 strings: input $((input_size / 1024)) KiB (pool $(((input_size - pool_start) / 1024)) KiB), listing $((listing_size / 1024)) KiB"
echo
echo "| measure | median | CPU, user + sys (mean) | ratio | target |"
echo "|---|---|---|---|---|"
echo "| strdump | $t_tool ms | $u_tool + $s_tool ms | | |"
echo "| I/O floor (cat + dd) | $t_floor ms | $u_floor + $s_floor ms | strdump / floor = $(ratio "$t_tool" "$t_floor") | <= 1.5 |"
echo "| iconv CP932 to UTF-16LE, pool only | $t_iconv ms | $u_iconv + $s_iconv ms | strdump / iconv = $(ratio "$t_tool" "$t_iconv") | < 1 |"
echo "| strdump peak RSS | $((rss / 1024)) MiB | | RSS - input = $(python3 -c "print('%.1f' % (($rss * 1024 - $input_size) / 2**20))") MiB | <= 16 MiB |"
echo
echo "Where the time goes:"
echo
echo "| measure | median | CPU, user + sys (mean) |"
echo "|---|---|---|"
echo "| strdump, group_count 0: the load alone | $t_load ms | $u_load + $s_load ms |"
echo "| cat alone: the floor's read | $t_cat ms | $u_cat + $s_cat ms |"
echo "| dd alone: the floor's write | $t_dd ms | $u_dd + $s_dd ms |"
echo "| strdump less its load: walk, decode, format, store | $(python3 -c "print('%.1f' % ($t_tool - $t_load))") ms | |"

# 2. Scaling.
sizes=(500000 1000000 2000000 4000000)
rm -f scale_*.json
for strings in "${sizes[@]}"; do
  file=$(container "$strings")
  "$tool" "$file"
done
for round in $(seq "$rounds"); do
  for strings in "${sizes[@]}"; do
    hyperfine --style none --warmup 1 --runs "$runs" --export-json "scale_${strings}_$round.json" \
      -n "$strings" "$tool c$strings.bin" >/dev/null 2>&1
  done
done
echo
echo "## Scaling"
echo
echo "| strings | input | listing | median | CPU, user + sys | per string | peak RSS | RSS - input |"
echo "|---|---|---|---|---|---|---|---|"
for strings in "${sizes[@]}"; do
  file=c$strings.bin
  read -r t u s < <(summary "$strings" scale_"$strings"_*.json)
  size=$(stat -c %s "$file")
  out=$(stat -c %s "$file.txt")
  kib=$(peak_rss "$file")
  python3 -c "
n, size, out, t, u, s, kib = $strings, $size, $out, $t, $u, $s, $kib
print('| %.1f M | %.1f MiB | %.1f MiB | %.1f ms | %.1f + %.1f ms | %.1f ns | %.1f MiB | %.1f MiB |' % (
    n / 1e6, size / 2**20, out / 2**20, t, u, s, t * 1e6 / n, kib / 1024, (kib * 1024 - size) / 2**20))"
done

# 3. Micro-benchmarks of the decoder and the line writer.
echo
echo "## Micro-benchmarks"
echo
"$root/build/bench/bench/strdump_bench" --benchmark_min_time=0.5 2>/dev/null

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
# Usage: bench/run.sh            (RUNS=N for another number of timed runs)
# Containers and outputs go to build/bench-data; the tool is built with the
# bench preset into build/bench.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${RUNS:-15}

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

median_ms() {  # JSON from hyperfine, index of the command
  python3 -c 'import json,sys; print("%.1f" % (1000 * json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["median"]))' "$1" "$2"
}

cpu_ms() {  # mean user + system time, which waiting for a shared core does not inflate
  python3 -c 'import json,sys; r = json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]; print("%.1f + %.1f" % (1000 * r["user"], 1000 * r["system"]))' "$1" "$2"
}

echo "machine: $(nproc) cores, $(uname -r), huge pages: $(cat /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null || echo n/a), load: $(cut -d' ' -f1-3 /proc/loadavg)"

# 1. Side by side on 2,000,000 strings.
main=$(container 2000000)
"$tool" "$main"
listing_size=$(stat -c %s "$main.txt")
read -r group_bytes record_bytes < <(od -An -tu4 -j12 -N8 "$main")
pool_start=$((32 + group_bytes + record_bytes))
tail -c +$((pool_start + 1)) "$main" >pool.bin
input_size=$(stat -c %s "$main")

hyperfine --style basic --warmup 3 --runs "$runs" --export-json side_by_side.json \
  -n strdump "$tool $main" \
  -n "I/O floor" "cat $main > /dev/null && dd if=/dev/zero of=floor.out bs=1M count=$listing_size iflag=count_bytes status=none" \
  -n "iconv, pool only" "iconv -f CP932 -t UTF-16LE pool.bin > pool.u16"

t_tool=$(median_ms side_by_side.json 0)
t_floor=$(median_ms side_by_side.json 1)
t_iconv=$(median_ms side_by_side.json 2)
rss=$(peak_rss "$main")

echo
echo "## 2,000,000 strings: input $((input_size / 1024)) KiB (pool $(((input_size - pool_start) / 1024)) KiB), listing $((listing_size / 1024)) KiB"
echo
echo "| measure | median | CPU, user + sys (mean) | ratio | target |"
echo "|---|---|---|---|---|"
echo "| strdump | $t_tool ms | $(cpu_ms side_by_side.json 0) ms | | |"
echo "| I/O floor (cat + dd) | $t_floor ms | $(cpu_ms side_by_side.json 1) ms | strdump / floor = $(python3 -c "print('%.2f' % ($t_tool / $t_floor))") | <= 1.5 |"
echo "| iconv CP932 to UTF-16LE, pool only | $t_iconv ms | $(cpu_ms side_by_side.json 2) ms | strdump / iconv = $(python3 -c "print('%.2f' % ($t_tool / $t_iconv))") | < 1 |"
echo "| strdump peak RSS | $((rss / 1024)) MiB | | RSS - input = $(python3 -c "print('%.1f' % (($rss * 1024 - $input_size) / 2**20))") MiB | <= 16 MiB |"

# 2. Scaling.
echo
echo "## Scaling"
echo
echo "| strings | input | listing | median | per string | peak RSS | RSS - input |"
echo "|---|---|---|---|---|---|---|"
for strings in 500000 1000000 2000000 4000000; do
  file=$(container "$strings")
  "$tool" "$file"
  hyperfine --style none --warmup 2 --runs "$runs" --export-json "scale_$strings.json" "$tool $file" >/dev/null 2>&1
  t=$(median_ms "scale_$strings.json" 0)
  size=$(stat -c %s "$file")
  out=$(stat -c %s "$file.txt")
  kib=$(peak_rss "$file")
  python3 -c "
s, size, out, t, kib = $strings, $size, $out, $t, $kib
print('| %.1f M | %.1f MiB | %.1f MiB | %.1f ms | %.1f ns | %.1f MiB | %.1f MiB |' % (
    s / 1e6, size / 2**20, out / 2**20, t, t * 1e6 / s, kib / 1024, (kib * 1024 - size) / 2**20))"
done

# 3. Micro-benchmarks of the decoder and the line writer.
echo
echo "## Micro-benchmarks"
echo
"$root/build/bench/bench/strdump_bench" --benchmark_min_time=0.5 2>/dev/null

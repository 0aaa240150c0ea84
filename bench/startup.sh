#!/usr/bin/env bash
# Start-up cost: strdump on a small container beside `cat` on the same file,
# in one hyperfine run without a shell (-N), so that all meet the same
# machine; several such runs in turn, as a busy spell on a shared machine can
# fall on one command of a run. Besides the release build, which replaces
# its listing at every run as hyperfine repeats it:
#   - the same with the listing removed before each run (untimed), as in a run
#     over many files, each listed once: creating a file costs less than
#     truncating one that holds data (ext4 also starts writing a file back
#     when it is closed after such a truncation);
#   - the tool linked against the shared libstdc++, to show what linking it
#     in saves;
#   - the tool with no argument, which returns at once: its start alone.
# Prints the figures and, last, the ratios; the target is strdump / cat <= 1
# within the same run.
#
# Usage: bench/startup.sh        (ROUNDS=5 rounds of RUNS=200 runs by default)
# The tool is the release preset's build/release/strdump; the shared-runtime
# build goes to build/startup-shared. The container is examples/sample.bin.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${ROUNDS:-5}
runs=${RUNS:-200}

if ! command -v hyperfine >/dev/null; then
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q hyperfine
fi

cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
cmake -S . -B build/startup-shared -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DSTRDUMP_STATIC_RUNTIME=OFF >/dev/null
cmake --build build/startup-shared --target strdump -j2 >/dev/null

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for name in small small-new small-shared; do
  cp examples/sample.bin "$tmp/$name.bin"
done
echo "container: examples/sample.bin, $(stat -c %s examples/sample.bin) bytes;" \
  "$rounds rounds of $runs runs of each command"

# NAME, the command run untimed before each run (hyperfine takes one --prepare
# per command), and the command timed.
commands=(
  strdump true "build/release/strdump $tmp/small.bin"
  cat true "cat $tmp/small.bin"
  strdump-new-listing "rm -f $tmp/small-new.bin.txt" "build/release/strdump $tmp/small-new.bin"
  strdump-shared-libstdc++ true "build/startup-shared/strdump $tmp/small-shared.bin"
  strdump-no-argument true "build/release/strdump"
)
# Rounds in turn forwards and backwards, so that neither end of a round is
# always the same command.
for ((round = 1; round <= rounds; round++)); do
  arguments=()
  for ((k = 0; k < ${#commands[@]}; k += 3)); do
    i=$k
    ((round % 2)) || i=$((${#commands[@]} - 3 - k))
    arguments+=(-n "${commands[i]}" -p "${commands[i + 1]}" "${commands[i + 2]}")
  done
  hyperfine -N --style none --warmup 50 --runs "$runs" --export-csv "$tmp/round$round.csv" "${arguments[@]}"
done

# Each CSV: command,mean,stddev,median,user,system,min,max (seconds). Per
# command: the median of the rounds' medians, the mean of their means and of
# their user + system times; then its ratio to cat within each run (round),
# the rounds' own ratios and their median, which the target is judged on.
awk -F, '
  FNR == 1 { round++; next }
  { median[$1, round] = $4; mean[$1] += $2; cpu[$1] += $5 + $6; rounds = round }
  function middle(v, n,   i, j, t) {
    for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  END {
    n = split("strdump cat strdump-new-listing strdump-shared-libstdc++ strdump-no-argument", names, " ")
    for (k = 1; k <= n; k++) {
      for (i = 1; i <= rounds; i++) v[i] = median[names[k], i]
      printf "%-26s median %5.2f ms, mean %5.2f ms, user + sys %5.2f ms\n", names[k] ":",
        middle(v, rounds) * 1e3, mean[names[k]] / rounds * 1e3, cpu[names[k]] / rounds * 1e3
    }
    print "ratio to cat within each run, median of the rounds (the rounds):"
    for (k = 1; k <= n; k++) {
      if (names[k] == "cat") continue
      each = ""
      for (i = 1; i <= rounds; i++) {
        v[i] = median[names[k], i] / median["cat", i]
        each = each sprintf(" %.2f", v[i])
      }
      r = middle(v, rounds)
      printf "  %-26s %.2f (%s)%s\n", names[k] ":", r, substr(each, 2),
        names[k] == "strdump" ? (r <= 1 ? "; target at most 1: met" : "; target at most 1: not met") : ""
    }
  }' "$tmp"/round*.csv

#!/usr/bin/env bash
# strkit's figures beside what bounds them (hyperfine, medians; the commands
# take turns, ROUNDS rounds of RUNS runs each, as in run.sh):
#   1. the container of 2,000,000 strings: strdump's listing, `strkit list
#      -o FILE` and `strkit export --format jsonl`, and their ratios to
#      strdump (target: at most 1.5);
#   2. FILES containers of about 20 KiB (as bench/batch.sh makes them):
#      `strkit export` and `strkit dump` over the folder in one process,
#      against the in-process copy floor (bench/batch_copy.py; target: at
#      most 1.0);
#   3. the same containers as a game folder: `strkit apply` of it with the
#      catalogues that export wrote for it, untouched, beside `strkit export`
#      of it (target: apply at most 1.5 x export);
#   4. a container of 200,000 strings: `strkit export --format xlsx` against
#      `--format csv` (target: at most 3 x), and each one's peak RSS
#      (/usr/bin/time -v) beside its output's size (target: the spreadsheet
#      at most its output plus a few MiB more than the CSV export's own);
#   5. the same containers with their PO catalogues, half translated
#      (bench/lint_catalogues.py): `strkit lint` of the folder against
#      `strkit export --format po` of it (target: at most 1.5);
#   6. a PO catalogue of PRE_STRINGS strings: `strkit pretranslate` with a
#      program that answers at once (tests/mock_translator.cpp, echo), in
#      batches of 1000 (the default) and in one batch, against the `strkit
#      export` that wrote the catalogue (target: at most 1.5).
#
# Usage: bench/strkit.sh   (ROUNDS=3 RUNS=3 FILES=1000 PRE_STRINGS=200000 by
# default; PARTS=3 runs the third part alone, PARTS=12 the first two;
# ONLY=pretranslate is PARTS=6)
# The commands are the release preset's; the data go to build/bench-data.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
rounds=${ROUNDS:-3}
runs=${RUNS:-3}
files=${FILES:-1000}
parts=${PARTS:-123456}
[[ ${ONLY:-} == pretranslate ]] && parts=6
pre_strings=${PRE_STRINGS:-200000}
python=/usr/bin/python3

command -v hyperfine >/dev/null || {
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q hyperfine
}
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
cmake --preset bench >/dev/null
cmake --build --preset bench --target make_bench_container >/dev/null
make_container=$root/build/bench/bench/make_bench_container
strdump=$root/build/release/strdump
strkit=$root/build/release/strkit/strkit

data=$root/build/bench-data
mkdir -p "$data/batch"
cd "$data"
[[ -s c2000000.bin || $parts != *1* ]] || "$make_container" c2000000.bin 2000000 1 >/dev/null

medians() {
  "$python" - "$@" <<'PY'
import json, statistics, sys
times = {}
for path in sys.argv[1:]:
    for r in json.load(open(path))["results"]:
        times.setdefault(r["command"], []).extend(r["times"])
for name, t in times.items():
    print(name, 1000 * statistics.median(t))
PY
}

echo "machine: $(nproc) cores, $(uname -r), load: $(cut -d' ' -f1-3 /proc/loadavg)"
rm -f strkit_big_*.json
[[ $parts == *1* ]] && for round in $(seq "$rounds"); do
  hyperfine --style none --warmup 1 --runs "$runs" --export-json "strkit_big_$round.json" \
    --prepare "rm -rf c2000000.bin.txt strkit-list.txt strkit-export" \
    -n strdump "$strdump c2000000.bin" \
    -n list "$strkit list c2000000.bin -o strkit-list.txt" \
    -n export "$strkit export --format jsonl -o strkit-export c2000000.bin" >/dev/null 2>&1
done
[[ $parts == *1* ]] && medians strkit_big_*.json | awk '
  { t[$1] = $2 }
  END {
    printf "2,000,000 strings: strdump %.0f ms, strkit list %.0f ms (%.2f x), strkit export jsonl %.0f ms (%.2f x); target <= 1.5\n",
      t["strdump"], t["list"], t["list"] / t["strdump"], t["export"], t["export"] / t["strdump"]
  }'

cd batch
rm -f list
for i in $(seq -f %04g "$files"); do
  # Seeded as bench/batch.sh seeds them, so the files are shared.
  [[ -s c$i.bin ]] || "$make_container" "c$i.bin" 385 "$((10#$i))" >/dev/null
  echo "c$i.bin" >>list
done
rm -f strkit_batch_*.json
[[ $parts == *2* ]] && for round in $(seq "$rounds"); do
  hyperfine --style none --warmup 1 --runs "$runs" --export-json "strkit_batch_$round.json" \
    --prepare "rm -rf exported" --prepare "rm -f c*.bin.txt" --prepare "rm -f c*.bin.copy" \
    -n export "$strkit export --name 'c*.bin' -o exported ." \
    -n dump "$strkit dump --name 'c*.bin' ." \
    -n copy "$python $root/bench/batch_copy.py list" >/dev/null 2>&1
done
[[ $parts == *2* ]] && medians strkit_batch_*.json | awk -v files="$files" '
  { t[$1] = $2 }
  END {
    printf "%d containers of about 20 KiB: strkit export %.0f ms (%.2f x the copy), strkit dump %.0f ms (%.2f x), copy floor %.0f ms; target <= 1.0\n",
      files, t["export"], t["export"] / t["copy"], t["dump"], t["dump"] / t["copy"], t["copy"]
  }'

if [[ $parts == *4* ]]; then
cd "$data"
[[ -s c200000.bin ]] || "$make_container" c200000.bin 200000 1 >/dev/null
rm -f strkit_xlsx_*.json
for round in $(seq "$rounds"); do
  hyperfine --style none --warmup 1 --runs "$runs" --export-json "strkit_xlsx_$round.json" \
    --prepare "rm -rf strkit-csv strkit-xlsx" \
    -n csv "$strkit export --format csv -o strkit-csv c200000.bin" \
    -n xlsx "$strkit export --format xlsx -o strkit-xlsx c200000.bin" >/dev/null 2>&1
done
# Peak RSS in KiB, and the output's size in bytes, of one run of each.
peak() {
  rm -rf "strkit-$1"
  /usr/bin/time -v "$strkit" export --format "$1" -o "strkit-$1" c200000.bin 2>&1 >/dev/null |
    sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p'
}
csv_rss=$(peak csv)
xlsx_rss=$(peak xlsx)
csv_size=$(stat -c %s strkit-csv/c200000.bin.csv)
xlsx_size=$(stat -c %s strkit-xlsx/c200000.bin.xlsx)
medians strkit_xlsx_*.json | awk -v crss="$csv_rss" -v xrss="$xlsx_rss" -v csize="$csv_size" -v xsize="$xlsx_size" '
  { t[$1] = $2 }
  END {
    printf "200,000 strings: export csv %.0f ms, xlsx %.0f ms (%.2f x; target <= 3); peak RSS csv %.1f MiB (output %.1f MiB), xlsx %.1f MiB (output %.1f MiB): %.1f MiB more than csv\n",
      t["csv"], t["xlsx"], t["xlsx"] / t["csv"], crss / 1024, csize / 1048576, xrss / 1024, xsize / 1048576, (xrss - crss) / 1024
  }'
fi

if [[ $parts == *3* ]]; then
# The game: the same files, linked into a folder of their own so that the
# benchmark's other files are no part of it.
cd "$data"
rm -rf game game-catalogues
mkdir game
for i in $(seq -f %04g "$files"); do ln "batch/c$i.bin" "game/c$i.bin"; done
"$strkit" export -o game-catalogues game 2>/dev/null
rm -f strkit_game_*.json
for round in $(seq "$rounds"); do
  hyperfine --style none --warmup 1 --runs "$runs" --export-json "strkit_game_$round.json" \
    --prepare "rm -rf game-applied game-exported" \
    -n apply "$strkit apply game game-catalogues -o game-applied" \
    -n export "$strkit export -o game-exported game" >/dev/null 2>&1
done
# What was timed did the work: the untouched catalogues give the game back.
rm -rf game-applied
"$strkit" apply game game-catalogues -o game-applied >/dev/null 2>&1
diff -r game game-applied >/dev/null || { echo "apply did not give the game back" >&2; exit 1; }
medians strkit_game_*.json | awk -v files="$files" '
  { t[$1] = $2 }
  END {
    printf "a game of %d containers of about 20 KiB, untouched catalogues: strkit apply %.0f ms, strkit export %.0f ms (%.2f x); target <= 1.5\n",
      files, t["apply"], t["export"], t["apply"] / t["export"]
  }'
fi

if [[ $parts == *5* ]]; then
cd "$data/batch"
# The catalogues once, as a translator leaves them; then lint beside export.
if [[ ! -s catalogues/c0001.bin.po || ! -e catalogues/.filled-2 ]]; then
  rm -rf catalogues
  "$strkit" export --name 'c*.bin' -o catalogues . >/dev/null 2>&1
  "$python" "$root/bench/lint_catalogues.py" catalogues
  touch catalogues/.filled-2
fi
rm -f strkit_lint_*.json
for round in $(seq "$rounds"); do
  hyperfine --style none --warmup 1 --runs "$runs" --export-json "strkit_lint_$round.json" -i \
    --prepare "rm -rf exported-po" \
    -n export "$strkit export --name 'c*.bin' -o exported-po ." \
    -n lint "$strkit lint --name 'c*.bin' . catalogues" >/dev/null 2>&1
done
medians strkit_lint_*.json | awk -v files="$files" '
  { t[$1] = $2 }
  END {
    printf "%d containers of about 20 KiB with their PO catalogues: strkit lint %.0f ms, strkit export po %.0f ms (%.2f x); target <= 1.5\n",
      files, t["lint"], t["export"], t["lint"] / t["export"]
  }'
fi

if [[ $parts == *6* ]]; then

cd "$data"
[[ -s "c$pre_strings.bin" ]] || "$make_container" "c$pre_strings.bin" "$pre_strings" 1 >/dev/null
# Linked statically: a program that answers at once, not the dynamic loader.
c++ -std=c++20 -O2 -static -o mock_translator "$root/tests/mock_translator.cpp"
rm -rf pre-export && "$strkit" export --format po -o pre-export "c$pre_strings.bin"
catalogue=pre-export/c$pre_strings.bin.po
rm -f strkit_pre_*.json
for round in $(seq "$rounds"); do
  hyperfine --style none --warmup 1 --runs "$runs" --export-json "strkit_pre_$round.json" \
    --prepare "rm -rf pre-again pre-out.po" \
    -n export "$strkit export --format po -o pre-again c$pre_strings.bin" \
    -n pretranslate "$strkit pretranslate $catalogue -o pre-out.po --command './mock_translator echo'" \
    -n one_batch "$strkit pretranslate $catalogue -o pre-out.po --batch $pre_strings --command './mock_translator echo'" \
    >/dev/null 2>&1
done
entries=$(grep -c '^msgctxt ' "$catalogue")
medians strkit_pre_*.json | awk -v entries="$entries" '
  { t[$1] = $2 }
  END {
    printf "a catalogue of %d entries: strkit export po %.0f ms, strkit pretranslate (batches of 1000) %.0f ms (%.2f x), in one batch %.0f ms (%.2f x); target <= 1.5\n",
      entries, t["export"], t["pretranslate"], t["pretranslate"] / t["export"], t["one_batch"], t["one_batch"] / t["export"]
  }'
fi

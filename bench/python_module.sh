#!/usr/bin/env bash
# The Python module's figures on a container of 2,000,000 strings (about
# 107 MiB, the one bench/run.sh makes): dump(), listing(), read() (alone and
# with every text asked for), records() and export() in one run, time and
# peak memory (bench/python_module.py).
# Builds the container generator with the bench preset and the module into
# build/venv as .ci/run does.
#
# Usage: bench/python_module.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset bench >/dev/null
cmake --build --preset bench --target make_bench_container >/dev/null
if [[ ! -x build/venv/bin/python ]]; then
  /usr/bin/python3 -m venv --system-site-packages build/venv
  build/venv/bin/pip install -q --no-index --no-build-isolation .
fi
mkdir -p build/bench-data
container=build/bench-data/c2000000.bin
[[ -s $container ]] || build/bench/bench/make_bench_container "$container" 2000000 1 >/dev/null
build/venv/bin/python bench/python_module.py "$container" "${1:-5}"

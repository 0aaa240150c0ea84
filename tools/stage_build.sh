#!/usr/bin/env bash
# Builds a source tree's strdump, strkit and Python module and copies them
# into DEST, as tools/compare_builds.py takes a build: DEST/strdump,
# DEST/strkit and DEST/python/strdump/ (the package with its _strdump*.so).
#
# Usage: tools/stage_build.sh SOURCE_TREE DEST
# The commands come from the tree's release preset; the module from a wheel
# that pip builds from the tree for PYTHON (/usr/bin/python3 by default,
# which needs python3-dev python3-pip python3-setuptools python3-wheel).
# NO_MODULE=1 leaves the module out.
set -euo pipefail
if (($# != 2)); then
  echo "usage: $0 SOURCE_TREE DEST" >&2
  exit 2
fi
src=$(cd "$1" && pwd)
mkdir -p "$2"
dest=$(cd "$2" && pwd)
python=${PYTHON:-/usr/bin/python3}
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-2}

cd "$src"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" >/dev/null
# Wherever the build puts them: the command's own folder may move.
for tool in strdump strkit; do
  found=$(find build/release -name "$tool" -type f -perm -u+x -not -path '*/CMakeFiles/*' | sort | head -n 1)
  if [[ -z $found ]]; then
    echo "$0: no $tool in $src/build/release" >&2
    exit 1
  fi
  cp "$found" "$dest/$tool"
done
git -C "$src" rev-parse HEAD >"$dest/COMMIT" 2>/dev/null || true

if [[ ${NO_MODULE:-} != 1 ]]; then
  wheels=$(mktemp -d)
  trap 'rm -rf "$wheels"' EXIT
  CMAKE_BUILD_PARALLEL_LEVEL=$jobs "$python" -m pip wheel --no-deps --no-build-isolation --no-index \
    -w "$wheels" "$src" >"$wheels/pip.log" 2>&1 || {
    tail -n 20 "$wheels/pip.log" >&2
    exit 1
  }
  rm -rf "$dest/python"
  mkdir -p "$dest/python"
  "$python" -m zipfile -e "$wheels"/strdump-*.whl "$dest/python"
  rm -rf "$dest/python"/strdump-*.dist-info
fi
echo "$dest: $(cat "$dest/COMMIT" 2>/dev/null || echo "$src")"

#!/usr/bin/env bash
# Checks the Debian package made by the deb preset: its control fields, that
# it holds exactly the tool, its man page, copyright and changelog, that they
# carry the version of CMakeLists.txt, that the tool in it runs, and that
# lintian (when installed) reports no error, warning or info tag.
# With --install it also installs the package with apt-get, lists the sample
# container with the installed tool, and removes the package again (as CI does;
# this changes the machine for the time of the check, so it needs root).
#
# Usage: tools/check_deb.sh [--install] [DEB]   (DEB: build/deb/strdump_*.deb)
set -euo pipefail

install=false
if [[ ${1:-} == --install ]]; then
  install=true
  shift
fi
deb=
if (($# > 0)); then
  deb=$(realpath "$1")
fi
cd "$(dirname "$0")/.."
if [[ -z $deb ]]; then
  debs=(build/deb/strdump_*.deb)
  [[ -f ${debs[0]} ]] || { echo "check_deb.sh: no build/deb/strdump_*.deb; run: cmake --workflow --preset deb" >&2; exit 1; }
  ((${#debs[@]} == 1)) || { echo "check_deb.sh: more than one package in build/deb: ${debs[*]}" >&2; exit 1; }
  deb=$(realpath "${debs[0]}")
fi

failures=0
fail() {
  echo "check_deb.sh: $deb: $*" >&2
  failures=$((failures + 1))
}
expect_field() {
  local got
  got=$(dpkg-deb -f "$deb" "$1")
  [[ $got == $2 ]] || fail "$1 is '$got', expected '$2'"
}

version=$(sed -n 's/^project(strdump VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
expect_field Package strdump
expect_field Architecture "$(dpkg --print-architecture)"
expect_field Version "$version"
# libstdc++ and libgcc are linked in: libc is all strdump needs; strkit
# measures text with FreeType's shared library (lint and apply --font) and
# zips spreadsheets with zlib (Debian's own, not a copy).
depends=$(dpkg-deb -f "$deb" Depends)
depends_pattern='^libc6 \(>= [^)]+\), libfreetype6 \(>= [^)]+\), zlib1g \(>= [^)]+\)$'
[[ $depends =~ $depends_pattern ]] || fail "Depends is '$depends', expected libc6, libfreetype6 and zlib1g"

# Everything but directories, as "mode owner path".
contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort)
expected=$(printf '%s\n' \
  '-rw-r--r-- root/root ./usr/share/man/man1/strdump.1.gz' \
  '-rw-r--r-- root/root ./usr/share/man/man1/strkit.1.gz' \
  '-rwxr-xr-x root/root ./usr/bin/strkit' \
  '-rw-r--r-- root/root ./usr/share/doc/strdump/copyright' \
  '-rw-r--r-- root/root ./usr/share/doc/strdump/changelog.gz' \
  '-rwxr-xr-x root/root ./usr/bin/strdump' | sort)
if [[ $contents != "$expected" ]]; then
  fail "contents differ from what is expected:"
  diff <(echo "$expected") <(echo "$contents") >&2 || true
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp/root"

# The packaged tool runs: a missing input gives its one message and status 1.
status=0
out=$("$tmp/root/usr/bin/strdump" "$tmp/missing.bin") || status=$?
[[ $out == "cannot open infile" && $status == 1 ]] ||
  fail "usr/bin/strdump on a missing input printed '$out' with status $status"

# The man page and the changelog name this version.
doc=$tmp/root/usr/share
[[ $(zcat "$doc/man/man1/strdump.1.gz" | head -n1) == ".TH STRDUMP 1 "*" \"strdump $version\" "* ]] ||
  fail "the man page's title line does not name strdump $version: $(zcat "$doc/man/man1/strdump.1.gz" | head -n1)"
[[ $(zcat "$doc/doc/strdump/changelog.gz" | head -n1) == "strdump ($version) "* ]] ||
  fail "the changelog's latest entry is not $version; add one to packaging/changelog"

# The man page renders without complaint.
if command -v man >/dev/null; then
  warnings=$(LC_ALL=C.UTF-8 man --warnings -l "$doc/man/man1/strdump.1.gz" 2>&1 >/dev/null) || true
  [[ -z $warnings ]] || fail "man page warnings: $warnings"
fi

# Debian's own checker, every tag down to pedantic; its output is shown
# either way. The sole note on stderr is that it runs as root.
lintian_result="not checked by lintian (not installed)"
if command -v lintian >/dev/null; then
  lintian_result="lintian clean"
  echo "check_deb.sh: lintian --display-info --pedantic $(basename "$deb"):"
  lintian_status=0
  lintian --display-info --pedantic --fail-on error,warning,info,pedantic "$deb" 2> >(grep -v 'running with root privileges' >&2) ||
    lintian_status=$?
  ((lintian_status == 0)) || fail "lintian reports the tags above (status $lintian_status)"
else
  echo "check_deb.sh: lintian is not installed; the package is not checked by it (apt-get install lintian)"
fi

# installed, config-files, ...; not-installed when dpkg does not know it.
package_state() {
  dpkg-query -W -f '${db:Status-Status}' strdump 2>/dev/null || echo not-installed
}

if $install; then
  if [[ $(package_state) != not-installed ]]; then
    fail "strdump is installed already; remove it before the install check"
  else
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >"$tmp/install.log" 2>&1 ||
      { cat "$tmp/install.log" >&2; fail "apt-get install failed"; }
    cp examples/sample.bin "$tmp/sample.bin" || fail "cannot copy examples/sample.bin"
    status=0
    /usr/bin/strdump "$tmp/sample.bin" || status=$?
    [[ $status == 0 ]] || fail "installed strdump exited with $status on the sample"
    cmp -s "$tmp/sample.bin.txt" tests/data/sample.bin.txt ||
      fail "installed strdump's listing of the sample differs from tests/data/sample.bin.txt"
    [[ $(man -w strdump 2>/dev/null) == /usr/share/man/man1/strdump.1* ]] || fail "man -w strdump does not find the page"

    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q strdump >"$tmp/remove.log" 2>&1 ||
      { cat "$tmp/remove.log" >&2; fail "apt-get purge failed"; }
    [[ $(package_state) == not-installed ]] || fail "strdump is '$(package_state)' after the purge"
    for f in /usr/bin/strdump /usr/share/man/man1/strdump.1.gz /usr/share/doc/strdump; do
      [[ ! -e $f ]] || fail "$f is left after the purge"
    done
  fi
fi

if ((failures)); then
  echo "check_deb.sh: $failures check(s) failed" >&2
  exit 1
fi
echo "check_deb.sh: $(basename "$deb"): control fields, contents, version and tool are as expected, $lintian_result$($install && echo "; installs and removes cleanly")"

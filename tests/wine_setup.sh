#!/bin/sh
# Prepares Wine for the tests of tests/wine.cmake.
# Usage: wine_setup.sh WINE WINESERVER EXE, with WINEPREFIX and STRDUMP_WINE_LOCPATH set.
set -eu
wine=$1
wineserver=$2
exe=$3
for program in "$wine" "$wineserver"; do
  if [ ! -x "$program" ]; then
    echo "wine_setup.sh: $program: missing; reconfigure to look for Wine again" >&2
    exit 1
  fi
done
if [ ! -f "$exe" ]; then
  echo "wine_setup.sh: $exe: missing; run the windows workflow first (cmake --workflow --preset windows)" >&2
  exit 1
fi

# The first start makes the prefix, which takes a while and talks on stderr.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  "$wine" wineboot --init
  # Wait for the prefix's own processes to finish writing it.
  "$wineserver" -w
fi

# Wine takes the ANSI code page from the locale: zh_CN.UTF-8 gives 936, as on
# a Chinese Windows. Compiled here, so the machine's locales stay as they are.
if [ ! -f "$STRDUMP_WINE_LOCPATH/zh_CN.UTF-8/LC_CTYPE" ]; then
  mkdir -p "$STRDUMP_WINE_LOCPATH"
  localedef -i zh_CN -f UTF-8 "$STRDUMP_WINE_LOCPATH/zh_CN.UTF-8" ||
    test -f "$STRDUMP_WINE_LOCPATH/zh_CN.UTF-8/LC_CTYPE"
fi
# One server for the whole run, so that no test meets a server that is
# ending or gone: left to itself, it ends a few seconds after its last
# client, and runs here have now and then failed with "wine client error:
# recvmsg: Connection reset by peer". The tests' cleanup stops it; should
# that never run, it ends five minutes after its last client.
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w
"$wineserver" -p300 </dev/null >/dev/null 2>&1
echo "wine_setup.sh: prefix $WINEPREFIX, locales $STRDUMP_WINE_LOCPATH"

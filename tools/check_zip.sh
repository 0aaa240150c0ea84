#!/usr/bin/env bash
# Checks the Windows download made by the windows preset: that the zip holds
# exactly strdump.exe, strkit.exe, README.txt, LICENSE.txt, strdump.txt and
# strkit.txt in one folder named after it; that every text file has CR LF
# line ends and nothing else, and is the committed one (README.txt is
# packaging/README-windows.txt with its version filled in); that the man
# page texts and the .exe's version resource carry the version of
# CMakeLists.txt; and that the .exe files need no DLL beyond Windows' own.
#
# Usage: tools/check_zip.sh [ZIP]   (ZIP: build/windows/strdump-VERSION-win64.zip)
# Needs unzip and the MinGW-w64 binutils (windres, objdump).
set -euo pipefail

zip=
if (($# > 0)); then
  zip=$(realpath "$1")
fi
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(strdump VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[[ -n $zip ]] || zip=$PWD/build/windows/strdump-$version-win64.zip
[[ -f $zip ]] || { echo "check_zip.sh: $zip: missing; run: cmake --workflow --preset windows" >&2; exit 1; }

failures=0
fail() {
  echo "check_zip.sh: $zip: $*" >&2
  failures=$((failures + 1))
}

unzip -tq "$zip" >/dev/null || fail "unzip -t finds it damaged"

top=strdump-$version-win64
contents=$(unzip -Z1 "$zip" | sort)
expected=$(printf "$top/%s\n" strdump.exe README.txt LICENSE.txt strdump.txt strkit.exe strkit.txt | sort)
if [[ $contents != "$expected" ]]; then
  fail "contents differ from what is expected:"
  diff <(echo "$expected") <(echo "$contents") >&2 || true
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
unzip -q "$zip" -d "$tmp"
dir=$tmp/$top

# Text for Windows: every line ends in CR LF, the last one too, and no CR
# stands elsewhere.
for f in README.txt LICENSE.txt strdump.txt strkit.txt; do
  [[ -s $dir/$f ]] || { fail "$f is missing or empty"; continue; }
  lf=$(tr -cd '\n' <"$dir/$f" | wc -c)
  crlf=$(grep -c $'\r$' "$dir/$f" || true)
  cr=$(tr -cd '\r' <"$dir/$f" | wc -c)
  [[ $(tail -c2 "$dir/$f" | od -An -tx1 | tr -d ' ') == 0d0a ]] || fail "$f does not end in CR LF"
  ((lf == crlf && cr == lf)) || fail "$f: $lf line feeds, $crlf of them after a CR, $cr CRs: not CR LF throughout"
done
# The committed texts, as they are but for their line ends.
tr -d '\r' <"$dir/LICENSE.txt" | cmp -s - LICENSE || fail "LICENSE.txt differs from the committed LICENSE"
sed "s/@PROJECT_VERSION@/$version/g" packaging/README-windows.txt | cmp -s - <(tr -d '\r' <"$dir/README.txt") ||
  fail "README.txt differs from packaging/README-windows.txt"
grep -q "^Version $version\.\$" <(tr -d '\r' <"$dir/README.txt") || fail "README.txt does not name version $version"

# The man page as text: its synopsis and, in the footer, the version;
# read without the CRs.
for page in strdump strkit; do
  tr -d '\r' <"$dir/$page.txt" >"$tmp/$page.txt"
done
txt=$tmp/strdump.txt
grep -q '^ *strdump CONTAINER$' "$txt" || fail "strdump.txt has no synopsis line 'strdump CONTAINER'"
grep -q "^strdump $version " "$txt" || fail "strdump.txt's footer does not name strdump $version"
! grep -q $'\b' "$txt" || fail "strdump.txt holds backspaces (overstriking)"

# strkit's man page as text, and strkit.exe linked as statically as strdump.exe.
grep -q "^strkit $version " "$tmp/strkit.txt" || fail "strkit.txt's footer does not name strkit $version"
! grep -q $'\b' "$tmp/strkit.txt" || fail "strkit.txt holds backspaces (overstriking)"
kit_dlls=$(x86_64-w64-mingw32-objdump -p "$dir/strkit.exe" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
for dll in $kit_dlls; do
  case $dll in
    kernel32.dll | msvcrt.dll | api-ms-win-*.dll) ;;
    *) fail "strkit.exe imports $dll, which Windows does not ship" ;;
  esac
done
[[ -n $kit_dlls ]] || fail "objdump finds no imported DLL in strkit.exe"

# The version resource, read back as .rc text.
exe=$dir/strdump.exe
rc=$(x86_64-w64-mingw32-windres -i "$exe" -O rc 2>&1) || fail "windres cannot read the resources: $rc"
IFS=. read -r major minor patch <<<"$version"
expect_rc() {
  grep -qF -- "$1" <<<"$rc" || fail "the version resource lacks: $1"
}
expect_rc "FILEVERSION $major, $minor, $patch, 0"
expect_rc "PRODUCTVERSION $major, $minor, $patch, 0"
expect_rc "VALUE \"FileVersion\", \"$version\""
expect_rc "VALUE \"ProductVersion\", \"$version\""
expect_rc 'VALUE "ProductName", "strdump"'
expect_rc 'VALUE "FileDescription", "strdump - '
expect_rc 'VALUE "LegalCopyright", "Copyright (c) the strdump authors. MIT License."'
expect_rc 'VALUE "OriginalFilename", "strdump.exe"'

# Linked statically: only system DLLs are imported.
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
for dll in $dlls; do
  case $dll in
    kernel32.dll | msvcrt.dll | api-ms-win-*.dll) ;;
    *) fail "strdump.exe imports $dll, which Windows does not ship" ;;
  esac
done
[[ -n $dlls ]] || fail "objdump finds no imported DLL in strdump.exe"

if ((failures)); then
  echo "check_zip.sh: $failures check(s) failed" >&2
  exit 1
fi
echo "check_zip.sh: $(basename "$zip"): contents, CR LF text, version $version (resource, man page) and imports ($(echo $dlls)) are as expected"

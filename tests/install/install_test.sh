#!/usr/bin/env bash
# The install as a user gets it: `cmake --install` into a staging root and,
# where dpkg-deb is there, the Debian package `cpack -G DEB` makes. Both must
# hold stripped programs, the four archivers' names, the manual pages under
# every name a user types, and tools that run from the installed bin folder.
# Usage: install_test.sh BUILD_DIR
set -u
BUILD=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
# Short names: a DOS program path holds at most 63 characters.
TMP=$(mktemp -d /tmp/asi.XXXX)
trap 'rm -rf "$TMP"' EXIT
FAILED=0
fail() { echo "FAIL: $*"; FAILED=$((FAILED + 1)); }
check() { local what=$1; shift; "$@" || fail "$what"; }

ARCHIVERS="PKUNPAK.EXE PKXARC.EXE PKPAK.EXE PKARC.EXE"
TOOLS="kelmor brisel tamvin quodrix arcsh"

# stripped FILE: the program carries no symbol table or debug sections.
stripped() { ! readelf -S "$1" 2>/dev/null | grep -qE '\.symtab|\.debug_'; }

# runs_here BINDIR: tamvin from BINDIR tests an archive PKPAK.EXE from BINDIR made,
# and an archiver started under a name that is none of the four refuses.
runs_here() {
  local bin=$1 col=$TMP/c$RANDOM
  mkdir -p "$col" && printf 'installed\n' >"$col/A.TXT" || return 1
  (cd "$col" && DOS_CONSOLE=/dev/null "$bin/PKPAK.EXE" -a T1 A.TXT >/dev/null) || return 1
  (cd "$col" && DOS_CONSOLE="$col/screen" "$bin/tamvin" "*" >"$col/out" 2>&1) || { cat "$col/out" "$col/screen"; return 1; }
  grep -q "No errors detected in 1 member(s) of C:.T1.ARC" "$col/out" || { cat "$col/out" "$col/screen"; return 1; }
  cp "$bin/PKPAK.EXE" "$col/OTHER"
  "$col/OTHER" >/dev/null 2>&1
  [ $? -eq 7 ]
}

# installed ROOT BINDIR MANDIR: what every install must hold.
installed() {
  local bin=$2 man=$3 name
  for name in $ARCHIVERS $TOOLS; do
    check "$1: $name is installed and stripped" stripped "$bin/$name"
  done
  for page in kelmor brisel tamvin quodrix pkpak pkarc pkunpak pkxarc PKPAK.EXE PKUNPAK.EXE; do
    if command -v man >/dev/null 2>&1; then
      check "$1: man $page finds its page" sh -c "MANWIDTH=80 man -M '$man' '$page' 2>/dev/null | grep '^NAME' >/dev/null"
    fi
  done
  check "$1: the tools run from the installed folder" runs_here "$bin"
}

echo "== cmake --install"
DESTDIR=$TMP/stage cmake --install "$BUILD" --prefix /opt/as >/dev/null || fail "cmake --install"
bin=$TMP/stage/opt/as/bin
installed "cmake --install" "$bin" "$TMP/stage/opt/as/share/man"
for name in $ARCHIVERS; do
  check "the four archivers are one file ($name)" test "$bin/$name" -ef "$bin/PKUNPAK.EXE"
done
echo "installed size: $(du -sk "$TMP/stage" | cut -f1) KiB"

# A prefix the tools reach only through Z:, the host's / (write-protected by
# default): the archivers beside the tool are found and run, and a run whose
# job log would go to Z:'s root is refused before it touches anything.
echo "== cmake --install --prefix (reached through Z:)"
cmake --install "$BUILD" --prefix "$TMP/p" >/dev/null || fail "cmake --install --prefix"
check "the tools run from a prefix on Z:" runs_here "$TMP/p/bin"
refused_in_root() {
  local col=$TMP/z$RANDOM out status
  mkdir -p "$col" || return 1
  out=$(cd "$TMP/p" && DOS_DRIVE_C=$col DOS_CONSOLE=/dev/null "$TMP/p/bin/tamvin" 'C:\*' 2>&1)
  status=$?
  [ "$status" -eq 7 ] && [ ! -e "$TMP/p/TAMVIN.LOG" ] &&
    printf '%s\n' "$out" | grep -q "^tamvin: /TAMVIN.LOG: .*write-protected; cd into the collection" ||
    { echo "status $status: $out"; return 1; }
}
check "a job log in the host's / is refused" refused_in_root

# Archivers beside the tool whose DOS names are longer than a program start
# takes are not taken; standard error says why and what to do.
long=$TMP/$(printf 'l%.0s' $(seq 1 50))
cmake --install "$BUILD" --prefix "$long" >/dev/null || fail "cmake --install --prefix (long)"
too_long_named() {
  local col=$TMP/t$RANDOM out status
  mkdir -p "$col" || return 1
  out=$(cd "$col" && DOS_CONSOLE=/dev/null DOS_PATH= "$long/bin/tamvin" '*' 2>&1)
  status=$?
  [ "$status" -eq 2 ] &&
    printf '%s\n' "$out" | grep -q "^tamvin: $long/bin/PKUNPAK.EXE: lies beside the tool, but its DOS name .* characters" ||
    { echo "status $status: $out"; return 1; }
}
check "archivers out of a start's reach are named" too_long_named

if command -v dpkg-deb >/dev/null 2>&1 && command -v cpack >/dev/null 2>&1; then
  echo "== cpack -G DEB"
  (cd "$TMP" && cpack -G DEB --config "$BUILD/CPackConfig.cmake" >/dev/null 2>&1) || fail "cpack -G DEB"
  deb=$(ls "$TMP"/*.deb 2>/dev/null | head -n 1)
  if [ -n "$deb" ]; then
    check "the package installs into /usr" sh -c "dpkg-deb -c '$deb' | grep '\./usr/bin/tamvin$' >/dev/null"
    check "the package depends on the C library" sh -c "dpkg-deb -f '$deb' Depends | grep -q libc6"
    dpkg-deb -x "$deb" "$TMP/root" || fail "dpkg-deb -x"
    installed "the package" "$TMP/root/usr/bin" "$TMP/root/usr/share/man"
  fi
else
  echo "(no dpkg-deb or cpack: the package is not checked)"
fi

[ "$FAILED" -eq 0 ] && echo "install: all checks passed" || { echo "$FAILED check(s) failed"; exit 1; }

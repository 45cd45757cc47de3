# Shared by the end-to-end test scripts: arguments, a scratch folder,
# checks that count failures, and the skip when arc is missing.
#
# Usage in a script: . testlib.sh "$@"; ...; e2e_finish
# The script's arguments: the build's bin directory (the tools, arcsh,
# e2e-dosattrib) and the directory of the archivers (PKUNPAK.EXE ...).

set -u
E2E_BIN=$(cd "${1:?usage: $0 BIN_DIR ARCHIVERS_DIR}" && pwd)
E2E_ARCHIVERS=$(cd "${2:?usage: $0 BIN_DIR ARCHIVERS_DIR}" && pwd)
E2E_FAILED=0

if ! command -v arc >/dev/null 2>&1; then
  echo "SKIP: Debian's arc is not installed (apt-get install arc; scripts/test does it)"
  exit 77
fi

E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/arcsweep-e2e.XXXXXX")
trap 'chmod -R u+w "$E2E_TMP" 2>/dev/null; rm -rf "$E2E_TMP"' EXIT
export DOS_CONSOLE=/dev/null
unset DOS_PATH DOS_VERSION COMSPEC

# fail MESSAGE: records a failed check.
fail() {
  echo "FAIL: $*"
  E2E_FAILED=$((E2E_FAILED + 1))
}

# check DESCRIPTION COMMAND...: runs the command, a failure if it fails.
check() {
  local what=$1
  shift
  "$@" || fail "$what"
}

# check_status EXPECTED DESCRIPTION COMMAND...: the command's exit status must be EXPECTED.
check_status() {
  local expected=$1 what=$2 status=0
  shift 2
  "$@" || status=$?
  [ "$status" -eq "$expected" ] || fail "$what: exit status $status, expected $expected"
}

# same_file A B: byte for byte.
same_file() { cmp -s "$1" "$2"; }

# unpack_with_arc ARCHIVE DIR: every member of ARCHIVE into a fresh DIR.
unpack_with_arc() {
  rm -rf "$2" && mkdir -p "$2" && (cd "$2" && arc xwo "$1" </dev/null >/dev/null)
}

# members ARCHIVE: the rows of arc's listing (name, length, date).
members() { arc lw "$1" </dev/null | sed -n '3,$p' | grep -v '^ *====\|^Total'; }

# arc_clean ARCHIVE: arc finds no errors in it.
arc_clean() { arc tw "$1" </dev/null | tail -n 1 | grep -qx 'No errors detected'; }

# no_work_dirs DIR: the adapters left no work directory of theirs in DIR.
no_work_dirs() { ! ls -d "$1"/+arc.* >/dev/null 2>&1; }

e2e_finish() {
  if [ "$E2E_FAILED" -ne 0 ]; then
    echo "$E2E_FAILED check(s) failed"
    exit 1
  fi
  echo "all checks passed"
  exit 0
}

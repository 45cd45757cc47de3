#!/usr/bin/env bash
# Several archivers at once: each tool run with -j 8 over one collection
# shows and leaves what its run with -j 1 does over a copy of it, byte for
# byte: the screen, standard output and error, the log, every archive's
# bytes, date and attributes, and the exit status.
HERE=$(cd "${0%/*}" && pwd)
. "$HERE/testlib.sh" "$@"
. "$HERE/collection.sh"

BASE=$E2E_TMP/base
make_collection "$BASE" "$E2E_BIN" || { echo "FAIL: cannot make the collection"; exit 1; }
# More archives than slots, so that slots are taken again, with a damaged
# one among them (and LOCKED.ARC, read-only, which tamvin -v names in turn).
for k in $(seq 1 20); do
  cp -p "$BASE/ARCS/LETTERS.ARC" "$BASE/ARCS/L$k.ARC"
  cp -p "$BASE/ARCS/TOOLS.ARC" "$BASE/ARCS/T$k.ARC"
done
cp -p "$BASE/ARCS/DAMAGED.ARC" "$BASE/ARCS/L7.ARC"
export DOS_DRIVE_Y=$E2E_ARCHIVERS DOS_PATH='Y:\'

# state DIR: every file's name, bytes' check value, time and DOS attributes.
state() {
  local f
  (cd "$1" && for f in $(ls ARCS); do
    printf '%s %s %s %s\n' "$f" "$(md5sum <"ARCS/$f" | cut -c1-32)" "$(stat -c %Y "ARCS/$f")" \
      "$("$E2E_BIN/e2e-dosattrib" "ARCS/$f")"
  done; ls)
}

# run JOBS TOOL ARGS...: the tool over a fresh copy; what it left in $E2E_TMP/JOBS-TOOL.
run() {
  local jobs=$1 tool=$2 dir
  shift 2
  dir=$E2E_TMP/$jobs-$tool
  rm -rf "$dir" && cp -a "$BASE" "$dir"
  (cd "$dir" && DOS_DRIVE_C=$dir DOS_CONSOLE=$dir.screen exec "$E2E_BIN/$tool" -j "$jobs" "$@" >"$dir.out" 2>"$dir.err")
  echo "status $?" >"$dir.status"
  # The copies' host paths differ; what is named in them must not.
  sed -i "s|$dir/|DIR/|g" "$dir.err"
  # kelmor's slots have scratch folders of their own; only their names may differ.
  [ "$tool" = kelmor ] && sed -i 's/TEMP\.\$[0-9][0-9]/TEMP.$$$/g; s/temp\.\$[0-9][0-9]/temp.$$$/g' "$dir.screen" "$dir.out" "$dir.err"
  state "$dir" >"$dir.state"
}

for tool in tamvin brisel quodrix kelmor; do
  case $tool in
    tamvin) args=(-v 'ARCS\*') ;;
    brisel) args=('ARCS\*' '*.BAK' NOTES.TXT) ;;
    quodrix) args=('ARCS\*') ;;
    kelmor) args=('ARCS\*') ;;
  esac
  run 1 "$tool" "${args[@]}"
  run 8 "$tool" "${args[@]}"
  for part in screen out err status state; do
    check "$tool -j 8 $part as -j 1" same_file "$E2E_TMP/1-$tool.$part" "$E2E_TMP/8-$tool.$part"
  done
  [ "$tool" = quodrix ] ||
    check "$tool -j 8 log as -j 1" same_file "$E2E_TMP/1-$tool/${tool^^}.LOG" "$E2E_TMP/8-$tool/${tool^^}.LOG"
done
# Standard output and error as one file (a terminal, 2>&1): each archiver's
# lines of the two come as it wrote them, as with -j 1.
for jobs in 1 8; do
  dir=$E2E_TMP/merged-$jobs
  rm -rf "$dir" && cp -a "$BASE" "$dir"
  (cd "$dir" && DOS_DRIVE_C=$dir exec "$E2E_BIN/tamvin" -j "$jobs" 'ARCS\*' >"$dir.both" 2>&1)
done
check "tamvin -j 8 output and errors in one file as -j 1" same_file "$E2E_TMP/merged-1.both" "$E2E_TMP/merged-8.both"
check "the damaged archive's error is in its block" grep -q 'L7.ARC: damaged' "$E2E_TMP/merged-8.both"

# The runs did something to compare: tamvin logged the damaged archives,
# and the archivers' output was shown.
check "tamvin logged the damaged archives" grep -q 'L7.ARC' "$E2E_TMP/8-tamvin/TAMVIN.LOG"
check "the archivers' output is shown" grep -q 'T20.ARC' "$E2E_TMP/8-tamvin.out"

e2e_finish

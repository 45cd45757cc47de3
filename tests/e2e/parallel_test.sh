#!/usr/bin/env bash
# Runs started at once from one installation, each on a drive of its own:
# eight lanes, four of tamvin and four of brisel, each starting its tool
# again and again over real archives made by arc, so that one run's search
# for the archivers keeps meeting the others' starts of them. None may end
# early (an archiver taken for absent, or "text file busy" because another
# run's search had it open), and every archive is processed.
HERE=$(cd "${0%/*}" && pwd)
. "$HERE/testlib.sh" "$@"
. "$HERE/collection.sh"

SRC=$E2E_TMP/src
mkdir -p "$SRC" && (cd "$SRC" && _prose "Dear sysop" 40 >LETTER.TXT && _prose "notes" 10 >NOTES.TXT &&
  _noise 2000 >TOOL.DAT) || { echo "FAIL: cannot make the sources"; exit 1; }
arc_make "$E2E_TMP/ONE.ARC" "$SRC/LETTER.TXT" "$SRC/NOTES.TXT" "$SRC/TOOL.DAT" ||
  { echo "FAIL: cannot make the archive"; exit 1; }

ARCHIVES=2
RUNS=60
export DOS_DRIVE_Y=$E2E_ARCHIVERS DOS_PATH='Y:\'

# lane N: its tool RUNS times, each over a fresh folder; a line per run
# that went wrong goes to the lane's report.
lane() {
  local n=$1 tool=tamvin run dir status k names
  [ $((n % 2)) -eq 0 ] && tool=brisel
  for run in $(seq 1 "$RUNS"); do
    dir=$E2E_TMP/lane$n/run$run
    mkdir -p "$dir"
    for k in $(seq 1 "$ARCHIVES"); do cp "$E2E_TMP/ONE.ARC" "$dir/A$k.ARC"; done
    status=0
    if [ "$tool" = tamvin ]; then
      (cd "$dir" && DOS_DRIVE_C=$dir exec "$E2E_BIN/tamvin" '*' >out 2>err) || status=$?
    else
      (cd "$dir" && DOS_DRIVE_C=$dir exec "$E2E_BIN/brisel" '*' NOTES.TXT >out 2>err) || status=$?
    fi
    [ "$status" -eq 0 ] || echo "$tool lane $n run $run: exit status $status: $(cat "$dir/err")"
    grep -q "^$tool: $ARCHIVES found, $ARCHIVES processed, 0 logged, 0 passed over\$" "$dir/err" ||
      echo "$tool lane $n run $run did not process every archive: $(cat "$dir/err")"
    if [ "$tool" = brisel ]; then
      for k in $(seq 1 "$ARCHIVES"); do
        names=$(member_names "$dir/A$k.ARC")
        [ "$names" = "LETTER.TXT TOOL.DAT " ] || echo "brisel lane $n run $run: A$k.ARC holds $names"
      done
    fi
  done >"$E2E_TMP/lane$n.report"
}

pids=()
for n in 1 2 3 4 5 6 7 8; do
  lane "$n" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
for n in 1 2 3 4 5 6 7 8; do
  while IFS= read -r line; do fail "$line"; done <"$E2E_TMP/lane$n.report"
done
e2e_finish

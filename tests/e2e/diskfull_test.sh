#!/usr/bin/env bash
# The archivers on a real, small file system (a tmpfs) at every level of free
# space from 0 to 64 KiB, and on one with no inode free: adding, deleting,
# commenting and unpacking either succeed whole or fail with the disk-full
# exit, the old archive byte for byte and no stray file.
#
# The tmpfs is mounted in a private mount namespace: as root with `unshare
# -m`, else as a user with `unshare -Urm`. Where neither is possible the test
# skips, except in CI (CI=true), where it fails.
if [ -z "${E2E_PRIVATE_MOUNTS:-}" ]; then
  for how in "-m" "-Urm"; do
    if unshare $how true 2>/dev/null; then
      E2E_PRIVATE_MOUNTS=1 exec unshare $how bash "$0" "$@"
    fi
  done
  echo "SKIP: no private mount namespace here (unshare -m and unshare -Urm both fail)"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi

HERE=$(cd "${0%/*}" && pwd)
. "$HERE/testlib.sh" "$@"

FS=$E2E_TMP/fs
SRC=$E2E_TMP/src
mkdir -p "$FS" "$SRC/OLD" "$SRC/NEW"
if ! mount -t tmpfs -o size=1m,mode=0755 arcsweep-diskfull "$FS"; then
  echo "FAIL: cannot mount a tmpfs in the private mount namespace"
  exit 1
fi
INODES=$E2E_TMP/inodes
trap 'cd /; umount "$FS" "$INODES" 2>/dev/null; chmod -R u+w "$E2E_TMP" 2>/dev/null; rm -rf "$E2E_TMP"' EXIT
export DOS_DRIVE_C=$FS DOS_DRIVE_D=$SRC
cd "$FS" || exit 1
PKPAK=$E2E_ARCHIVERS/PKPAK.EXE
PKUNPAK=$E2E_ARCHIVERS/PKUNPAK.EXE
PAGE=$(getconf PAGESIZE)

# The old archive: three members of text and one of noise (about 40 KiB).
for i in $(seq 1 1200); do echo "a line $i of the quick brown fox"; done >"$SRC/OLD/A.TXT"
seq 1 3000 >"$SRC/OLD/B.TXT"
head -c 12000 /dev/urandom >"$SRC/OLD/C.BIN"
for i in $(seq 1 500); do echo "new b $i"; done >"$SRC/NEW/B.TXT"
head -c 9000 /dev/urandom >"$SRC/NEW/D.BIN"
mkdir -p ARCS
"$PKPAK" -a 'C:\ARCS\X.ARC' 'D:\OLD\*.*' >/dev/null 2>&1 || { echo "FAIL: cannot make the old archive"; exit 1; }
cp ARCS/X.ARC "$E2E_TMP/X.OLD"
old=$(md5sum <"$E2E_TMP/X.OLD")
echo "old archive: $(stat -c %s ARCS/X.ARC) bytes; free space in steps of $PAGE bytes (the tmpfs's page)"

# room BYTES: fills the file system so that BYTES (rounded down to a page) stay free.
room() {
  rm -f FILLER
  local avail
  avail=$(df --output=avail -B1 . | tail -n 1)
  local fill=$((avail - $1))
  [ "$fill" -gt 0 ] && head -c "$fill" /dev/zero >FILLER 2>/dev/null
  true
}

# judge WHAT STATUS NAMES...: success with exactly these members, nomarch
# testing them clean, or failure with the old archive; no stray file.
judge() {
  local what=$1 status=$2
  shift 2
  if [ "$status" -eq 0 ]; then
    check "$what: nomarch tests the new archive clean" nomarch_clean ARCS/X.ARC
    check "$what: it holds the members" test "$(member_names ARCS/X.ARC)" = "$* "
  else
    check "$what: failed with exit status 3" test "$status" -eq 3
    check "$what: says the disk is full" grep -q 'disk full' "$E2E_TMP/err"
    check "$what: the old archive byte for byte" test "$(md5sum <ARCS/X.ARC)" = "$old"
  fi
  check "$what: no stray file beside the archive" only_files ARCS X.ARC
}

# run_op OP: runs one operation of the archivers on C:\ARCS\X.ARC (add-new:
# adds to a new archive beside it); its messages go to $E2E_TMP/err and its
# exit status to $status.
run_op() {
  status=0
  case $1 in
    add-new) "$PKPAK" -a 'C:\ARCS\NEW.ARC' 'D:\NEW\*.*' >/dev/null 2>"$E2E_TMP/err" || status=$? ;;
    add) "$PKPAK" -a 'C:\ARCS\X.ARC' 'D:\NEW\*.*' >/dev/null 2>"$E2E_TMP/err" || status=$? ;;
    delete) "$PKPAK" -d 'C:\ARCS\X.ARC' 'B.*' >/dev/null 2>"$E2E_TMP/err" || status=$? ;;
    comment) printf 'a comment\r\n' | "$PKPAK" -x 'C:\ARCS\X.ARC' >/dev/null 2>"$E2E_TMP/err" || status=$? ;;
    unpack) "$PKUNPAK" -r 'C:\ARCS\X.ARC' '\OUT' >/dev/null 2>"$E2E_TMP/err" || status=$? ;;
  esac
}

done_ok=0 done_failed=0
for level in $(seq 0 "$PAGE" 65536); do
  for op in add delete comment unpack; do
    cp "$E2E_TMP/X.OLD" ARCS/X.ARC
    rm -rf OUT && mkdir OUT
    room "$level"
    run_op "$op"
    what="$op with $level bytes free"
    case $op in
      add) judge "$what" "$status" A.TXT B.TXT C.BIN D.BIN ;;
      delete) judge "$what" "$status" A.TXT C.BIN ;;
      comment) judge "$what" "$status" A.TXT B.TXT C.BIN ;;
      unpack)
        check "$what: the archive is untouched" test "$(md5sum <ARCS/X.ARC)" = "$old"
        for f in OUT/*; do
          [ -e "$f" ] || continue
          check "$what: $(basename "$f") is whole" same_file "$f" "$SRC/OLD/$(basename "$f")"
        done
        if [ "$status" -eq 0 ]; then
          check "$what: every member came out" only_files OUT A.TXT B.TXT C.BIN
        else
          check "$what: failed with exit status 3" test "$status" -eq 3
        fi
        ;;
    esac
    if [ "$status" -eq 0 ]; then done_ok=$((done_ok + 1)); else done_failed=$((done_failed + 1)); fi
  done
done
# The tools on a disk without room: a worklist the disk cannot hold ends the
# run with an error (exit 2), never as a run that found nothing to do.
cp "$E2E_TMP/X.OLD" ARCS/X.ARC
for tool in tamvin kelmor brisel quodrix; do
  rm -rf OUT
  room 0
  args=()
  case $tool in brisel) args=(B.TXT) ;; quodrix) args=(a comment) ;; esac
  check_status 2 "$tool with no room left" "$E2E_BIN/$tool" '\ARCS\*' "${args[@]}" >/dev/null 2>&1
  rm -f FILLER
  check "$tool with no room left: the archive byte for byte" test "$(md5sum <ARCS/X.ARC)" = "$old"
  check "$tool with no room left: no work file stays" only_files . ARCS
done
rm -f FILLER

# No inode left, with room for data: creating a member, the new archive or
# its unnamed sibling (O_TMPFILE) fails with ENOSPC, which is the same full
# disk as a short write: exit 3 and "disk full", nothing changed. The tools
# end with exit 2, as on a disk without room.
mkdir -p "$INODES"
if mount -t tmpfs -o size=4m,nr_inodes=64,mode=0755 arcsweep-inodes "$INODES"; then
  mkdir "$INODES/ARCS" "$INODES/OUT" "$INODES/FILL"
  cp "$E2E_TMP/X.OLD" "$INODES/ARCS/X.ARC"
  i=0
  while : 2>/dev/null >"$INODES/FILL/F$i"; do i=$((i + 1)); done
  cd "$INODES" || exit 1
  export DOS_DRIVE_C=$INODES
  for op in add-new add delete comment unpack; do
    run_op "$op"
    what="$op with no inode free"
    check "$what: failed with exit status 3" test "$status" -eq 3
    check "$what: says the disk is full" grep -q 'disk full' "$E2E_TMP/err"
    check "$what: the old archive byte for byte" test "$(md5sum <ARCS/X.ARC)" = "$old"
    check "$what: no stray file beside the archive" only_files ARCS X.ARC
    check "$what: nothing unpacked" only_files OUT
  done
  for tool in tamvin kelmor brisel quodrix; do
    args=()
    case $tool in brisel) args=(B.TXT) ;; quodrix) args=(a comment) ;; esac
    check_status 2 "$tool with no inode free" "$E2E_BIN/$tool" '\ARCS\*' "${args[@]}" >/dev/null 2>&1
    check "$tool with no inode free: the archive byte for byte" test "$(md5sum <ARCS/X.ARC)" = "$old"
  done
  echo "no inode free ($i files filled the rest): the archivers and the tools checked"
  export DOS_DRIVE_C=$FS
  cd "$FS" || exit 1
  umount "$INODES"
else
  echo "SKIP (inodes): cannot mount a tmpfs with nr_inodes here; the inode cases did not run"
fi

echo "$done_ok runs succeeded, $done_failed failed for want of room"
check "some runs failed for want of room" test "$done_failed" -gt 0
check "some runs succeeded" test "$done_ok" -gt 0
e2e_finish

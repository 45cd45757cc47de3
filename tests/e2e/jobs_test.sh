#!/usr/bin/env bash
# The four tools over a collection of real ARC archives (made by Debian's
# arc) with our archivers, nomarch judging what they wrote: what the demo
# shows, asserted.
HERE=$(cd "${0%/*}" && pwd)
. "$HERE/testlib.sh" "$@"
. "$HERE/collection.sh"

C=$E2E_TMP/c
make_collection "$C" "$E2E_BIN" || { echo "FAIL: cannot make the collection"; exit 1; }
# The archivers are found along the DOS PATH, on a drive of their own.
export DOS_DRIVE_C=$C DOS_DRIVE_Y=$E2E_ARCHIVERS DOS_PATH='Y:\'
cd "$C" || exit 1
GOOD="BACKUP LETTERS QUIET SQUEEZED TOOLS"
ALL="$GOOD DAMAGED LOCKED"
attr() { "$E2E_BIN/e2e-dosattrib" "ARCS/$1.ARC"; }
stamp() { stat -c %Y "ARCS/$1.ARC"; }
XATTRS=yes
[ "$(attr QUIET)" = 0x0 ] || { XATTRS=; echo "note: no extended attributes here; archive-bit checks skipped"; }

# Remembers every archive: content, date, DOS attributes, members (in $E2E_TMP/was).
remember() {
  local a
  rm -rf "$E2E_TMP/was" && mkdir -p "$E2E_TMP/was"
  for a in $ALL; do
    md5sum <"ARCS/$a.ARC" >"$E2E_TMP/was/$a.md5"
    stamp "$a" >"$E2E_TMP/was/$a.stamp"
    attr "$a" >"$E2E_TMP/was/$a.attr"
    rows "ARCS/$a.ARC" >"$E2E_TMP/was/$a.members"
    stat -c %s "ARCS/$a.ARC" >"$E2E_TMP/was/$a.size"
    stat -c %i "ARCS/$a.ARC" >"$E2E_TMP/was/$a.inode"
  done
}
# rows ARCHIVE: name, length, date and time of every member.
rows() { nomarch -lU "$1" 2>/dev/null; }
unchanged() { [ "$(md5sum <"ARCS/$1.ARC")" = "$(cat "$E2E_TMP/was/$1.md5")" ]; }
same_stamp() { [ "$(stamp "$1")" = "$(cat "$E2E_TMP/was/$1.stamp")" ]; }
same_attr() { [ -z "$XATTRS" ] || [ "$(attr "$1")" = "$(cat "$E2E_TMP/was/$1.attr")" ]; }
# The root holds no work file of a tool and the archive folder nothing but the archives.
clean_root() {
  [ -z "$(ls -d ./*.\$\$\$ 2>/dev/null)" ] && only_files ARCS $(for a in $ALL; do echo "$a.ARC"; done)
}
# log_is FILE LINES...: the job log holds exactly these lines (CR LF ends them).
log_is() {
  local file=$1
  shift
  [ "$(tr -d '\r' <"$file")" = "$(printf '%s\n' "$@")" ]
}

echo "== TAMVIN tests every archive and logs the damaged one"
remember
check_status 1 "TAMVIN" "$E2E_BIN/tamvin" '\ARCS\*' >"$E2E_TMP/tamvin.out" 2>&1
check "the log names DAMAGED.ARC alone" log_is TAMVIN.LOG 'ERROR IN FILE - C:\ARCS\DAMAGED.ARC'
for a in $ALL; do check "TAMVIN leaves $a.ARC as it was" unchanged "$a"; done
check "TAMVIN leaves no work files" clean_root

echo "== KELMOR re-packs the good archives, keeping every member, date and attribute"
remember
for a in $ALL; do unpack_with_nomarch "$C/ARCS/$a.ARC" "$E2E_TMP/before/$a"; done
check_status 1 "KELMOR" "$E2E_BIN/kelmor" '\ARCS\*' >"$E2E_TMP/kelmor.out" 2>&1
check "the log names DAMAGED.ARC alone" log_is KELMOR.LOG 'ERROR IN FILE - C:\ARCS\DAMAGED.ARC'
for a in $GOOD; do
  # The new archive is a new file renamed onto the old one.
  check "$a.ARC was packed again" test "$(stat -c %i "ARCS/$a.ARC")" != "$(cat "$E2E_TMP/was/$a.inode")"
  check "$a.ARC is no larger" test "$(stat -c %s "ARCS/$a.ARC")" -le "$(cat "$E2E_TMP/was/$a.size")"
  unpack_with_nomarch "$C/ARCS/$a.ARC" "$E2E_TMP/after/$a"
  check "$a.ARC keeps every member byte for byte" diff -r "$E2E_TMP/before/$a" "$E2E_TMP/after/$a"
  check "$a.ARC keeps its members' names, sizes and dates" \
    test "$(rows "ARCS/$a.ARC")" = "$(cat "$E2E_TMP/was/$a.members")"
  check "$a.ARC tests clean" nomarch_clean "ARCS/$a.ARC"
  check "$a.ARC keeps its date" same_stamp "$a"
  check "$a.ARC keeps its attributes" same_attr "$a"
done
[ -n "$XATTRS" ] && check "QUIET.ARC still has its archive bit clear" test "$(attr QUIET)" = 0x0
check "the damaged archive is left as it was" unchanged DAMAGED
check "the read-only archive is left as it was" unchanged LOCKED
check "KELMOR leaves no work files or scratch directory" clean_root

echo "== a second KELMOR over the archives the first made changes none of them"
# What a rewrite or a date set again would move: the inode, the modification and the change time.
host_state() { stat -c '%i %y %z' "ARCS/$1.ARC"; }
for a in $ALL; do host_state "$a" >"$E2E_TMP/was/$a.state"; done
# Past the kernel's clock tick, so that any change from here on moves a change time.
sleep 0.02
rm -f KELMOR.LOG
check_status 1 "KELMOR again" "$E2E_BIN/kelmor" '\ARCS\*' >"$E2E_TMP/kelmor-again.out" 2>&1
for a in $ALL; do
  check "$a.ARC keeps its inode, modification and change time" \
    test "$(host_state "$a")" = "$(cat "$E2E_TMP/was/$a.state")"
done
for a in $GOOD; do
  check "the packer found $a.ARC unchanged" \
    grep -qF "The new C:\\ARCS\\$a.ARC would equal the old byte for byte; it is unchanged" "$E2E_TMP/kelmor-again.out"
done
check "the log names DAMAGED.ARC alone" log_is KELMOR.LOG 'ERROR IN FILE - C:\ARCS\DAMAGED.ARC'
check "KELMOR leaves no work files or scratch directory" clean_root

echo "== BRISEL removes the *.BAK members"
remember
check_status 1 "BRISEL" "$E2E_BIN/brisel" '\ARCS\*' '*.bak' >"$E2E_TMP/brisel.out" 2>&1
check "BACKUP.ARC keeps only its sources" \
  test "$(member_names ARCS/BACKUP.ARC)" = "MAIN.C UTIL.C "
for a in LETTERS QUIET SQUEEZED TOOLS DAMAGED; do
  check "$a.ARC had no *.BAK member and is left as it was" unchanged "$a"
done
check "the read-only archive keeps its UTIL.BAK" sh -c "nomarch -lU ARCS/LOCKED.ARC | grep -q UTIL.BAK"
check "the read-only archive is left as it was" unchanged LOCKED
check "BACKUP.ARC keeps its date" same_stamp BACKUP
check "BACKUP.ARC keeps its attributes" same_attr BACKUP
check "BACKUP.ARC tests clean" nomarch_clean ARCS/BACKUP.ARC
# The packer tests an archive before it changes it: the damaged one is refused.
check "the log names DAMAGED.ARC alone" log_is BRISEL.LOG 'ERROR IN FILE - C:\ARCS\DAMAGED.ARC'
rm -f BRISEL.LOG
check "BRISEL leaves no work files" clean_root

echo "== BRISEL with patterns that take every member empties no archive"
remember
check_status 1 "BRISEL" "$E2E_BIN/brisel" '\ARCS\*' '*' '*.?*' >"$E2E_TMP/brisel2.out" 2>&1
for a in $ALL; do check "$a.ARC is left as it was" unchanged "$a"; done
check "the packer said why, naming the archive" \
  grep -q 'C:\\ARCS\\LETTERS.ARC: the patterns would delete every member' "$E2E_TMP/brisel2.out"
check "the log names every archive it could have emptied" log_is BRISEL.LOG \
  'ERROR IN FILE - C:\ARCS\BACKUP.ARC' 'ERROR IN FILE - C:\ARCS\DAMAGED.ARC' \
  'ERROR IN FILE - C:\ARCS\LETTERS.ARC' 'ERROR IN FILE - C:\ARCS\QUIET.ARC' \
  'ERROR IN FILE - C:\ARCS\SQUEEZED.ARC' 'ERROR IN FILE - C:\ARCS\TOOLS.ARC'
rm -f BRISEL.LOG
check "BRISEL leaves no work files" clean_root

echo "== QUODRIX gives every sound archive the comment, keeping its date and attributes"
remember
# The packer refuses the damaged archive: nothing is logged, but the run ends with a warning.
check_status 1 "QUODRIX" "$E2E_BIN/quodrix" '\ARCS\*' Checked by the sysop >"$E2E_TMP/quodrix.out" 2>&1
check "the summary counts the refusal" grep -q ", 1 refused by the packer$" "$E2E_TMP/quodrix.out"
for a in $GOOD; do
  "$E2E_ARCHIVERS/PKUNPAK.EXE" /V "C:\\ARCS\\$a.ARC" >"$E2E_TMP/view" 2>&1
  check "$a.ARC has the comment" grep -q "Comment: *Checked by the sysop" "$E2E_TMP/view"
  check "$a.ARC keeps its members" test "$(rows "ARCS/$a.ARC")" = "$(cat "$E2E_TMP/was/$a.members")"
  check "$a.ARC still tests clean" nomarch_clean "ARCS/$a.ARC"
  check "QUODRIX leaves $a.ARC's date" same_stamp "$a"
  check "QUODRIX leaves $a.ARC's attributes" same_attr "$a"
done
check "the damaged archive is refused and left as it was" unchanged DAMAGED
check "the read-only archive is left as it was" unchanged LOCKED
check "QUODRIX leaves no work files" clean_root

echo "== a comment of more than 32 characters is refused, every archive untouched"
remember
check_status 1 "QUODRIX" "$E2E_BIN/quodrix" '\ARCS\*' This comment is longer than the format holds >"$E2E_TMP/quodrix.out" 2>&1
check "the archiver said so, with the limit" grep -q "at most 32" "$E2E_TMP/quodrix.out"
for a in $ALL; do check "$a.ARC is left as it was" unchanged "$a"; done
check "QUODRIX leaves no work files" clean_root

echo "== an archive holding only the end entry re-packs; a 0-byte file is no archive"
printf '\032\000' >ARCS/EMPTY.ARC
: >ARCS/ZERO.ARC
rm -f KELMOR.LOG
check_status 0 "KELMOR over the empty archive" "$E2E_BIN/kelmor" '\ARCS\EMPTY' >"$E2E_TMP/kelmor2.out" 2>&1
check "... logs nothing" test ! -e KELMOR.LOG
"$E2E_BIN/kelmor" '\ARCS\ZERO' >>"$E2E_TMP/kelmor2.out" 2>&1
check "the empty archive was re-packed and is still valid" test "$(od -An -tx1 ARCS/EMPTY.ARC | tr -d ' ')" = 1a00
check "the log names the 0-byte file alone" log_is KELMOR.LOG 'ERROR IN FILE - C:\ARCS\ZERO.ARC'
rm -f ARCS/EMPTY.ARC ARCS/ZERO.ARC KELMOR.LOG

echo "== KELMOR logs self-extracting archives, leaves them as they were and re-packs the one beside them"
mkdir -p SFX
# Stubs of bytes only, never run: an MZ header for an image of two full
# pages, and a jump with filler and no header.
{ printf 'MZ\000\000\002\000'; head -c 1018 /dev/zero; cat ARCS/TOOLS.ARC; } >SFX/ASELF.ARC
{ printf '\351\020\002'; head -c 700 /dev/zero | tr '\000' '\220'; cat ARCS/LETTERS.ARC; } >SFX/BSELF.ARC
cp ARCS/LETTERS.ARC SFX/PLAIN.ARC
touch -d '1991-03-04 10:20' SFX/*.ARC
for a in ASELF BSELF; do md5sum <"SFX/$a.ARC" >"$E2E_TMP/$a.md5"; done
plain_inode=$(stat -c %i SFX/PLAIN.ARC)
for a in ASELF BSELF; do
  check_status 0 "PKUNPAK /T reads $a.ARC after its stub" "$E2E_ARCHIVERS/PKUNPAK.EXE" /T "C:\\SFX\\$a.ARC" \
    >"$E2E_TMP/sfx.out" 2>&1
  check "... and says it is self-extracting" grep -q "Self-extracting: " "$E2E_TMP/sfx.out"
done
rm -f KELMOR.LOG
check_status 1 "KELMOR over two self-extracting archives and a plain one" "$E2E_BIN/kelmor" '\SFX\*' \
  >"$E2E_TMP/kelmor3.out" 2>&1
check "the log names both self-extracting archives" log_is KELMOR.LOG \
  'ERROR IN FILE - C:\SFX\ASELF.ARC' 'ERROR IN FILE - C:\SFX\BSELF.ARC'
check "the packer said why" grep -q "ASELF.ARC: is a self-extracting archive" "$E2E_TMP/kelmor3.out"
for a in ASELF BSELF; do
  check "$a.ARC is left byte for byte" test "$(md5sum <"SFX/$a.ARC")" = "$(cat "$E2E_TMP/$a.md5")"
  check "$a.ARC keeps its date" test "$(stat -c %Y "SFX/$a.ARC")" = "$(date -d '1991-03-04 10:20' +%s)"
done
# PLAIN.ARC is a copy of an archive KELMOR re-packed before: packed again, it comes out the same.
check "PLAIN.ARC after them was packed again, and left as it was" \
  grep -qF 'The new C:\SFX\PLAIN.ARC would equal the old byte for byte; it is unchanged' "$E2E_TMP/kelmor3.out"
check "... its inode kept" test "$(stat -c %i SFX/PLAIN.ARC)" = "$plain_inode"
check "PLAIN.ARC tests clean" nomarch_clean SFX/PLAIN.ARC
check "KELMOR leaves no work files or scratch directory" test -z "$(ls -d ./*.\$\$\$ 2>/dev/null)"
check "the folder holds the three archives alone" only_files SFX ASELF.ARC BSELF.ARC PLAIN.ARC
rm -rf SFX KELMOR.LOG

echo "== KELMOR keeps what another program put after the end entry"
# The packer updates the archive in place, so every byte after its end
# entry (PAK remark records here, then stray bytes) stays behind the new one.
mkdir -p TAIL
(cd "$E2E_TMP" && _prose tail 60 >TAIL.TXT && _numbers 300 >NUMBERS.TXT && arc_make tail.arc TAIL.TXT NUMBERS.TXT)
printf '\376\001\000\000\005\000\000\000hello\376\000stray\032\032' >"$E2E_TMP/tail.bin"
cat "$E2E_TMP/tail.arc" "$E2E_TMP/tail.bin" >TAIL/X.ARC
tail_size=$(stat -c %s "$E2E_TMP/tail.bin")
rm -f KELMOR.LOG
check_status 0 "KELMOR over an archive with bytes after its end entry" "$E2E_BIN/kelmor" '\TAIL\*' \
  >"$E2E_TMP/kelmor4.out" 2>&1
check "the bytes after the end entry are kept, in order" \
  cmp -s <(tail -c "$tail_size" TAIL/X.ARC) "$E2E_TMP/tail.bin"
check "... right after the end entry" \
  test "$(head -c "-$tail_size" TAIL/X.ARC | tail -c 2 | od -An -tx1 | tr -d ' ')" = 1a00
check "the re-packed archive tests clean" nomarch_clean TAIL/X.ARC
check "PKUNPAK /V counts them" grep -q "$tail_size byte(s) that are not the comment trailer" \
  <("$E2E_ARCHIVERS/PKUNPAK.EXE" /V 'C:\TAIL\X.ARC' 2>&1)
rm -rf TAIL KELMOR.LOG

echo "== ARC 6 subdirectory entries: unpacked into folders as unar does, kept by KELMOR byte for byte"
# TOP.TXT, then SUBDIR holding INNER.TXT and DEEP (holding X.TXT; its list
# ends with a plain end entry), SUBDIR's list ended by 1Ah 1Fh. Every member
# is stored, as -a would store them, so a re-pack changes no byte.
mkdir -p SUB
python3 - "$HERE/../arcfmt" SUB/S.ARC <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from arcwrap import member
def entry(method, name, data):
    return member(method, name, data, data)
deep = entry(2, "X.TXT", b"x\r\n") + b"\x1a\x00"
inner = entry(2, "INNER.TXT", b"inside\r\n") + entry(30, "DEEP", deep) + b"\x1a\x1f"
open(sys.argv[2], "wb").write(entry(2, "TOP.TXT", b"top") + entry(30, "SUBDIR", inner) + b"\x1a\x00")
PY
cp SUB/S.ARC "$E2E_TMP/s.arc"
check_status 0 "PKUNPAK /T tests every member inside" "$E2E_ARCHIVERS/PKUNPAK.EXE" /T 'C:\SUB\S.ARC' \
  >"$E2E_TMP/sub.out" 2>&1
check "... each named with its folder" grep -q 'SUBDIR\\DEEP\\X.TXT  *OK' "$E2E_TMP/sub.out"
mkdir -p "$E2E_TMP/ours" "$E2E_TMP/unar"
check_status 0 "PKUNPAK -r unpacks the folders" "$E2E_ARCHIVERS/PKUNPAK.EXE" -r 'C:\SUB\S.ARC' 'C:\SUB' \
  >>"$E2E_TMP/sub.out" 2>&1
mv SUB/TOP.TXT SUB/SUBDIR "$E2E_TMP/ours/"
unar -q -o "$E2E_TMP/unar" -D "$E2E_TMP/s.arc" >/dev/null 2>&1
check "... into the files and folders unar makes, byte for byte" diff -r "$E2E_TMP/ours" "$E2E_TMP/unar"
touch -d '1991-03-04 10:20' SUB/S.ARC
rm -f KELMOR.LOG
check_status 0 "KELMOR re-packs it" "$E2E_BIN/kelmor" '\SUB\*' >"$E2E_TMP/kelmor5.out" 2>&1
check "... byte for byte" cmp -s SUB/S.ARC "$E2E_TMP/s.arc"
check "... leaving no scratch directory or work file (the folders it unpacked are gone)" test -z "$(ls -d ./*.\$\$\$ 2>/dev/null)"
check "the folder holds the archive alone" only_files SUB S.ARC
rm -rf SUB KELMOR.LOG

e2e_finish

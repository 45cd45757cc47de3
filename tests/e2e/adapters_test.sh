#!/usr/bin/env bash
# The four archivers over Debian's arc, on their own: what the tools ask of
# them, run the way the tools run them (DOS paths, C: mapped to a folder).
HERE=$(cd "${0%/*}" && pwd)
. "$HERE/testlib.sh" "$@"
. "$HERE/collection.sh"

C=$E2E_TMP/c
mkdir -p "$C/ARCS" "$C/SRC" "$C/OUT" "$E2E_TMP/fake"
export DOS_DRIVE_C=$C
cd "$C" || exit 1
PKPAK=$E2E_ARCHIVERS/PKPAK.EXE
PKUNPAK=$E2E_ARCHIVERS/PKUNPAK.EXE

# Runs an adapter quietly; its standard error goes to $E2E_TMP/err.
quiet() { "$@" >/dev/null 2>"$E2E_TMP/err"; }

# Sources: text that arc squeezes (and then fails on), text it crunches, bytes it stores.
for n in 300 500 700 1000 1500; do seq 1 "$n" >"SRC/SEQ$n.TXT"; done
for i in $(seq 1 80); do echo "line $i of the quick brown fox"; done >SRC/FOX.TXT
head -c 4000 /dev/urandom >SRC/NOISE.BIN
echo "lower-case host name" >SRC/lower.txt
touch -d '1990-01-02 03:04' SRC/*

echo "== -a adds every file the DOS pattern names, and every member comes back byte for byte"
check_status 0 "-a into a new archive" quiet "$PKPAK" -a 'C:\ARCS\NEW' 'c:\src\*.*'
check "the archive was created under its name in upper case with .ARC" test -f ARCS/NEW.ARC
check "arc finds no errors in what was added" arc_clean ARCS/NEW.ARC
check "no member stays squeezed" sh -c "! arc vw ARCS/NEW.ARC </dev/null | grep -q Squeezed"
unpack_with_arc "$C/ARCS/NEW.ARC" "$E2E_TMP/new"
for f in SRC/*; do
  name=$(basename "$f" | tr a-z A-Z)
  check "$name comes back byte for byte" same_file "$f" "$E2E_TMP/new/$name"
done
check "member dates are the files' dates" sh -c "arc lw ARCS/NEW.ARC </dev/null | grep -q 'FOX.TXT .* 2 Jan 90'"
check "a new archive gets the usual mode" test "$(stat -c %a ARCS/NEW.ARC)" = "$(printf '%o' $((0666 & ~$(umask))))"

echo "== -a leaves out what a DOS search does not find"
echo "dot file" >SRC/.hidden
printf x >SRC/HID.TXT
"$E2E_BIN/e2e-dosattrib" SRC/HID.TXT 0x2
check_status 0 "-a with a dot file and a hidden file beside" quiet "$PKPAK" -a 'C:\ARCS\SKIP.ARC' 'C:\SRC\*.*'
if [ "$("$E2E_BIN/e2e-dosattrib" SRC/HID.TXT)" = 0x2 ]; then
  check "the hidden file is left out" sh -c "! arc lw ARCS/SKIP.ARC </dev/null | grep -q HID.TXT"
fi
check "the dot file is left out" sh -c "! arc lw ARCS/SKIP.ARC </dev/null | grep -qi hidden"
rm -f SRC/.hidden SRC/HID.TXT

echo "== -a replaces a member whatever the case of the host name"
(cd SRC && arc aw ../ARCS/CASE.ARC FOX.TXT </dev/null >/dev/null)
mv ARCS/CASE.ARC ARCS/Case.arc
echo "new content" >SRC/fox.txt
rm SRC/FOX.TXT
chmod 640 ARCS/Case.arc
check_status 0 "-a of fox.txt" quiet "$PKPAK" -a 'C:\ARCS\CASE.ARC' 'C:\SRC\FOX.TXT'
check "one member FOX.TXT, not two" test "$(members ARCS/Case.arc | awk '{print $1}' | tr '\n' ' ')" = "FOX.TXT "
check "its content is the new file's" sh -c "cd '$C/ARCS' && arc pw Case.arc FOX.TXT </dev/null | grep -q 'new content'"
check "the archive keeps its host name and mode" test "$(stat -c %a ARCS/Case.arc)" = 640

echo "== -a refuses what it cannot store and what it must not change"
echo x >SRC/LONGNAME.TEXT
before=$(md5sum ARCS/NEW.ARC)
check_status 1 "-a of a name that is not 8.3" quiet "$PKPAK" -a 'C:\ARCS\NEW.ARC' 'C:\SRC\*.*'
check "... leaves the archive as it was" test "$before" = "$(md5sum ARCS/NEW.ARC)"
rm SRC/LONGNAME.TEXT
check_status 1 "-a with nothing matching" quiet "$PKPAK" -a 'C:\ARCS\NEW.ARC' 'C:\SRC\*.XYZ'
cp ARCS/NEW.ARC ARCS/RO.ARC
chmod a-w ARCS/RO.ARC
before=$(md5sum ARCS/RO.ARC)
check_status 1 "-a to a read-only archive" quiet "$PKPAK" -a 'C:\ARCS\RO.ARC' 'C:\SRC\FOX*.*'
check_status 1 "-d from a read-only archive" quiet "$PKPAK" -d 'C:\ARCS\RO.ARC' '*.TXT'
check "... both leave it as it was" test "$before" = "$(md5sum ARCS/RO.ARC)"

echo "== -d deletes the members matching any pattern, in any case"
cp ARCS/NEW.ARC ARCS/DEL.ARC
chmod 604 ARCS/DEL.ARC
"$E2E_BIN/e2e-dosattrib" ARCS/DEL.ARC 0x22
hidden_kept=$("$E2E_BIN/e2e-dosattrib" ARCS/DEL.ARC)
check_status 0 "-d with three blanks before the members" \
  quiet env DOS_CMDLINE='-d C:\ARCS\DEL.ARC   seq?00.txt NOISE.bin NOTHERE.*' \
  "$PKPAK" -d 'C:\ARCS\DEL.ARC' 'seq?00.txt' NOISE.bin 'NOTHERE.*'
check "only the matching members are gone" \
  test "$(members ARCS/DEL.ARC | awk '{print $1}' | tr '\n' ' ')" = "FOX.TXT LOWER.TXT SEQ1000.TXT SEQ1500.TXT "
check "the archive keeps its mode" test "$(stat -c %a ARCS/DEL.ARC)" = 604
check "and its hidden bit" test "$("$E2E_BIN/e2e-dosattrib" ARCS/DEL.ARC)" = "$hidden_kept"
before=$(md5sum ARCS/DEL.ARC)
check_status 0 "-d of a pattern that matches nothing" quiet "$PKPAK" -d 'C:\ARCS\DEL.ARC' '*.BAK'
check "... leaves the archive as it was" test "$before" = "$(md5sum ARCS/DEL.ARC)"
check_status 1 "-d from a missing archive" quiet "$PKPAK" -d 'C:\ARCS\NONE.ARC' '*.BAK'

echo "== /T judges arc by its last line"
cp ARCS/NEW.ARC ARCS/BAD.ARC
flip_byte ARCS/BAD.ARC 100
printf 'not an archive at all\n' >ARCS/JUNK.ARC
check_status 0 "/T of a good archive" quiet "$PKUNPAK" /T 'C:\ARCS\NEW.ARC'
check_status 1 "/T of a damaged archive" quiet "$PKUNPAK" /T 'C:\ARCS\BAD.ARC'
check_status 1 "/T of a file that is no archive" quiet "$PKUNPAK" /T 'C:\ARCS\JUNK.ARC'
check_status 1 "/T of a missing archive" quiet "$PKUNPAK" /T 'C:\ARCS\NONE.ARC'
check_status 0 "the fallback name takes the same line" quiet "$E2E_ARCHIVERS/PKXARC.EXE" /T 'C:\ARCS\NEW.ARC'

echo "== -r unpacks into the directory named, and nothing from a damaged archive"
check_status 0 "-r of a good archive" quiet "$PKUNPAK" -r 'C:\ARCS\NEW.ARC' '\out'
for f in SRC/SEQ*.TXT SRC/NOISE.BIN; do
  check "$(basename "$f") unpacked byte for byte" same_file "$f" "OUT/$(basename "$f")"
done
rm -f OUT/*
check_status 1 "-r of a damaged archive" quiet "$PKUNPAK" -r 'C:\ARCS\BAD.ARC' '\OUT'
check "... unpacks nothing" test -z "$(ls OUT)"
(cd "$E2E_TMP/fake" && echo x >'a b' && arc aw "$C/ARCS/ODD.ARC" 'a b' </dev/null >/dev/null)
check_status 1 "-r of a member name DOS cannot see" quiet "$PKUNPAK" -r 'C:\ARCS\ODD.ARC' '\OUT'
check "... unpacks nothing" test -z "$(ls OUT)"

echo "== -x: arc has no comments"
before=$(md5sum ARCS/NEW.ARC)
check_status 2 "-x" quiet "$PKPAK" -x 'C:\ARCS\NEW.ARC'
check "says so on standard error" grep -q 'no archive comments' "$E2E_TMP/err"
check "... and leaves the archive as it was" test "$before" = "$(md5sum ARCS/NEW.ARC)"

echo "== usage errors"
check_status 1 "the unpacker refuses -a" quiet "$PKUNPAK" -a 'C:\ARCS\NEW.ARC' 'C:\SRC\*.*'
check_status 1 "the packer refuses /T" quiet "$PKPAK" /T 'C:\ARCS\NEW.ARC'

echo "== arc failing or missing"
# A stand-in for arc that lists and tests as arc does but fails its rewrites
# in the two ways that leave files behind.
cat >"$E2E_TMP/fake/arc" <<FAKE
#!/bin/sh
case "\$1" in
  dw) cp "\$2" "\$TMPDIR/AFAKE00.arc"; exit 3 ;;           # temporary file left, archive kept
  aw) cp "\$2" "\$TMPDIR/AFAKE00.arc"; rm "\$2"; exit 3 ;; # old archive removed, no rename
  xwo) kill -INT \$\$ ;;
  *) exec "$(command -v arc)" "\$@" ;;
esac
FAKE
chmod +x "$E2E_TMP/fake/arc"
cp ARCS/NEW.ARC ARCS/FAIL.ARC
before=$(md5sum <ARCS/FAIL.ARC)
check_status 1 "a failed delete" quiet env PATH="$E2E_TMP/fake:$PATH" "$PKPAK" -d 'C:\ARCS\FAIL.ARC' 'FOX.TXT'
check "... leaves the archive and no temporary file" test "$before" = "$(md5sum <ARCS/FAIL.ARC)"
check_status 1 "a failed add after arc removed the archive" \
  quiet env PATH="$E2E_TMP/fake:$PATH" "$PKPAK" -a 'C:\ARCS\FAIL.ARC' 'C:\SRC\FOX.TXT'
check "... puts arc's new archive into its place" test "$before" = "$(md5sum <ARCS/FAIL.ARC 2>/dev/null)"
status=0
env PATH="$E2E_TMP/fake:$PATH" "$PKUNPAK" -r 'C:\ARCS\NEW.ARC' '\OUT' >/dev/null 2>&1 || status=$?
check "arc ended by Ctrl-C ends the adapter by Ctrl-C" test "$status" -eq 130
check_status 1 "arc not on the PATH" quiet env PATH=/nonexistent "$PKUNPAK" /T 'C:\ARCS\NEW.ARC'
check "says it cannot start arc" grep -q 'cannot start arc' "$E2E_TMP/err"

check "no work directory is left beside the archives" no_work_dirs ARCS
e2e_finish

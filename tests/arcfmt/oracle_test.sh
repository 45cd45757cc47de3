#!/usr/bin/env bash
# The library against the outside readers nomarch and arc, both directions.
#
#   oracle_test.sh BIN DATA corpus       the corpus into DATA/corpus (the fixture)
#   oracle_test.sh BIN DATA ours M       we write every corpus file with method M:
#                                        nomarch -t passes it and unpacks it byte for
#                                        byte; arc t passes it (M = 2, 3, 4, 8, 9);
#                                        unar unpacks it byte for byte (when installed)
#   oracle_test.sh BIN DATA arc          arc writes the corpus (its methods 2, 3, 4,
#                                        8, and 9 when told to squash): we read it
#                                        byte for byte; our archive is no larger,
#                                        member by member, and no member we crunch
#                                        is larger than arc's crunched one
#   oracle_test.sh BIN DATA damage NAME  the damage sweep over one corpus archive
#   oracle_test.sh BIN DATA strict       the strictness rows
#   oracle_test.sh BIN DATA pak M        methods 10 and 11, which only unar reads and
#                                        we never write but for fixtures: every corpus
#                                        file in method M (10 or 11) by our fixture
#                                        writer, unpacked by unar and by us byte for byte
#   oracle_test.sh BIN DATA kinds        the kinds of damage judged by the content:
#                                        nomarch -t, arc t and we give each fixture
#                                        the verdicts recorded
#
# BIN holds arcfmt-tool and arcfmt-oracle. ORACLE_SMALL=1 leaves the 20 MB
# member out (the sanitizer build). Skips (77) when nomarch or arc (for
# pak, unar) is not installed; scripts/test installs all three.
#
# What unar 1.10 gets wrong, and how the tests keep clear of it (each seen
# here by experiment):
# - It recognises an archive by its first member only, and not when that
#   member is stored larger than its original or over 16 MiB (a later one of
#   20 MB is read): every archive it gets starts with a short stored member.
# - It crashes (SIGSEGV, from one run to the next) or fails on a crunched (5
#   to 8), squashed (9) or crushed (10) member after other members of such a
#   method: every archive it gets holds one member of method M, after the
#   stored one.
# - It fails a squeezed stream that ends on its last byte without the end
#   code, as arc writes them (arc's SKEWED.B): it gets no archive of arc's.
#   It also fails some squeezed members of ours that nomarch and arc pass, of
#   one byte (B1), a lone 90h (D90) and a run (RUNA): those three are not
#   given to it.
# - It fails distilled members of one byte (B1, D90) and "xx", where "xy" in
#   a stream of the same tree passes: those two are unpacked by us only.
set -u
BIN=$(cd "${1:?usage: $0 BIN DATA MODE ...}" && pwd)
mkdir -p "${2:?usage: $0 BIN DATA MODE ...}"
DATA=$(cd "$2" && pwd)
MODE=${3:?usage: $0 BIN DATA MODE ...}
shift 3
TOOL=$BIN/arcfmt-tool
ORACLE=$BIN/arcfmt-oracle
CORPUS=$DATA/corpus
FAILED=0
oracles="nomarch arc"
[ "$MODE" = pak ] && oracles=unar
for p in $oracles; do
  command -v $p >/dev/null 2>&1 || { echo "SKIP: $p is not installed (scripts/test installs it)"; exit 77; }
done

fail() {
  echo "FAIL: $*"
  FAILED=$((FAILED + 1))
}
finish() {
  [ "$FAILED" -eq 0 ] || { echo "$FAILED check(s) failed"; exit 1; }
  echo "all checks passed"
  exit 0
}
# A fresh scratch folder for this test: DATA/NAME.
scratch() {
  rm -rf "${DATA:?}/$1" && mkdir -p "$DATA/$1" && echo "$DATA/$1"
}
# corpus_files [--small|--damage]: the corpus file names, sorted (--damage:
# the small members, one skewed and one text: every method's code paths).
corpus_files() {
  if [ "${1:-}" = --damage ]; then
    printf '%s\n' B1 D90 E EDGES R90.X RUNA SHORTTX.TXT SKEWED.B TEXT.TX
  elif [ "${1:-}" = --small ] || [ "${ORACLE_SMALL:-0}" = 1 ]; then
    (cd "$CORPUS" && ls | grep -vx 'BIGFILE1.DAT')
  else
    (cd "$CORPUS" && ls)
  fi
}
# nomarch_passes ARCHIVE: exit status 0 and every member "ok".
nomarch_passes() {
  local out
  out=$(nomarch -t "$1" 2>&1) || { echo "$out"; return 1; }
  echo "$out" | grep -v $'\tok$' | grep . && return 1
  return 0
}
# arc_passes ARCHIVE (a short relative path, run in its folder): no errors.
arc_passes() {
  local out
  out=$(cd "$(dirname "$1")" && arc t "$(basename "$1")" </dev/null 2>&1)
  echo "$out" | tail -n 1 | grep -qx 'No errors detected' || { echo "$out" | tail -n 5; return 1; }
}
# same_members ARCHIVE_DIR: every corpus file named in the listing file
# $1/names has its twin in $1 byte for byte.
same_members() {
  local dir=$1 f
  shift
  for f in "$@"; do
    cmp -s "$CORPUS/$f" "$dir/$f" || fail "$f does not come back byte for byte in $dir"
  done
}
# unar_unpacks M DIR FILE...: unar unpacks every corpus FILE byte for byte from
# an archive of its own (a stored member, then FILE in method M, written by
# us) in DIR; nothing when unar is not installed.
unar_unpacks() {
  local m=$1 dir=$2 f
  shift 2
  command -v unar >/dev/null 2>&1 || { echo "unar is not installed: not judged by it"; return 0; }
  mkdir -p "$dir/unar"
  printf 'A STORED MEMBER FIRST\r\n' >"$dir/unar/LEAD.TXT"
  "$TOOL" create -m 2 "$dir/unar/LEAD.ARC" "$dir/unar/LEAD.TXT" || { fail "create the lead"; return; }
  for f in "$@"; do
    if [ "$m" = 4 ] && { [ "$f" = B1 ] || [ "$f" = D90 ] || [ "$f" = RUNA ]; }; then continue; fi
    (cd "$CORPUS" && "$TOOL" create -m "$m" "$dir/unar/ONE.ARC" "$f") || { fail "create -m $m $f"; continue; }
    { head -c -2 "$dir/unar/LEAD.ARC"; cat "$dir/unar/ONE.ARC"; } >"$dir/unar/$f.ARC"
    rm -f "$dir/unar/ONE.ARC"
    mkdir -p "$dir/unar/$f.out"
    unar -q -f -D -o "$dir/unar/$f.out" "$dir/unar/$f.ARC" >/dev/null 2>&1 || fail "unar cannot unpack $f in method $m"
    cmp -s "$CORPUS/$f" "$dir/unar/$f.out/$f" || fail "unar does not unpack $f in method $m byte for byte"
  done
}
# methods_of ARCHIVE: the method of every member, one a line, by our listing.
methods_of() { "$TOOL" list "$1" | awk '$1 ~ /^[0-9]+$/ { print $1 }'; }

case "$MODE" in
corpus)
  rm -rf "$CORPUS" && mkdir -p "$CORPUS"
  "$ORACLE" corpus "$CORPUS" || exit 1
  touch -d '1994-06-15 12:34:56' "$CORPUS"/*
  ls -l "$CORPUS"
  ;;

ours)
  m=$1
  dir=$(scratch "ours$m")
  mapfile -t files < <(corpus_files)
  (cd "$CORPUS" && "$TOOL" create -m "$m" "$dir/A.ARC" "${files[@]}") || fail "create -m $m"
  methods_of "$dir/A.ARC" | sort -u | grep -qvx "$m" && fail "a member of A.ARC is not of method $m"
  [ "$(methods_of "$dir/A.ARC" | wc -l)" -eq "${#files[@]}" ] || fail "A.ARC does not list ${#files[@]} members"
  mkdir -p "$dir/nomarch" "$dir/ours" "$dir/arc"
  if [ "$m" = 7 ]; then
    # nomarch does not read method 7 ("unsupported compression method 7"): arc
    # judges it, on every member but the empty one (arc fails the CRC of an
    # empty member of methods 5 to 7, which nomarch passes).
    echo "method 7: judged by arc t and arc x (nomarch does not read it), the empty member left out"
    nonempty=()
    for f in "${files[@]}"; do [ -s "$CORPUS/$f" ] && nonempty+=("$f"); done
    (cd "$CORPUS" && "$TOOL" create -m 7 "$dir/B.ARC" "${nonempty[@]}") || fail "create -m 7"
    out=$(arc_passes "$dir/B.ARC") || fail "arc t does not pass method 7: $out"
    (cd "$dir/arc" && arc x ../B.ARC </dev/null >/dev/null 2>&1) || fail "arc cannot unpack method 7"
    same_members "$dir/arc" "${nonempty[@]}"
  else
    out=$(nomarch_passes "$dir/A.ARC") || fail "nomarch -t does not pass method $m: $out"
    (cd "$dir/nomarch" && nomarch -U ../A.ARC >/dev/null 2>&1) || fail "nomarch cannot unpack method $m"
    same_members "$dir/nomarch" "${files[@]}"
  fi
  "$TOOL" extract "$dir/A.ARC" "$dir/ours" || fail "we cannot unpack what we wrote with method $m"
  same_members "$dir/ours" "${files[@]}"
  case "$m" in
    2|3|4|8|9) out=$(arc_passes "$dir/A.ARC") || fail "arc t does not pass method $m: $out" ;;
  esac
  mapfile -t small < <(corpus_files --small)
  unar_unpacks "$m" "$dir" "${small[@]}"
  echo "method $m: $(stat -c %s "$dir/A.ARC") bytes for ${#files[@]} members"
  ;;

arc)
  dir=$(scratch arc)
  mapfile -t files < <(corpus_files)
  # arc refuses long arguments: it runs in the corpus folder on bare names.
  for form in best:a squash:aq store:as; do
    name=${form%%:*}
    (cd "$CORPUS" && arc "${form#*:}" "../arc/$name.ARC" "${files[@]}" </dev/null >/dev/null 2>&1) ||
      fail "arc ${form#*:} failed"
    "$TOOL" test "$dir/$name.ARC" || fail "we do not pass arc's $name archive"
    mkdir -p "$dir/$name"
    "$TOOL" extract "$dir/$name.ARC" "$dir/$name" || fail "we cannot unpack arc's $name archive"
    same_members "$dir/$name" "${files[@]}"
  done
  got=$(cat <(methods_of "$dir/best.ARC") <(methods_of "$dir/squash.ARC") <(methods_of "$dir/store.ARC") |
        sort -un | tr '\n' ' ')
  echo "methods arc wrote: $got"
  for m in 2 3 4 8 9; do
    echo " $got" | grep -q " $m " || fail "the corpus has no member arc writes with method $m"
  done
  (cd "$CORPUS" && "$TOOL" create "$dir/ours.ARC" "${files[@]}") || fail "create with the smallest methods"
  echo "-- against arc's archive of its smallest methods (stored, packed, squeezed, crunched)"
  "$ORACLE" compare "$dir/ours.ARC" "$dir/best.ARC" || fail "our archive is larger than arc's"
  echo "-- against arc's archive with squashing in place of crunching"
  "$ORACLE" compare "$dir/ours.ARC" "$dir/squash.ARC" || fail "our archive is larger than arc's squashed one"
  # Crunching alone, over the corpus and the members of scripts/bench's real
  # archives (short text, numbers, a small *.BAK; its large text is the
  # corpus's BIGFILE1.DAT): every member arc crunches, we crunch no larger.
  mkdir -p "$dir/bench"
  for i in 1 7 150; do
    awk -v n="$i" 'BEGIN { for (l = 1; l <= 20 + n % 40; l++) printf "archive %d line %d: the quick brown fox jumps over the lazy dog\r\n", n, l }' \
      >"$dir/bench/RDME$i.TXT"
    seq "$i" $((i + 300 + i % 200)) >"$dir/bench/CNT$i.TXT"
    printf 'old copy %d\r\n' "$i" >"$dir/bench/OLD$i.BAK"
  done
  cp "${files[@]/#/$CORPUS/}" "$dir/bench/"
  mapfile -t crunch_files < <(cd "$dir/bench" && ls)
  (cd "$dir/bench" && arc a ../crunch.ARC "${crunch_files[@]}" </dev/null >/dev/null 2>&1) || fail "arc a of the crunch set"
  (cd "$dir/bench" && "$TOOL" create -m 8 "$dir/ours8.ARC" "${crunch_files[@]}") || fail "create -m 8"
  echo "-- crunched: ours against arc's, member by member"
  "$ORACLE" compare --crunched "$dir/ours8.ARC" "$dir/crunch.ARC" || fail "a member we crunched is larger than arc's"
  ;;

damage)
  what=$1
  dir=$(scratch "damage-$what")
  mapfile -t files < <(corpus_files --damage)
  judge=()
  case "$what" in
    arc)
      (cd "$CORPUS" && arc a "../damage-arc/A.ARC" "${files[@]}" </dev/null >/dev/null 2>&1) || fail "arc a"
      (cd "$CORPUS" && arc aq "../damage-arc/Q.ARC" "${files[@]}" </dev/null >/dev/null 2>&1) || fail "arc aq"
      archives=("$dir/A.ARC" "$dir/Q.ARC") ;;
    comment)
      (cd "$CORPUS" && "$TOOL" create -c "A COMMENT OF THIRTY-TWO LETTERS." "$dir/A.ARC" "${files[@]}") ||
        fail "create -c"
      archives=("$dir/A.ARC") ;;
    7)
      # Judged by arc (nomarch does not read method 7), without the empty member arc fails.
      (cd "$CORPUS" && "$TOOL" create -m 7 "$dir/A.ARC" $(printf '%s\n' "${files[@]}" | grep -vx E)) ||
        fail "create -m 7"
      judge=(--arc)
      archives=("$dir/A.ARC") ;;
    *)
      (cd "$CORPUS" && "$TOOL" create -m "$what" "$dir/A.ARC" "${files[@]}") || fail "create -m $what"
      archives=("$dir/A.ARC") ;;
  esac
  if [ "$what" = 7 ]; then
    out=$(arc_passes "${archives[0]}") || fail "arc t does not pass the undamaged archive: $out"
  else
    out=$(nomarch_passes "${archives[0]}") || fail "nomarch -t does not pass the undamaged archive: $out"
  fi
  "$TOOL" test "${archives[0]}" || fail "we do not pass the undamaged archive"
  "$ORACLE" damage "$TOOL" "$dir" -j "${DAMAGE_JOBS:-2}" --step "${ORACLE_DAMAGE_STEP:-1}" "${judge[@]}" \
    "${archives[@]}" || fail "the damage sweep"
  ;;

strict)
  dir=$(scratch strict)
  (cd "$CORPUS" && "$TOOL" create "$dir/A.ARC" TEXT.TX SKEWED.B SHORTTX.TXT) || fail "create"
  "$ORACLE" strict "$TOOL" "$dir" "$dir/A.ARC" || fail "the strictness rows"
  ;;

pak)
  m=$1
  dir=$(scratch "pak$m")
  mapfile -t files < <(corpus_files --small)
  printf 'A STORED MEMBER FIRST\r\n' >"$dir/LEAD.TXT"
  for f in "${files[@]}"; do
    archive=$dir/$f.ARC
    "$ORACLE" pak "$m" "$archive" --lead "$dir/LEAD.TXT" "$CORPUS/$f" || { fail "cannot write $f in method $m"; continue; }
    if [ "$m" = 11 ] && { [ "$f" = B1 ] || [ "$f" = D90 ]; }; then
      echo "$f: not given to unar (it fails a distilled member of one byte)"
    else
      out=$(lsar -t "$archive" 2>&1)
      echo "$out" | tail -n 1 | grep -qx '2 passed, 0 failed.' || fail "lsar -t does not pass $f in method $m: $out"
      mkdir -p "$dir/unar/$f"
      unar -q -f -D -o "$dir/unar/$f" "$archive" >/dev/null 2>&1 || fail "unar cannot unpack $f in method $m"
      cmp -s "$CORPUS/$f" "$dir/unar/$f/$f" || fail "unar does not unpack $f in method $m byte for byte"
    fi
    mkdir -p "$dir/ours/$f"
    "$TOOL" test "$archive" || fail "we do not pass $f in method $m"
    "$TOOL" extract "$archive" "$dir/ours/$f" || fail "we cannot unpack $f in method $m"
    cmp -s "$CORPUS/$f" "$dir/ours/$f/$f" || fail "we do not unpack $f in method $m byte for byte"
  done
  echo "method $m: ${#files[@]} members unpacked by us, and by unar but for those named"
  ;;
kinds)
  dir=$(scratch kinds)
  "$ORACLE" kinds "$TOOL" "$dir" || fail "the kinds of damage"
  ;;

*)
  echo "$0: unknown mode $MODE" >&2
  exit 2
  ;;
esac
finish

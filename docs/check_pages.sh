#!/bin/sh
# check_pages.sh PAGE...: each manual page renders with man -l, without warnings.
command -v man >/dev/null 2>&1 || { echo "SKIP: man is not installed"; exit 77; }
status=0
for page in "$@"; do
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  if [ -n "$out" ] || ! LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q '^NAME'; then
    echo "FAIL: $page"
    printf '%s\n' "$out"
    status=1
  fi
done
exit $status

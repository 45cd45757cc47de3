# The fuzz run of scripts/test: the ARC format library's libFuzzer targets in
# build-fuzz (clang++, ARCSWEEP_FUZZ=ON), each from the generated seed corpus
# with a fixed -seed and -runs and no reloading of the corpus while it runs
# (which depends on timing), so that a run is repeatable. All targets run
# at once; a finding is kept in build-fuzz/fuzz/findings/ and fails the run.
#
#   fuzz_build DIR JOBS    configure and build the targets in DIR
#   fuzz_run DIR           seeds, then every target; non-zero on a finding

# Runs and largest input of each target (TARGET:RUNS:MAX_LEN): sized so that
# all of them together take about a minute (distill fewer: many of its
# inputs are long matches that write up to the output limit; crush longer,
# to fill its table).
FUZZ_TARGETS="reader:30000:8192 rle90:300000:8192 unsqueeze:200000:8192 lzw_oldhash:150000:8192
lzw_newhash:150000:8192 lzw_crunch:150000:8192 lzw_squash:150000:8192 crush:150000:16384 distill:60000:8192
roundtrip:8000:2048"

fuzz_build() {
  local dir=$1 jobs=$2
  cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DARCSWEEP_FUZZ=ON >/dev/null &&
    cmake --build "$dir" -j"$jobs" --target arcfmt_fuzzers
}

fuzz_run() {
  local dir=$1 work target runs pids=() names=() status=0 i
  work=$dir/fuzz
  rm -rf "$work/seeds" "$work/corpus" "$work/logs"
  mkdir -p "$work/corpus" "$work/logs" "$work/findings"
  "$dir/bin/arcfmt-fuzz-seeds" "$work/seeds" || return 1
  for entry in $FUZZ_TARGETS; do
    IFS=: read -r target runs max_len <<<"$entry"
    runs=${FUZZ_RUNS:-$runs}
    mkdir -p "$work/corpus/$target"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$dir/bin/fuzz_$target" -seed=1 -reload=0 -runs="$runs" -max_len="$max_len" -timeout=20 -rss_limit_mb=2048 \
      -max_total_time=120 -print_final_stats=1 -artifact_prefix="$work/findings/$target-" \
      "$work/corpus/$target" "$work/seeds/$target" >"$work/logs/$target.log" 2>&1 &
    pids+=($!)
    names+=("$target")
  done
  for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then
      echo "fuzz_${names[$i]}: $(grep -m1 -o 'Done [0-9]* runs in [0-9]* second(s)' "$work/logs/${names[$i]}.log")," \
        "coverage $(grep -o 'cov: [0-9]*' "$work/logs/${names[$i]}.log" | tail -n 1)"
    else
      echo "FAIL: fuzz_${names[$i]} found a fault (log: $work/logs/${names[$i]}.log):"
      grep -m 20 -E 'ERROR|SUMMARY|runtime error|round trip|Test unit written' "$work/logs/${names[$i]}.log"
      status=1
    fi
  done
  return $status
}

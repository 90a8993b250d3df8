#!/usr/bin/env bash
# Runs every libFuzzer target of tests/fuzz from its committed seeds for a bounded time, four at
# once (to keep memory within a few GiB); a crash, leak, hang or memory blow-up fails the run. New
# inputs and crash files stay in the build folder, never among the committed seeds.
#   scripts/fuzz-smoke.sh BUILD_DIR SECONDS
set -euo pipefail
cd "$(dirname "$0")/.."
export FUZZ_BUILD=$1 FUZZ_TIME=$2
export FUZZ_OUT=$FUZZ_BUILD/fuzz-smoke
export LSAN_OPTIONS=suppressions=$PWD/tests/fuzz/lsan.supp
rm -rf "$FUZZ_OUT"
mkdir -p "$FUZZ_OUT"

run_target() {
    local name=$1
    local log=$FUZZ_OUT/$name.log
    mkdir -p "$FUZZ_OUT/$name"
    if "$FUZZ_BUILD/tests/fuzz/$name" -max_total_time="$FUZZ_TIME" -rss_limit_mb=2048 -timeout=10 \
        -print_final_stats=1 -artifact_prefix="$FUZZ_OUT/$name-" "$FUZZ_OUT/$name" "tests/fuzz/corpus/$name" \
        >"$log" 2>&1; then
        echo "$name: $(grep -m1 '^stat::number_of_executed_units' "$log" | awk '{print $2}') runs, no fault"
    else
        echo "$name: FAILED; the end of $log:"
        tail -n 60 "$log"
        return 1
    fi
}
export -f run_target

find tests/fuzz -maxdepth 1 -name '*Fuzz.cpp' -printf '%f\n' | sed 's/\.cpp$//' | sort |
    xargs -P 4 -I{} bash -c 'run_target {}'

#!/usr/bin/env bash
# Runs every libFuzzer target of tests/fuzz from its committed seeds for a bounded time, four at
# once (to keep memory within a few GiB); a crash, leak, hang or memory blow-up fails the run. New
# inputs stay in the build folder, never among the committed seeds; every fault input is also
# copied to BUILD_DIR/fuzz-crashes/, which later runs keep.
#   scripts/fuzz-smoke.sh BUILD_DIR SECONDS
set -euo pipefail
cd "$(dirname "$0")/.."
export FUZZ_BUILD=$1 FUZZ_TIME=$2
export FUZZ_OUT=$FUZZ_BUILD/fuzz-smoke
export FUZZ_KEPT=$FUZZ_BUILD/fuzz-crashes
export LSAN_OPTIONS=suppressions=$PWD/tests/fuzz/lsan.supp
rm -rf "$FUZZ_OUT"
mkdir -p "$FUZZ_OUT" "$FUZZ_KEPT"

# The inputs libFuzzer wrote for a target's faults.
fault_inputs() {
    find "$FUZZ_OUT" -maxdepth 1 -type f \( -name "$1-crash-*" -o -name "$1-leak-*" -o -name "$1-timeout-*" \
        -o -name "$1-oom-*" \) | sort
}
export -f fault_inputs

# A fault must end a target with a report and its input; a build whose own fault handler takes
# over (no sanitizer seen) would lose both.
check_planted_crash() {
    local seeds=$FUZZ_OUT/PlantedCrash
    mkdir -p "$seeds"
    printf crash >"$seeds/planted"
    if "$FUZZ_BUILD/tests/fuzz/PlantedCrash" -runs=100 -artifact_prefix="$FUZZ_OUT/PlantedCrash-" "$seeds" \
        >"$FUZZ_OUT/PlantedCrash.log" 2>&1; then
        echo "PlantedCrash: the planted null read went unnoticed"
        return 1
    fi
    if [ -z "$(fault_inputs PlantedCrash)" ] || ! grep -q 'ERROR: AddressSanitizer' "$FUZZ_OUT/PlantedCrash.log"; then
        echo "PlantedCrash: the fuzz build hides faults (no report or no crash input); the end of its log:"
        tail -n 20 "$FUZZ_OUT/PlantedCrash.log"
        return 1
    fi
    rm -rf "$FUZZ_OUT"/PlantedCrash*
    echo "PlantedCrash: a fault is reported and its input kept"
}

run_target() {
    local name=$1
    local log=$FUZZ_OUT/$name.log
    local status=0
    mkdir -p "$FUZZ_OUT/$name"
    "$FUZZ_BUILD/tests/fuzz/$name" -max_total_time="$FUZZ_TIME" -rss_limit_mb=2048 -timeout=10 \
        -print_final_stats=1 -artifact_prefix="$FUZZ_OUT/$name-" "$FUZZ_OUT/$name" "tests/fuzz/corpus/$name" \
        >"$log" 2>&1 || status=$?
    local inputs
    inputs=$(fault_inputs "$name")
    if [ "$status" -eq 0 ] && [ -z "$inputs" ]; then
        echo "$name: $(grep -m1 '^stat::number_of_executed_units' "$log" | awk '{print $2}') runs, no fault"
        return 0
    fi
    echo "$name: FAILED (exit $status); the end of $log:"
    tail -n 60 "$log"
    if [ -n "$inputs" ]; then
        # shellcheck disable=SC2086 # one path a line, none with blanks
        cp $inputs "$FUZZ_KEPT/"
        echo "$name: fault inputs kept in $FUZZ_KEPT: $(echo "$inputs" | xargs -n1 basename | tr '\n' ' ')"
    else
        echo "$name: it ended without leaving its input"
    fi
    return 1
}
export -f run_target

check_planted_crash
find tests/fuzz -maxdepth 1 -name '*Fuzz.cpp' -printf '%f\n' | sed 's/\.cpp$//' | sort |
    xargs -P 4 -I{} bash -c 'run_target {}'

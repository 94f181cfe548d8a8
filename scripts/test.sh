#!/usr/bin/env bash
# Sets up, builds and runs the whole suite three times: as a normal build, under the address and
# undefined-behaviour sanitizers, and under the thread sanitizer; then builds the fuzz targets
# with clang and runs each for FUZZ_SECONDS (default 60). Exits with the first failure's status.
# Idempotent: the build directories are reused and the fuzzers' finds stay in build-fuzz.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh

jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}

run_suite() {
    local dir=$1
    shift
    echo "== suite in $dir ($*)"
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

run_suite build
ASAN_OPTIONS="detect_leaks=1 abort_on_error=1 ${ASAN_OPTIONS:-}" \
LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp print_suppressions=0 ${LSAN_OPTIONS:-}" \
UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 ${UBSAN_OPTIONS:-}" \
    run_suite build-asan -DPLOVERMIST_SANITIZE=address,undefined
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan-suppressions.txt ${TSAN_OPTIONS:-}" \
    run_suite build-tsan -DPLOVERMIST_SANITIZE=thread

# Every fuzz target runs from the committed seeds plus what earlier runs found; any crash, leak,
# time-out or sanitizer report fails the script and leaves the input in build-fuzz/artifacts.
echo "== fuzzing in build-fuzz, ${fuzz_seconds} s per target"
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPLOVERMIST_FUZZ=ON -DPLOVERMIST_SANITIZE=address,undefined >/dev/null
cmake --build build-fuzz -j "$jobs" --target plovermist_fuzz
mkdir -p build-fuzz/artifacts
for seeds in tests/fuzz/corpus/*/; do
    target=$(basename "$seeds")
    mkdir -p "build-fuzz/corpus/$target"
    echo "-- $target"
    status=0
    ASAN_OPTIONS="detect_leaks=1 ${ASAN_OPTIONS:-}" \
    UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 ${UBSAN_OPTIONS:-}" \
        "build-fuzz/tests/fuzz/$target" -max_total_time="$fuzz_seconds" -timeout=30 \
        -max_len=70000 -error_exitcode=77 -timeout_exitcode=78 -print_final_stats=1 \
        -artifact_prefix="build-fuzz/artifacts/$target-" \
        "build-fuzz/corpus/$target" "$seeds" >"build-fuzz/$target.log" 2>&1 || status=$?
    tail -n 15 "build-fuzz/$target.log"
    if [ "$status" -ne 0 ]; then
        echo "fuzz target $target failed with status $status (build-fuzz/$target.log)" >&2
        exit "$status"
    fi
done

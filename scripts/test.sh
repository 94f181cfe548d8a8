#!/usr/bin/env bash
# Sets up, builds and runs the whole suite: once as a normal build, once under the thread
# sanitizer. Exits with the first failing suite's status.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh

jobs=$(nproc)

run_suite() {
    local dir=$1
    shift
    echo "== suite in $dir ($*)"
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

run_suite build
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
    run_suite build-tsan -DPLOVERMIST_SANITIZE=thread

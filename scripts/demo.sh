#!/usr/bin/env bash
# Sets up, builds and runs the updater with a built-in demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

if [ ! -x build/window/plovermist ]; then
    echo "demo: the updater window is not built yet; the engine and its tests are (scripts/test.sh)."
    exit 0
fi

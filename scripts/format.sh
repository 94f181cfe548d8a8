#!/usr/bin/env bash
# Formats the tracked C++ sources in place, or the files given; with --check, only reports the
# tracked files that are not formatted.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--check" ]; then
    mapfile -t files < <(git ls-files -- '*.h' '*.cpp')
    [ ${#files[@]} -eq 0 ] && exit 0
    exec clang-format --dry-run -Werror "${files[@]}"
fi
if [ $# -gt 0 ]; then
    exec clang-format -i "$@"
fi
mapfile -t files < <(git ls-files -- '*.h' '*.cpp')
[ ${#files[@]} -eq 0 ] && exit 0
exec clang-format -i "${files[@]}"

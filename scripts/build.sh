#!/usr/bin/env bash
# Installs what is missing and builds into build/ (or $LINTRA_BUILD_DIR). With --app only the
# application (no tests, no benchmarks, no test hooks); with --test everything the tests need.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cache=()
setup=()
case "${1:-}" in
  --app) cache=(-C "$root/cmake/app_only.cmake") ;;
  --test) cache=(-C "$root/cmake/test_build.cmake"); setup=(--test) ;;
esac
bash "$root/scripts/setup.sh" "${setup[@]}"
build="${LINTRA_BUILD_DIR:-$root/build}"
cmake "${cache[@]}" -S "$root" -B "$build" -G Ninja ${LINTRA_CMAKE_ARGS:-}
cmake --build "$build" --parallel "$(nproc)"

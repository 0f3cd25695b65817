#!/usr/bin/env bash
# Installs what is missing and builds everything into build/ (or $LINTRA_BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
build="${LINTRA_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja ${LINTRA_CMAKE_ARGS:-}
cmake --build "$build" --parallel "$(nproc)"

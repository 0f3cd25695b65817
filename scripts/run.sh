#!/usr/bin/env bash
# Installs what is missing, builds the application alone (no tests, no benchmarks), and starts it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh" --app
build="${LINTRA_BUILD_DIR:-$root/build}"
exec "$build/bin/Lintra" "$@"

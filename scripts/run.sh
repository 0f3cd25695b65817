#!/usr/bin/env bash
# Installs what is missing, builds, and starts the application.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh"
build="${LINTRA_BUILD_DIR:-$root/build}"
exec "$build/bin/Lintra" "$@"

#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh" --test
build="${LINTRA_BUILD_DIR:-$root/build}"
export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
# A test that fails runs once more: a few process tests hear real sound servers and timings that a
# machine running every test at once can upset; a fault fails both runs.
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 300 --repeat until-pass:2
# The real-time code also runs under AddressSanitizer and ThreadSanitizer.
bash "$root/scripts/engine-sanitizers.sh"
bash "$root/scripts/host-sanitizers.sh"
# The application starts and boots under AddressSanitizer.
bash "$root/scripts/app-sanitizers.sh"
# The gateway's callers and the session socket run under AddressSanitizer.
bash "$root/scripts/gateway-sanitizers.sh"

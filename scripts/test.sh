#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# Compiler paths relative to the checkout: a second clone or tree reuses what ccache holds.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
bash "$root/scripts/build.sh" --test
build="${LINTRA_BUILD_DIR:-$root/build}"
export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
# A test that fails or times out runs once more: a few process tests hear real sound servers and
# timings that a machine running every test at once can upset. A test that ended by a signal or
# whose output carries a sanitizer's or a crash's report fails the run at once.
python3 "$root/scripts/ctest_once_more.py" "$build" --output-on-failure --parallel "$(nproc)" --timeout 300
# The sanitizer stages share one tree per sanitizer (build-asan, build-tsan), each building only
# the targets it runs. The real-time code runs under AddressSanitizer and ThreadSanitizer.
bash "$root/scripts/engine-sanitizers.sh"
bash "$root/scripts/host-sanitizers.sh"
# The application starts and boots under AddressSanitizer.
bash "$root/scripts/app-sanitizers.sh"
# The gateway's callers and the session socket run under AddressSanitizer.
bash "$root/scripts/gateway-sanitizers.sh"

#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# Compiler paths relative to the checkout: a second clone or tree reuses what ccache holds.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
# Each stage says when it ended, so a slow run shows where its time went.
ended() { echo "== $1 ended at $SECONDS s"; }
bash "$root/scripts/build.sh" --test
ended "the build"
build="${LINTRA_BUILD_DIR:-$root/build}"
export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
# A test that fails or times out runs once more: a few process tests hear real sound servers and
# timings that a machine running every test at once can upset. A test that ended by a signal or
# whose output carries a sanitizer's or a crash's report fails the run at once.
# The ten-minute soak uses about one core, so it runs beside everything else rather than holding
# the end of the run alone; it judges its own minutes against each other, not against a quiet
# machine. Its console is kept apart and shown when it ends.
soak_log="$build/Testing/Temporary/soak-console.log"
mkdir -p "$(dirname "$soak_log")"
# Its own session, so that a failure elsewhere stops it with everything it started.
setsid python3 "$root/scripts/ctest_once_more.py" "$build" --junit-name soak --label-regex soak \
  --output-on-failure --timeout 1200 >"$soak_log" 2>&1 &
soak=$!
trap 'kill -- "-$soak" 2>/dev/null || true' EXIT
# The sanitizer trees are built while the tests run: the tests leave cores idle as they wait on
# processes, sockets and real-time audio. Niced and on half the cores, so the tests keep the
# machine they are timed on and the compilers do not take the memory the tests' windows need.
# Its log is kept for a look; a tree that fails to build fails its stage below.
sanitizer_log="$build/Testing/Temporary/sanitizer-trees.log"
LINTRA_SANITIZER_BUILD_ONLY=1 LINTRA_JOBS="$(( ($(nproc) + 1) / 2 ))" setsid bash -c '
  for stage in engine host app gateway; do
    nice -n 10 bash "$1/scripts/$stage-sanitizers.sh" || exit 1
  done' _ "$root" >"$sanitizer_log" 2>&1 &
trees=$!
trap 'kill -- "-$soak" "-$trees" 2>/dev/null || true' EXIT
python3 "$root/scripts/ctest_once_more.py" "$build" --label-exclude soak --output-on-failure --parallel "$(nproc)" --timeout 300
ended "the tests"
# What the trees still lack is built by the stages below on every core: ninja, stopped, removes
# what it left half-written, and a tree stopped in its configuration is configured again.
kill -- "-$trees" 2>/dev/null || true
wait "$trees" 2>/dev/null || true
trap 'kill -- "-$soak" 2>/dev/null || true' EXIT
# The stages share one tree per sanitizer (build-asan, build-tsan, build-ubsan), each building only the
# targets it runs. The real-time code runs under AddressSanitizer and ThreadSanitizer. They yield
# to the soak, whose simulated microphone runs at real speed.
nice -n 10 bash "$root/scripts/engine-sanitizers.sh"
ended "the engine under sanitizers"
nice -n 10 bash "$root/scripts/host-sanitizers.sh"
ended "the host under sanitizers"
# The application starts and boots under AddressSanitizer.
nice -n 10 bash "$root/scripts/app-sanitizers.sh"
ended "the application under AddressSanitizer"
# The gateway's callers and the session socket run under AddressSanitizer and UndefinedBehaviorSanitizer.
nice -n 10 bash "$root/scripts/gateway-sanitizers.sh"
ended "the gateway callers under AddressSanitizer and UndefinedBehaviorSanitizer"
soak_code=0
wait "$soak" || soak_code=$?
ended "the soak"
trap - EXIT
echo "== the soak"
cat "$soak_log"
exit "$soak_code"

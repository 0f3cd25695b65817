#!/usr/bin/env bash
# Builds the native engine's tests without Qt under AddressSanitizer and ThreadSanitizer, each in its own
# build folder (build-asan, build-tsan under $LINTRA_SANITIZER_BUILD_ROOT, default the repository root),
# and runs them. Exits non-zero when a build fails, a test fails or a sanitizer reports. LINTRA_JOBS caps
# the build's parallel jobs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
builds="${LINTRA_SANITIZER_BUILD_ROOT:-$root}"
jobs="${LINTRA_JOBS:-$(nproc)}"

# A sanitizer report fails the test that produced it.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"

run() {
  local sanitizer="$1" dir="$2"
  echo "== engine tests under ${sanitizer} sanitizer (${dir})"
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLINTRA_ENGINE_ONLY=ON -DLINTRA_BUILD_BENCH=OFF -DLINTRA_SANITIZE="$sanitizer" >/dev/null
  cmake --build "$dir" --parallel "$jobs"
  ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --timeout 300
}

# ThreadSanitizer needs a narrower address-space randomisation than some kernels use; run it with
# randomisation off when the tool to do so is there.
tsan_wrap=()
if command -v setarch >/dev/null 2>&1 && setarch "$(uname -m)" -R true 2>/dev/null; then
  tsan_wrap=(setarch "$(uname -m)" -R)
fi

run address "$builds/build-asan"
"${tsan_wrap[@]}" bash -c "set -euo pipefail; $(declare -f run); root='$root' jobs='$jobs' run thread '$builds/build-tsan'"
echo "== engine sanitizer runs passed"

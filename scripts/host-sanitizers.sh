#!/usr/bin/env bash
# Builds the media-engine host's tests under ThreadSanitizer and AddressSanitizer, each in its own
# build folder (build-host-tsan, build-host-asan under $LINTRA_SANITIZER_BUILD_ROOT, default the
# repository root), and runs them. Exits non-zero when a build fails, a test fails or a sanitizer
# reports. Pass "thread" or "address" to run only one; LINTRA_JOBS caps the build's parallel jobs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
builds="${LINTRA_SANITIZER_BUILD_ROOT:-$root}"
jobs="${LINTRA_JOBS:-$(nproc)}"
only="${1:-}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
export QT_QPA_PLATFORM=offscreen

targets=(vexa_host_messages_test audio_hal_test vexa_host_test vexa_host_app_audio_test vexa_host_hid_test vexa_host_pulse_test)

run() {
  local sanitizer="$1" dir="$2"
  echo "== host tests under ${sanitizer} sanitizer (${dir})"
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLINTRA_BUILD_BENCH=OFF -DLINTRA_SANITIZE="$sanitizer" >/dev/null
  cmake --build "$dir" --parallel "$jobs" --target "${targets[@]}"
  local failed=0
  for t in "${targets[@]}"; do
    local exe
    exe="$(find "$dir/tests" -type f -name "$t" -perm -u+x | head -n 1)"
    echo "-- $t"
    local options="$TSAN_OPTIONS"
    if [ "$t" = vexa_host_pulse_test ]; then
      options="$options:suppressions=$root/tests/native/host/pulse/tsan.supp"
    fi
    if ! TSAN_OPTIONS="$options" timeout 600 "$exe" --gtest_brief=1; then failed=1; fi
  done
  return "$failed"
}

# ThreadSanitizer needs a narrower address-space randomisation than some kernels use.
tsan_wrap=()
if command -v setarch >/dev/null 2>&1 && setarch "$(uname -m)" -R true 2>/dev/null; then
  tsan_wrap=(setarch "$(uname -m)" -R)
fi

if [ -z "$only" ] || [ "$only" = thread ]; then
  "${tsan_wrap[@]}" bash -c "set -euo pipefail; targets=(${targets[*]}); $(declare -f run); root='$root' jobs='$jobs' run thread '$builds/build-host-tsan'"
fi
if [ -z "$only" ] || [ "$only" = address ]; then
  run address "$builds/build-host-asan"
fi
echo "== host sanitizer runs passed"

#!/usr/bin/env bash
# Builds the media-engine host's tests under ThreadSanitizer and AddressSanitizer, in the
# sanitizer trees the other stages share (build-tsan, build-asan under
# $LINTRA_SANITIZER_BUILD_ROOT, default the repository root; only the host's test targets are
# built), and runs them. Exits non-zero when a build fails, a test fails or a sanitizer reports.
# Pass "thread" or "address" to run only one; LINTRA_JOBS caps the build's parallel jobs.
set -euo pipefail
source "$(dirname "$0")/sanitizer-tree.sh"
only="${1:-}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
export QT_QPA_PLATFORM=offscreen

targets=(vexa_host_messages_test audio_hal_test vexa_host_test vexa_host_app_audio_test vexa_host_hid_test vexa_host_pulse_test)

run() {
  local sanitizer="$1" dir
  shift
  dir="$(sanitizer_tree "$sanitizer")"
  echo "== host tests under ${sanitizer} sanitizer (${dir})"
  sanitizer_build "$dir" "${targets[@]}"
  building_only && return 0
  local failed=0 t options
  for t in "${targets[@]}"; do
    echo "-- $t"
    options="$TSAN_OPTIONS"
    if [ "$t" = vexa_host_pulse_test ]; then
      options="$options:suppressions=$root/tests/native/host/pulse/tsan.supp"
    fi
    if ! TSAN_OPTIONS="$options" timeout 600 "$@" "$(sanitizer_exe "$dir" "$t")" --gtest_brief=1; then
      failed=1
    fi
  done
  return "$failed"
}

if [ -z "$only" ] || [ "$only" = thread ]; then
  run thread "${tsan_wrap[@]}"
fi
if [ -z "$only" ] || [ "$only" = address ]; then
  run address
fi
building_only || echo "== host sanitizer runs passed"

#!/usr/bin/env bash
# Builds the native engine's tests under AddressSanitizer, ThreadSanitizer and
# UndefinedBehaviorSanitizer, in the sanitizer trees the other stages share (build-asan, build-tsan,
# build-ubsan under $LINTRA_SANITIZER_BUILD_ROOT, default the repository root; only the engine's test
# targets are built), and runs them. Exits non-zero
# when a build fails, a test fails or a sanitizer reports. LINTRA_JOBS caps the parallel jobs.
set -euo pipefail
source "$(dirname "$0")/sanitizer-tree.sh"

# A sanitizer report fails the test that produced it.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"

run() {
  local sanitizer="$1" dir
  shift
  dir="$(sanitizer_tree "$sanitizer")"
  echo "== engine tests under ${sanitizer} sanitizer (${dir})"
  # The engine's own tests and those of the sample-rate converter it runs on.
  sanitizer_build "$dir" tests/native/engine/all tests/platform/signal/all
  building_only && return 0
  # ctest in a test folder runs that folder's tests only.
  local folder
  for folder in tests/native/engine tests/platform/signal; do
    "$@" ctest --test-dir "$dir/$folder" --output-on-failure --parallel "$jobs" --timeout 300
  done
}

run address
run thread "${tsan_wrap[@]}"
run undefined
building_only || echo "== engine sanitizer runs passed"

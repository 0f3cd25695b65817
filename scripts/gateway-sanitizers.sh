#!/usr/bin/env bash
# Builds the gateway tests (HTTP and session socket callers, sign-in, the socket's holder) under
# AddressSanitizer, in the tree the other AddressSanitizer stages share (build-asan under
# $LINTRA_SANITIZER_BUILD_ROOT, default the repository root), and under UndefinedBehaviorSanitizer
# (build-ubsan, beside it), and runs them, several at a time.
# Exits non-zero when a build fails, a test fails or the sanitizer reports. LINTRA_JOBS caps the
# build's and the run's parallel jobs.
set -euo pipefail
source "$(dirname "$0")/sanitizer-tree.sh"

# Leak checks stay off, as in the application's run: a test may leave a coroutine waiting on
# purpose for a peer that never answers. Use-after-free and overflows fail the run.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:detect_odr_violation=2}"
export QT_QPA_PLATFORM=offscreen

mapfile -t targets < <(grep -rhoE 'lintra_add_test\(gateway_[a-z_]+' "$root/tests/app/infrastructure/gateway" \
  | sed 's/lintra_add_test(//' | sort -u)

# An undefined operation fails the test that made it, with its stack.
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

trees=()
for sanitizer in address undefined; do
  dir="$(sanitizer_tree "$sanitizer")"
  echo "== gateway tests under ${sanitizer} sanitizer (${dir})"
  sanitizer_build "$dir" "${targets[@]}"
  trees+=("$dir")
done
building_only && exit 0

logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
run_one() {
  local t="$1" dir="$2" logs="$3"
  local exe log
  exe="$(find "$dir/tests" -type f -name "$t" -perm -u+x | head -n 1)"
  log="$logs/$(basename "$dir")-$t.log"
  if timeout 900 "$exe" --gtest_brief=1 >"$log" 2>&1; then
    echo "-- $t passed ($(basename "$dir"))"
  else
    echo "-- $t FAILED ($(basename "$dir"))"; cat "$log"; return 1
  fi
}
export -f run_one
for dir in "${trees[@]}"; do
  printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$dir" "$logs"
done
echo "== gateway sanitizer runs passed"

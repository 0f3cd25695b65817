#!/usr/bin/env bash
# Builds the application (the Lintra executable, App's library) and its start-up and sign-in tests
# under AddressSanitizer in build-app-asan (under $LINTRA_SANITIZER_BUILD_ROOT, default the
# repository root), then runs the boot test, the test that starts the real executable, and the
# sign-in tests. Exits non-zero when a build fails, a test fails or the sanitizer reports, which
# includes a class or static defined twice in the process (a one-definition-rule violation).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
builds="${LINTRA_SANITIZER_BUILD_ROOT:-$root}"
jobs="$(nproc)"
dir="$builds/build-app-asan"

# Leak checks stay off here: some of these tests leave a coroutine waiting on purpose for a peer
# that never answers (a quit without an answer, a device description that hangs), and its frame
# is still held at exit. Use-after-free, overflows and double definitions all fail the run.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:detect_odr_violation=2}"
export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software

targets=(Lintra App boot_test lintra_process_test gateway_auth_manager_test gateway_stores_test fake_gateway_server
  two_sentences_wav)

echo "== application under address sanitizer (${dir})"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLINTRA_BUILD_BENCH=OFF -DLINTRA_TEST_HOOKS=ON -DLINTRA_SANITIZE=address >/dev/null
cmake --build "$dir" --parallel "$jobs" --target "${targets[@]}"

failed=0
for t in boot_test lintra_process_test gateway_auth_manager_test gateway_stores_test; do
  exe="$(find "$dir/tests" -type f -name "$t" -perm -u+x | head -n 1)"
  echo "-- $t"
  if ! timeout 600 "$exe" --gtest_brief=1; then failed=1; fi
done
# The desktop start on xcb with the default renderer, signed in and speaking with the audience
# window: the default design, and a dark Arabic one with a video backdrop.
echo "-- desktop starts"
if ! python3 "$root/scripts/desktop_starts.py" "$dir" --runs 1 --seconds 15; then failed=1; fi
if ! python3 "$root/scripts/desktop_starts.py" "$dir" --runs 1 --seconds 15 --design synth --theme dark --language ar; then
  failed=1
fi
[ "$failed" = 0 ] && echo "== application sanitizer run passed"
exit "$failed"

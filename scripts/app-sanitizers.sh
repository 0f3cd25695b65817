#!/usr/bin/env bash
# Builds the application (the Lintra executable, App's library) and its start-up and sign-in tests
# under AddressSanitizer, in the tree the other AddressSanitizer stages share (build-asan under
# $LINTRA_SANITIZER_BUILD_ROOT, default the repository root), then runs the boot test, the media
# engine's boot test (windows that end while workers print into their logs), the test that starts
# the real executable, the sign-in tests and the test of a screen that reads the design as its
# window is taken down. Exits non-zero when a build fails, a test fails or the sanitizer reports,
# which includes a class or static defined twice in the process (a one-definition-rule violation).
# LINTRA_JOBS caps the build's parallel jobs.
set -euo pipefail
source "$(dirname "$0")/sanitizer-tree.sh"

# Leak checks stay off here: some of these tests leave a coroutine waiting on purpose for a peer
# that never answers (a quit without an answer, a device description that hangs), and its frame
# is still held at exit. Use-after-free, overflows and double definitions all fail the run.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:detect_odr_violation=2}"
export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software

tests=(boot_test media_engine_boot_test lintra_process_test gateway_auth_manager_test gateway_stores_test
  design_teardown_window_test)

dir="$(sanitizer_tree address)"
echo "== application under address sanitizer (${dir})"
# The fake gateway and the spoken clip serve the desktop starts below.
sanitizer_build "$dir" Lintra App "${tests[@]}" fake_gateway_server two_sentences_wav lintra_font_face_threads
building_only && exit 0

# The test programs and the two desktop starts run at once, each with its own output shown when
# all have ended: each start has an X server, a gateway and a home of its own.
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
pids=()
names=()
for t in "${tests[@]}"; do
  timeout 600 "$(sanitizer_exe "$dir" "$t")" --gtest_brief=1 >"$logs/${#names[@]}.log" 2>&1 &
  pids+=($!); names+=("$t")
done
# The desktop start on xcb with the default renderer, signed in and speaking with the audience
# window: the default design, and a dark Arabic one with a video backdrop.
python3 "$root/scripts/desktop_starts.py" "$dir" --runs 1 --seconds 15 >"$logs/${#names[@]}.log" 2>&1 &
pids+=($!); names+=("desktop start")
python3 "$root/scripts/desktop_starts.py" "$dir" --runs 1 --seconds 15 --design synth --theme dark --language ar \
  >"$logs/${#names[@]}.log" 2>&1 &
pids+=($!); names+=("desktop start, synth dark ar")

failed=0
for i in "${!pids[@]}"; do
  code=0
  wait "${pids[$i]}" || code=$?
  echo "-- ${names[$i]}"
  cat "$logs/$i.log"
  if [ "$code" != 0 ]; then echo "-- ${names[$i]} FAILED (exit $code)"; failed=1; fi
done
[ "$failed" = 0 ] && echo "== application sanitizer run passed"
exit "$failed"

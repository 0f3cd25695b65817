#!/usr/bin/env bash
# Configures a build folder the way scripts/run.sh has it configured and checks what it would
# build: the application and what it loads, never a test, a benchmark or the harness's hand-in.
set -euo pipefail
root="$1"
dir="$2"
fail() { echo "FAIL: $*" >&2; exit 1; }

# The run script builds with --app, and --app is the application-only cache.
grep -Eq '^bash "\$root/scripts/build.sh" --app$' "$root/scripts/run.sh" || fail "run.sh does not build with --app"
grep -q 'app_only.cmake' "$root/scripts/build.sh" || fail "build.sh --app does not use cmake/app_only.cmake"

rm -rf "$dir"
# A folder that held a test build first: the application-only cache must turn it all off again.
cmake -S "$root" -B "$dir" -G Ninja -DLINTRA_BUILD_TESTS=ON -DLINTRA_TEST_HOOKS=ON >/dev/null
cmake -C "$root/cmake/app_only.cmake" -S "$root" -B "$dir" -G Ninja >/dev/null

targets="$(ninja -C "$dir" -t targets all | cut -d: -f1)"
grep -Eq '^bin/Lintra$' <<<"$targets" || fail "the application is not built"
grep -Eq '^bin/libApp\.so$' <<<"$targets" || fail "App's library is not built"
unwanted="$(grep -E '(_test|_bench|gtest|gmock|benchmark)$' <<<"$targets" || true)"
[ -z "$unwanted" ] || fail "tests or benchmarks are built: $(head -n 5 <<<"$unwanted" | tr '\n' ' ')"
if grep -q 'test_pass_payload' "$dir/compile_commands.json"; then fail "the pass hand-in is compiled"; fi
if grep -q 'LINTRA_TEST_HOOKS' "$dir/compile_commands.json"; then fail "test hooks are defined"; fi
rm -rf "$dir"
echo "ok"

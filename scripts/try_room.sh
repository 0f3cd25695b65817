#!/usr/bin/env bash
# Shows a whole room working on this machine without the gateway service: installs what is missing,
# builds the application with the test hooks and the project's fake gateway (into build/, or
# $LINTRA_BUILD_DIR, as the test command does), starts the fake gateway on 127.0.0.1 and starts the
# application signed in with the fake gateway's pass. The fake gateway answers every take and every
# translation with texts of its own making, so rows appear in every column. Its rooms, settings and
# logs are kept in <build>/try_room/support, its exports in <build>/try_room/documents, for the next
# try; the pass lives in memory only. Arguments go to the application. Ends when the window closes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
bash "$root/scripts/setup.sh" --test
build="${LINTRA_BUILD_DIR:-$root/build}"
cmake -C "$root/cmake/test_build.cmake" -S "$root" -B "$build" -G Ninja ${LINTRA_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target Lintra App fake_gateway_server

place="$build/try_room"
mkdir -p "$place/support" "$place/documents" "$place/gateway"
# Made up here, for this fake gateway only: it holds nothing of a real pass.
pass_id="try-room-pass" pass_key="try-room-key" pass_name="Try Room"

"$build/tests/support/fake_gateway_server/fake_gateway_server" --socket \
  --record "$place/gateway/requests.jsonl" --audio-dir "$place/gateway/audio" \
  --pass "$pass_id" "$pass_key" "$pass_name" >"$place/gateway/address" 2>"$place/gateway/gateway.log" &
gateway=$!
trap 'kill "$gateway" 2>/dev/null || true; wait "$gateway" 2>/dev/null || true' EXIT
url=""
for _ in $(seq 100); do
  line="$(head -n 1 "$place/gateway/address" 2>/dev/null || true)"
  if [[ "$line" == listening\ * ]]; then url="${line#listening }"; break; fi
  kill -0 "$gateway" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$url" ]; then
  echo "the fake gateway did not start; its log: $place/gateway/gateway.log" >&2
  exit 1
fi
echo "fake gateway at $url; rooms, settings and logs in $place/support"

# The pass goes in once, through a pipe, as a card's QR would hand it over.
LINTRA_SUPPORT_DIR="$place/support" LINTRA_DOCUMENTS_DIR="$place/documents" LINTRA_SECRET_STORE=memory \
  LINTRA_TEST_RUN=1 LINTRA_TEST_GATEWAY_URL="$url" LINTRA_TEST_PASS_FD=3 \
  "$build/bin/Lintra" "$@" 3< <(printf '{"p":"%s","k":"%s","n":"%s"}' "$pass_id" "$pass_key" "$pass_name")

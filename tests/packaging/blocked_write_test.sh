#!/usr/bin/env bash
# A settings write that never ends (a pipe where the temporary file goes, as a hung network home
# would be) must not freeze the application: it starts, and SIGTERM still ends it within the quit
# handshake's bound.
set -euo pipefail
bin="$1"
work="$(mktemp -d)"
trap 'kill -KILL "${app:-}" 2>/dev/null || true; wait 2>/dev/null || true; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" \
       XDG_CACHE_HOME="$work/home/cache" XDG_STATE_HOME="$work/home/state" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_CONFIG_HOME/Lintra/g3" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS LINTRA_SUPPORT_DIR LINTRA_DOCUMENTS_DIR
export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software LINTRA_SPEECH_SIM=1
mkfifo "$XDG_CONFIG_HOME/Lintra/g3/settings.json.tmp"

logs="$XDG_STATE_HOME/Lintra/g3/logs"
"$bin/Lintra" > "$work/lintra.log" 2>&1 &
app=$!
booted=""
for _ in $(seq 1 300); do
  if grep -qs 'Clock-Synced reason=boot' "$logs"/lintra-session_*.log; then booted=1; break; fi
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
[ -n "$booted" ] || { tail -30 "$work/lintra.log"; echo "Lintra did not start"; exit 1; }
sleep 2  # the start's first save is now stuck in the pipe
kill -TERM "$app"
# 2.0 s for the save, then the windows close and the process ends.
for _ in $(seq 1 80); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then echo "Lintra froze on a blocked settings write: SIGTERM did not end it"; exit 1; fi
wait "$app" || true
app=""
grep -rqs 'FlushBeforeQuitFailed' "$XDG_STATE_HOME/Lintra" || { echo "the failed save before quitting was not logged"; exit 1; }
echo "a blocked settings write leaves the application free to quit"

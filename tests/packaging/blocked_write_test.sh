#!/usr/bin/env bash
# A pipe where the settings' temporary file goes (left by another program, or a hung network home)
# must not freeze the application: the write clears it rather than waiting on it, the save lands,
# and SIGTERM ends the application within the quit handshake's bound, with code 0.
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
sleep 2  # the start's first save has met the pipe
kill -TERM "$app"
# 2.0 s for the save, then the windows close and the process ends.
for _ in $(seq 1 80); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then echo "Lintra froze on a blocked settings write: SIGTERM did not end it"; exit 1; fi
rc=0
wait "$app" || rc=$?
app=""
[ "$rc" = 0 ] || { tail -30 "$work/lintra.log"; echo "Lintra ended with $rc"; exit 1; }
settings="$XDG_CONFIG_HOME/Lintra/g3/settings.json"
[ -f "$settings" ] && [ ! -L "$settings" ] && [ -s "$settings" ] || { echo "the settings were not saved past the pipe"; exit 1; }
[ ! -p "$settings.tmp" ] || { echo "the pipe at the temporary name was written through, not cleared"; exit 1; }
echo "a pipe at the settings' temporary name leaves the application free to save and quit"

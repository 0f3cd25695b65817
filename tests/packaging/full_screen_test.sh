#!/usr/bin/env bash
# The application on two virtual screens: the main window, full screen on the second screen when
# it last ran, opens there again and goes back into full screen, launch after launch; its frame
# and screen are kept too.
set -euo pipefail
bin="$1"
work="$(mktemp -d)"
trap 'kill "${app:-}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" \
       XDG_CACHE_HOME="$work/home/cache" XDG_STATE_HOME="$work/home/state" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME/Lintra" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS LINTRA_SUPPORT_DIR LINTRA_DOCUMENTS_DIR

# Two screens side by side: 1440 × 900 at the origin, 1920 × 1080 at x = 1440.
cat > "$work/screens.json" <<'JSON'
{"windowFrameMargins":false,"screens":[
  {"name":"Built-in","x":0,"y":0,"width":1440,"height":900,"logicalDpi":96},
  {"name":"Monitor","x":1440,"y":0,"width":1920,"height":1080,"logicalDpi":96}]}
JSON
export QT_QPA_PLATFORM="offscreen:configfile=$work/screens.json" QT_QUICK_BACKEND=software LINTRA_SPEECH_SIM=1

ini="$XDG_CONFIG_HOME/Lintra/shell.ini"
# Where the last run left it: full screen on the second screen, its frame on that screen.
cat > "$ini" <<'INI'
[General]
Main%20Window%20Full%20Screen="{1440, 0}"
NSWindow%20Frame%20Main%20Window=1600 100 1000 700
INI

logs="$XDG_STATE_HOME/Lintra/g3/logs"
for run in 1 2; do
  "$bin/Lintra" > "$work/lintra-$run.log" 2>&1 &
  app=$!
  booted=""
  for _ in $(seq 1 300); do
    if grep -qs 'Clock-Synced reason=boot' "$logs"/lintra-session_*.log; then booted=1; break; fi
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$booted" ] || { tail -30 "$work/lintra-$run.log"; echo "run $run: Lintra did not boot"; exit 1; }
  # The main window's root shows after the boot; a show that undid the full screen would have
  # erased the memory by the time the boot's last steps ran.
  for _ in $(seq 1 100); do
    grep -qs '"app.root"\|AppRoot\|Lifecycle-Entered' "$logs"/lintra-session_*.log && break
    sleep 0.1
  done
  # The window itself goes back into full screen, on the second screen, not only its memory.
  entered=""
  for _ in $(seq 1 100); do
    if grep -q 'Main Window Full Screen: the window is in full screen on the screen at {1440, 0}' "$work/lintra-$run.log"; then
      entered=1; break
    fi
    sleep 0.1
  done
  [ -n "$entered" ] || { grep -i 'full screen' "$work/lintra-$run.log" | tail -5; echo "run $run: the main window is not in full screen on the second screen"; exit 1; }
  sleep 1
  kill -TERM "$app"
  for _ in $(seq 1 60); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$app" 2>/dev/null; then echo "run $run: Lintra did not stop on SIGTERM"; exit 1; fi
  wait "$app" || true
  app=""
  rm -f "$logs"/lintra-session_*.log
  grep -q 'Main%20Window%20Full%20Screen=.*1440, 0' "$ini" || {
    cat "$ini"; echo "run $run: the full-screen memory of the second screen is gone"; exit 1; }
  grep -q 'NSWindow%20Frame%20Main%20Window=1[4-9][0-9][0-9] ' "$ini" || {
    cat "$ini"; echo "run $run: the main window's frame on the second screen is not kept"; exit 1; }
done
echo "full screen on the second screen comes back"
